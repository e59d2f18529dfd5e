#include "drivers/ProcessHelper.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "drivers/DriverSupport.h"
#include "platform/Bundle.h"
#include "platform/Process.h"
#include "platform/TemporaryDirectory.h"
#include "platform/TextDecoding.h"

namespace {

// The process's file mode mask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// What "chmod +x" gives to the open file: x added for each class whose x the umask leaves.
void addExecuteBits(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) ::fchmod(fd, (st.st_mode & 07777) | (0111 & ~currentUmask()));
}

int writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Whether the open file holds exactly bytes.
bool holds(int fd, const std::string& bytes) {
    std::string found;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 && found == bytes;
        found.append(buffer, static_cast<std::size_t>(n));
        if (found.size() > bytes.size()) return false;
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

enum class Found { Nothing, Keep, OtherBytes, NotPrivate };

// What is at name in the folder, never through a link: the tool runs as root, so only a regular
// file of this user that nobody else may write can stay. An open file that is kept is left in
// *kept.
Found examine(int folder, const std::string& name, const std::optional<std::string>& asset, int* kept) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Found::Nothing : Found::NotPrivate;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return Found::NotPrivate;
    }
    // With no asset to compare against, the user's own copy is all there is.
    if (!asset || holds(fd, *asset)) {
        *kept = fd;
        return Found::Keep;
    }
    ::close(fd);
    return Found::OtherBytes;
}

// Puts bytes at name in the folder through a new file renamed over it, so whatever was there (an
// older copy, a link, somebody else's file) is replaced, never written through. Answers 0, or
// the errno of the failure.
int replaceAt(int folder, const std::string& name, const std::string& bytes) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return EIO;
        temporary = name + ".";
        for (const unsigned char byte : random) temporary += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
    if (error == 0) addExecuteBits(fd);
    // Not synced: a copy that a crash cut short differs from the asset and is replaced next time,
    // and a sync per tool would hold up the first window of every boot.
    if (error == 0) error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = errno;
    if (error != 0) ::unlinkat(folder, temporary.c_str(), 0);
    return error;
}

// Makes the file at path hold the named asset, executable: an own private copy that already
// holds its bytes is kept (made executable again), anything else is replaced. Everything happens
// inside the temporary folder, opened once and checked again on its descriptor. Answers whether
// the tool is on disk afterwards; a failure is printed.
bool installAsset(const std::string& path, const char* assetName) {
    const std::size_t slash = path.rfind('/');
    // Without a trailing "/", which would have a link there followed.
    const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const auto fail = [&](int error) {
        drivers::printLine("could not write " + path + ": " + std::strerror(error));
        return false;
    };
    const auto asset = platform::bundle::dataAsset(assetName);
    const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return asset && fail(errno);
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) return asset && fail(errno);
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return asset && fail(EPERM);

    int keptFd = -1;
    switch (examine(folder.get(), name, asset, &keptFd)) {
    case Found::Keep: {
        const Descriptor kept(keptFd);
        addExecuteBits(kept.get());
        return true;
    }
    case Found::Nothing: break;
    case Found::OtherBytes: drivers::printLine("replacing " + path + ": not the installed asset"); break;
    case Found::NotPrivate: drivers::printLine("replacing " + path + ": not a private file of this user"); break;
    }
    if (!asset) return false;
    const int error = replaceAt(folder.get(), name, *asset);
    return error == 0 || fail(error);
}

struct Tool {
    const char* file;
    const char* asset;
};

}  // namespace

std::optional<std::string> ProcessHelper::execute(const std::vector<std::string>& argv) {
    auto output = platform::runToCompletion(argv);
    if (!output || !platform::isValidUtf8(*output)) return std::nullopt;
    return output;
}

void ProcessHelper::makeExecutable(const std::string& path) {
    // Set on the open file, never through a link, and with no process to start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    addExecuteBits(fd);
    ::close(fd);
}

std::string ProcessHelper::temporaryPath(const std::string& fileName) {
    std::string folder = platform::temporaryDirectory();
    if (!folder.empty()) folder.pop_back();
    return folder + "/" + fileName;
}

std::pair<std::string, bool> ProcessHelper::Assets::install(Index index) {
    static constexpr Tool tools[] = {
        {"openvpn", "openvpn.bin"}, {"openconnect", "openconnect.bin"}, {"shadow", "shadow.bin"},
        {"shadow", "shadow.bin"},   {"vpn", "macosvpn.bin"},
    };
    if (index == Index::OpenConnect) {
        // The vpnc script travels with openconnect; its outcome never decides the result.
        installAsset(temporaryPath("vpnc-script"), "vpnc-script.script");
    }
    const Tool& tool = tools[static_cast<std::size_t>(index)];
    const std::string path = temporaryPath(tool.file);
    return {path, installAsset(path, tool.asset)};
}
