#pragma once
// What every page does the same way: ask the window controller for a page, show the version,
// open a link from the backend's "Settings".
#include <functional>
#include <string>

#include "core/Pages.h"

namespace Controllers {

// Posts "ChangePageNotification" with "PageName" = page, on the main thread. The window
// controller swaps the page inside this call, so the caller is usually no longer shown after it.
void requestPage(Pages page);

// "Version : " followed by the bundle's short version.
std::string versionText();

// Opens "Settings" -> key of the last accepted reply when it is a JSON string; nothing otherwise.
void openSettingsUrl(const std::string& key);

// Seconds since 1 January 1970 with the fraction, from the system clock unless a test set
// another clock (an empty function restores it).
double secondsSince1970();
void setClock(std::function<double()> clock);

}  // namespace Controllers
