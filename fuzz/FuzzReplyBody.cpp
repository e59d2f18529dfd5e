// A backend reply body through the whole reply path: Base64, the AES envelope, UTF-8, the JSON
// reader and the account status check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/HttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::UrlResponse response;
    response.received = true;
    response.statusCode = 200;
    response.body = std::string(reinterpret_cast<const char*>(data), size);
    HttpClient::handleEncryptedResponse(response, [](std::optional<platform::Json> json, std::optional<std::string> error) {
        // Exactly one of the two arrives.
        if (json.has_value() == error.has_value()) __builtin_trap();
    });
    return 0;
}
