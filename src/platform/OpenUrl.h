#pragma once
// Opening a web link in the desktop's default browser.
#include <string>

namespace platform {

// Starts xdg-open for url and returns at once, never waiting on it. Only absolute http and
// https URLs; anything else is refused. When the process runs as root through sudo, the browser
// is started as the desktop user (SUDO_UID), since browsers refuse to run as root.
// True when xdg-open was started. xdg-open in ZEPHYRMONT_TOOLS_DIR comes first.
bool openUrl(const std::string& url);

}  // namespace platform
