#pragma once
// Short commands run to completion, and the shipped tools written to the temporary folder.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ProcessHelper {
public:
    ProcessHelper() = delete;

    // Standard output of argv as UTF-8 text; nothing when it cannot start, exits with a status
    // other than 0 or writes output that is not UTF-8. Blocks the calling thread.
    static std::optional<std::string> execute(const std::vector<std::string>& argv);

    // The mode "chmod +x path" gives under the umask, set in this process (never through a link);
    // failures leave no trace.
    static void makeExecutable(const std::string& path);

    // The temporary folder less its last character, then "/", then the file name; taken afresh
    // at every use.
    static std::string temporaryPath(const std::string& fileName);

    class Executor;  // the sudo script and the relaunch as root

    class Assets {
    public:
        Assets() = delete;
        enum class Index : std::uint8_t { OpenVPN = 0, OpenConnect = 1, ShadowUnused = 2, Shadow = 3, SystemVPN = 4 };

        // The path of the index's main file in the temporary folder (always), and whether that
        // file is on disk afterwards. A present file that is the user's own, writable by nobody
        // else and holds the asset's bytes is kept and made executable again; anything else is
        // replaced by the asset through a new file renamed over it.
        static std::pair<std::string, bool> install(Index index);
    };
};
