#pragma once
// Persistent key-value settings: $XDG_CONFIG_HOME/zephyrmont/defaults.json (default ~/.config),
// folder 0700, file 0600, written atomically. A file that cannot be read or holds no settings
// is moved aside, never overwritten. The folder is reached without following a link another
// user could have made, and one that belongs to another user is neither read nor written.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace platform {

using DefaultsValue = std::variant<std::string, double, bool>;

class UserDefaults {
public:
    static UserDefaults& standard();

    // An instance over the file in the given folder (tests); standard() uses the XDG folder.
    explicit UserDefaults(std::string folder);

    std::optional<DefaultsValue> objectForKey(const std::string& key) const;
    void setObject(const DefaultsValue& value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Writes the values to disk; false (and a line on stderr) when the file cannot be written.
    bool synchronize();

    const std::string& filePath() const { return path_; }

    // Runs between writing the temporary file and renaming it over the old one (tests).
    static void setBeforeReplaceHookForTesting(std::function<void()> hook);

    static std::string standardFolder();

private:
    void load();
    // The settings folder, opened without following another user's links and refused (with a
    // line on stderr) when it belongs to another user; -1 then, or when it does not exist.
    int openFolder(bool create) const;
    // Renames the file that could not be used to a name of its own, saying so on stderr.
    // True when the file is out of the way; `outcome` says where it went, or why it stayed.
    bool moveUnusableFileAside(int folder, std::string& outcome);

    mutable std::mutex mutex_;
    std::string folder_;
    std::string path_;
    std::map<std::string, DefaultsValue> values_;
    bool unusableFile_ = false;  // still at its path: never to be replaced
};

}  // namespace platform
