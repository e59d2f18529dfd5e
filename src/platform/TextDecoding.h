#pragma once
// Text of a body by the character set its response declares.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The bytes decoded with the named character set (any name or alias ICU knows), as UTF-8.
// An empty name means ISO Latin-1. Nothing when the name is unknown or the bytes do not decode.
std::optional<std::string> decodeText(std::string_view bytes, std::string_view charset);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Full Unicode lower-casing of UTF-8 text, the same in every process locale ("O\u212A" gives
// "ok"). Text that is not UTF-8 has only its ASCII letters lowered.
std::string lowercased(std::string_view text);

}  // namespace platform
