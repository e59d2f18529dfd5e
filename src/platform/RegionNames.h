#pragma once
// English display names of region codes.
#include <optional>
#include <string>

namespace platform {

// The "en_US" display name of a region code ("DE" -> "Germany", "us" as "US"); nothing when
// ICU has no real name for it ("ZZ", "123", "", anything that is no region code).
std::optional<std::string> regionDisplayName(const std::string& code);

}  // namespace platform
