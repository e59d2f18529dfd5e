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

}  // namespace platform
