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

#include "platform/Dispatch.h"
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

    // Has the HTTP library, and the cipher library with it, loaded on a thread of their own, so a
    // request made soon after does not wait for them.
    static void prepare();

    // The reply is decrypted and read on replyReader, then stored and completed on the main queue.
    // The completion is handed from step to step, never copied: it often holds a page, and a
    // worker's finished task must not be what lets a page go.
    static void getJson(const std::string& url, JsonCompletion completion);
    // The same steps, all on the calling thread (the main thread: it stores the reply).
    static void handleEncryptedResponse(const platform::UrlResponse& response, const JsonCompletion& completion);
    // Where getJson's replies are read: one after another in the order they arrived, so their
    // completions keep that order.
    static platform::SerialQueue& replyReader();
    // Seam for tests: runs on replyReader right after a reply's completion went to the main queue,
    // inside the reader's task for that reply. Empty by default.
    static void setReplyQueuedHook(std::function<void()> hook);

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

private:
    // A reply read as far as it can be away from the main thread: the document, or its error.
    struct EncryptedReading {
        std::optional<platform::Json> root;
        const char* error;
    };
    static EncryptedReading readEncryptedResponse(const platform::UrlResponse& response);
    static void deliver(EncryptedReading reading, const JsonCompletion& completion);
};
