#pragma once
// What a root instance keeps of the desktop session's environment: the display to draw on and
// little else. The toolkit reads its plug-in folders, its platform, its theme and its bus
// addresses from the environment, and each of those can make root load or run what the user
// chose, or serve the window to the network.
#include <string_view>

namespace platform {

// The kinds of display a root instance draws through: "xcb", "wayland", and "offscreen" for
// headless checks; also a ";"-separated list of those (tried in turn). No options.
bool isRootDisplayKind(std::string_view kind);

// For a root process; nothing otherwise. Called first in main, while this is the only thread
// (the environment is not safe to change once others run), and before the toolkit starts; the
// tools started later inherit the result. A refused display kind is replaced by the session's
// own (Wayland when WAYLAND_DISPLAY is set, else X) with one line on stderr; the toolkit's other
// settings go, except the display scale ones; the session bus address becomes one that connects
// nowhere and runs nothing; the desktop's name and module settings go, so no theme plug-in loads.
void confineRootSessionEnvironment();

}  // namespace platform
