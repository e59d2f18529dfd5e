#pragma once
// Scratch folders and environment for one test case (each test case runs in its own process).
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The bound of every wait for something that will happen: generous, since the suite runs many
// test processes at once on machines with few cores. A wait ends as soon as its condition holds.
inline constexpr std::chrono::milliseconds kGenerousWait = std::chrono::seconds(60);
inline constexpr int kGenerousWaitMs = 60000;  // for Qt's waits

// True in the AddressSanitizer build, whose shadow memory and quarantine make resident memory
// several times larger: memory bounds hold for the normal build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// True in the ThreadSanitizer build, whose shadow memory is several times the program's and whose
// checked accesses are several times slower: the same bounds hold for the normal build only.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
inline constexpr bool kUnderSanitizer = kUnderAddressSanitizer || kUnderThreadSanitizer;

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

// This process's memory figures from /proc/self/status ("VmRSS", "VmHWM"), in bytes.
std::size_t statusBytes(const std::string& field);
// The peak resident size (VmHWM) starts again from the present one.
void resetPeakResidentSize();

// The children of this process (or of parent) as /proc shows them now: process id and state letter.
struct ChildProcess {
    int pid = 0;
    char state = 0;
};
std::vector<ChildProcess> childProcesses(int parent = 0);

}  // namespace testsupport
