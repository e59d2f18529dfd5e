#pragma once
// Country flags for the image catalogue: a region code ("US", "de") names the flag of Debian's
// iso-flags-svg package, whatever its letter case; a code that names no region shows none.
// Flags are drawn once, small, on first use.
#include <string>

namespace Controllers {

// Where the package installs its 4:3 flags, one "<lower-case code>.svg" each.
inline constexpr const char* kFlagDirectory = "/usr/share/iso-flags-svg/country-4x3";

// Makes ui::Image::named find flags by region code. Later calls add nothing.
void registerFlagImages(const std::string& directory = kFlagDirectory);

}  // namespace Controllers
