#include "platform/RootSession.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Output.h"

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kDisplayKinds[] = {"xcb", "wayland", "offscreen"};

// The toolkit's settings a root instance keeps: which display kind (checked) and the scale.
constexpr std::string_view kKeptToolkitSettings[] = {"QT_QPA_PLATFORM",
                                                     "QT_SCALE_FACTOR",
                                                     "QT_SCREEN_SCALE_FACTORS",
                                                     "QT_AUTO_SCREEN_SCALE_FACTOR",
                                                     "QT_ENABLE_HIGHDPI_SCALING",
                                                     "QT_SCALE_FACTOR_ROUNDING_POLICY",
                                                     "QT_FONT_DPI"};

// Session settings that name a bus to connect to (an address may run a program), the desktop
// (which picks a theme plug-in, and through it the desktop's GTK modules) or modules to load.
constexpr const char* kSessionSettings[] = {
    "AT_SPI_BUS_ADDRESS",  // the accessibility bus, connected to as given
    "IBUS_ADDRESS",        // the input method's bus
    "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
    "GNOME_DESKTOP_SESSION_ID",
    "SNAP",  // makes the toolkit ask the desktop portal over the session bus
    "GTK_MODULES", "GTK3_MODULES"};

// Parses as an address but names no transport: nothing is connected to, nothing is started (an
// empty or missing address would start dbus-launch).
constexpr const char* kNoBus = "disabled:";

bool isKnownKind(std::string_view kind) {
    for (std::string_view known : kDisplayKinds) {
        if (kind == known) return true;
    }
    return false;
}

// The value as one printable line.
std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text.substr(0, 200)) shown.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    return shown;
}

std::string sessionDisplayKind() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    const bool hasWayland = wayland && *wayland;
    const bool hasX = x && *x;
    if (hasWayland && hasX) return "wayland;xcb";  // X when the Wayland plug-in is missing
    return hasWayland ? "wayland" : "xcb";
}

}  // namespace

bool isRootDisplayKind(std::string_view kind) {
    if (kind.empty()) return false;
    for (;;) {
        const auto separator = kind.find(';');
        if (!isKnownKind(kind.substr(0, separator))) return false;
        if (separator == std::string_view::npos) return true;
        kind.remove_prefix(separator + 1);
    }
}

void confineRootSessionEnvironment() {
    if (::geteuid() != 0) return;

    const char* requested = std::getenv("QT_QPA_PLATFORM");
    if (requested && *requested && !isRootDisplayKind(requested)) {
        const std::string fallback = sessionDisplayKind();
        printErrorLine("zephyrmont: as root the window is drawn only through xcb, wayland or offscreen, not \"" +
                       printable(requested) + "\"; using " + fallback);
        ::setenv("QT_QPA_PLATFORM", fallback.c_str(), 1);
    }

    std::vector<std::string> dropped;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name.substr(0, 3) != "QT_") continue;
        bool kept = false;
        for (std::string_view keep : kKeptToolkitSettings) kept = kept || name == keep;
        if (!kept) dropped.emplace_back(name);
    }
    for (const char* name : kSessionSettings) dropped.emplace_back(name);
    // Removed after the walk: unsetenv moves the entries the walk reads.
    for (const auto& name : dropped) ::unsetenv(name.c_str());

    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
}

}  // namespace platform
