#include "drivers/ProcessHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/Bundle.h"
#include "platform/Process.h"
#include "platform/TemporaryDirectory.h"

namespace {

bool isValidUtf8(const std::string& text) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        const unsigned char c = byte(i);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes bytes to path; on failure prints the reason and answers false.
bool writeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n >= 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) ok = false;
    if (!ok) std::cout << "could not write " << path << ": " << std::strerror(error) << "\n";
    return ok;
}

struct Tool {
    const char* file;
    const char* asset;
};

}  // namespace

std::optional<std::string> ProcessHelper::execute(const std::vector<std::string>& argv) {
    auto output = platform::runToCompletion(argv);
    if (!output || !isValidUtf8(*output)) return std::nullopt;
    return output;
}

void ProcessHelper::makeExecutable(const std::string& path) { execute({"/bin/chmod", "+x", path}); }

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
        const std::string companion = temporaryPath("vpnc-script");
        if (!fileExists(companion)) {
            if (const auto bytes = platform::bundle::dataAsset("vpnc-script.script")) writeFile(companion, *bytes);
        }
        makeExecutable(companion);
    }
    const Tool& tool = tools[static_cast<std::size_t>(index)];
    const std::string path = temporaryPath(tool.file);
    if (fileExists(path)) {
        makeExecutable(path);
        return {path, true};
    }
    const auto bytes = platform::bundle::dataAsset(tool.asset);
    if (!bytes || !writeFile(path, *bytes)) return {path, false};
    makeExecutable(path);
    return {path, true};
}
