#include "platform/Environment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace platform::env {
namespace {

// The folder name beside an installed program, else the build tree's folder: the installed copy
// runs what was installed with it, the build's programs and tests what the build laid out.
std::string installedOrBuilt(const char* name, const char* built) {
    // Never destroyed: background threads ask for tools while the process ends.
    static const std::string* const installed = [] {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return new std::string(
            ec ? std::string() : (exe.parent_path() / ZEPHYRMONT_INSTALLED_DATA_DIR).lexically_normal().string());
    }();
    if (installed->empty()) return built;
    const std::string folder = *installed + "/" + name;
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : built;
}

}  // namespace

std::string get(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

Resolver resolver() {
    const std::string text = get("ZEPHYRMONT_RESOLVER", "8.8.8.8:53");
    Resolver result;
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        result.address = text;
        return result;
    }
    result.address = text.substr(0, colon);
    try {
        const int port = std::stoi(text.substr(colon + 1));
        if (port > 0 && port < 65536) result.port = port;
    } catch (...) {
        // A malformed port keeps the DNS default.
    }
    return result;
}

std::string panelDnsName() { return get("ZEPHYRMONT_PANEL_DNS_NAME", ZEPHYRMONT_PANEL_DNS_NAME_DEFAULT); }

std::string defaultEndpoint() { return get("ZEPHYRMONT_DEFAULT_ENDPOINT", ZEPHYRMONT_DEFAULT_ENDPOINT_DEFAULT); }

std::string assetsDir() {
    return get("ZEPHYRMONT_ASSETS_DIR", installedOrBuilt("assets", ZEPHYRMONT_ASSETS_DIR_DEFAULT));
}

std::string toolsOverrideDir() { return get("ZEPHYRMONT_TOOLS_DIR"); }

std::string relaunchScript() { return get(kRelaunchScript); }

std::string standinsDir() {
    return get("ZEPHYRMONT_STANDINS_DIR", installedOrBuilt("standins", ZEPHYRMONT_STANDINS_DIR_DEFAULT));
}

}  // namespace platform::env
