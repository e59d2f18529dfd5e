#pragma once
// Opening a web link in the desktop's default browser.
#include <string>

namespace platform {

// Starts xdg-open for url and returns at once, never waiting on it. Only absolute http and
// https URLs; anything else is refused. A root process starts it as the desktop user
// (sessionUserOfRoot: SUDO_UID, else PKEXEC_UID), never as root: when there is no such user,
// the link is printed on one line of standard output and nothing is opened.
// True when xdg-open was started. xdg-open in ZEPHYRMONT_TOOLS_DIR comes first.
bool openUrl(const std::string& url);

}  // namespace platform
