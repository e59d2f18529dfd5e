#pragma once
// The backend client: base-URL rotation, the login request, GET with decrypted JSON or text,
// and opening links in the browser. Completions run on the main thread.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"
#include "platform/UrlSession.h"

class HttpClient {
public:
    HttpClient() = delete;

    using JsonCompletion = std::function<void(std::optional<platform::Json>, std::optional<std::string> error)>;
    using TextCompletion = std::function<void(std::optional<std::string>, std::optional<std::string> error)>;

    // The backend base URLs with their round-robin position. The splash page rebuilds the list on
    // the main thread while the account check takes URLs from its own thread, so every access is
    // locked: a reader sees the old list or the new one, never a half-built one.
    class BaseUrls {
    public:
        void removeAll();
        void append(std::string url);
        void replace(std::vector<std::string> urls);  // in one step
        std::vector<std::string> entries() const;
        std::size_t count() const;
        // The entry at the position, then the position moves on, wrapping to the first. A
        // position beyond a shortened list starts again at 0. Empty text when the list is empty.
        std::string next();
        long position() const;

    private:
        mutable std::mutex mutex_;
        std::vector<std::string> urls_;
        long index_ = 0;  // never reset
    };
    static BaseUrls& baseUrls;

    static std::string nextBaseUrl() { return baseUrls.next(); }
    static long baseUrlIndex() { return baseUrls.position(); }

    // This machine's identifier (platform serial number), read anew each call.
    static std::string serialNumber();

    // base URL, "?username=", user, "&password=", password, "&device_id=", serial, "&version=",
    // build number. Values are percent-encoded (RFC 3986 unreserved characters stay), so no value
    // can add or cut parameters. With no base URL the result is no URL, and a request with it
    // fails through its completion.
    static std::string loginUrl(const std::string& username, const std::string& password);

    static void getJson(const std::string& url, JsonCompletion completion);
    static void handleEncryptedResponse(const platform::UrlResponse& response, const JsonCompletion& completion);

    static void getText(const std::string& url, TextCompletion completion);
    static void handleTextResponse(const platform::UrlResponse& response, const TextCompletion& completion);

    // Opens an http or https URL in the default browser; anything else is ignored.
    static void openUrl(const std::string& url);

    // Base64 of a text whose "=" padding may be missing: the bytes, or their UTF-8 text.
    static std::optional<std::string> base64DecodePadded(std::string_view text);
    static std::optional<std::string> base64DecodePaddedText(std::string_view text);

    // Error texts of the completions.
    static constexpr const char* noResponse = "No Response from Server";
    static constexpr const char* invalidStatus = "Invalid Http Response Code";
    static constexpr const char* invalidBody = "Invalid server response";
    static constexpr const char* invalidCryptography = "Invalid API Cryptography";
    static constexpr const char* invalidApiResponse = "Invalid API Response";

    // Percent-encodes everything but RFC 3986 unreserved characters.
    static std::string percentEncode(std::string_view value);
};
