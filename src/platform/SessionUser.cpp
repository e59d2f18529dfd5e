#include "platform/SessionUser.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::optional<uid_t> userNamedBy(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || *text == '-' || value == 0 || value > 0x7fffffffUL) return std::nullopt;
    return static_cast<uid_t>(value);
}

}  // namespace

std::optional<uid_t> sessionUserOfRoot() {
    if (::geteuid() != 0) return std::nullopt;
    if (const auto user = userNamedBy("SUDO_UID")) return user;
    return userNamedBy("PKEXEC_UID");
}

}  // namespace platform
