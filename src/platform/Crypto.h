#pragma once
// Base64 decoding and AES-128-CBC decryption for the backend's reply envelope. Both report
// failure as an absent result and never throw.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

// Strict standard Base64: alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of four, nothing
// else (no white space, no line breaks).
std::optional<std::string> base64Decode(std::string_view text);

// AES-128 in CBC mode with PKCS#7 padding. key and iv are 16 bytes each; anything else, a
// ciphertext that is not whole blocks, or bad padding fails.
std::optional<std::string> aes128CbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext);

// The same, decrypting `length` bytes at `data` in place; the plaintext length, which starts at
// `data`, or nothing on failure. key and iv are copied before `data` is written.
std::optional<std::size_t> aes128CbcDecryptInPlace(std::string_view key, std::string_view iv, char* data,
                                                   std::size_t length);

}  // namespace platform::crypto
