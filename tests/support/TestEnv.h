#pragma once
// Scratch folders and environment for one test case (each test case runs in its own process).
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the build's scratch area, removed when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Points TMPDIR, XDG_CONFIG_HOME and HOME at folders of its own, so nothing of the machine's is
// touched, and restores nothing: the process ends with the test.
class IsolatedEnv {
public:
    IsolatedEnv();
    std::string tmpDir() const { return root_.path() + "/tmp"; }
    std::string configDir() const { return root_.path() + "/config"; }
    std::string root() const { return root_.path(); }

private:
    ScratchDir root_;
};

void setEnv(const std::string& name, const std::string& value);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content, unsigned mode = 0644);

// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& body);

// Open descriptors of this process, and the number of its children that are zombies.
std::vector<int> openDescriptors();
int zombieChildren();

}  // namespace testsupport
