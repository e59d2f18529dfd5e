#include "core/HttpClient.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "core/StaticContext.h"
#include "platform/Bundle.h"
#include "platform/Crypto.h"
#include "platform/Dispatch.h"
#include "platform/OpenUrl.h"
#include "platform/Output.h"
#include "platform/SerialNumber.h"
#include "platform/TextDecoding.h"

// ---- base URLs

// Never destroyed: the account check may still take a URL on its thread while the process exits.
HttpClient::BaseUrls& HttpClient::baseUrls = *new HttpClient::BaseUrls();

void HttpClient::BaseUrls::removeAll() {
    std::lock_guard lock(mutex_);
    urls_.clear();
}

void HttpClient::BaseUrls::append(std::string url) {
    std::lock_guard lock(mutex_);
    urls_.push_back(std::move(url));
}

void HttpClient::BaseUrls::replace(std::vector<std::string> urls) {
    std::lock_guard lock(mutex_);
    urls_ = std::move(urls);
}

std::vector<std::string> HttpClient::BaseUrls::entries() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

std::size_t HttpClient::BaseUrls::count() const {
    std::lock_guard lock(mutex_);
    return urls_.size();
}

std::string HttpClient::BaseUrls::next() {
    std::lock_guard lock(mutex_);
    const long count = static_cast<long>(urls_.size());
    if (count == 0) return {};
    long i = index_;
    if (i < 0 || i >= count) i = 0;
    index_ = i + 1 < count ? i + 1 : 0;
    return urls_[static_cast<std::size_t>(i)];
}

long HttpClient::BaseUrls::position() const {
    std::lock_guard lock(mutex_);
    return index_;
}

// ---- requests

std::string HttpClient::serialNumber() { return platform::serialNumber(); }

std::string HttpClient::percentEncode(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string HttpClient::loginUrl(const std::string& username, const std::string& password) {
    const std::string version = platform::bundle::infoValue("CFBundleVersion");
    const std::string base = nextBaseUrl();
    return base + "?username=" + percentEncode(username) + "&password=" + percentEncode(password) +
           "&device_id=" + percentEncode(serialNumber()) + "&version=" + percentEncode(version);
}

platform::SerialQueue& HttpClient::replyReader() {
    static auto* const queue = new platform::SerialQueue;  // never destroyed: a reply may be on it at exit
    return *queue;
}

namespace {

struct ReplyQueuedHook {
    std::mutex mutex;
    std::function<void()> hook;  // guarded by mutex
};

ReplyQueuedHook& replyQueuedHook() {
    static auto* const hook = new ReplyQueuedHook;  // never destroyed: the reader may run at exit
    return *hook;
}

void runReplyQueuedHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(replyQueuedHook().mutex);
        hook = replyQueuedHook().hook;
    }
    if (hook) hook();
}

}  // namespace

void HttpClient::setReplyQueuedHook(std::function<void()> hook) {
    std::lock_guard lock(replyQueuedHook().mutex);
    replyQueuedHook().hook = std::move(hook);
}

void HttpClient::prepare() { platform::UrlSession::shared(); }

void HttpClient::getJson(const std::string& url, JsonCompletion completion) {
    // Each step takes the completion out of the one before (std::exchange leaves it empty for
    // sure), so only the main queue's item holds it at the end and it goes on the main thread.
    platform::UrlSession::shared().get(
        url, [completion = std::move(completion)](const platform::UrlResponse& response) mutable {
            // A large reply takes a while to decrypt and read; the main thread only stores it.
            replyReader().async([response, completion = std::exchange(completion, nullptr)]() mutable {
                platform::MainQueue::async([reading = readEncryptedResponse(response),
                                            completion = std::exchange(completion, nullptr)]() mutable {
                    deliver(std::move(reading), completion);
                });
                runReplyQueuedHook();
            });
        });
}

void HttpClient::getText(const std::string& url, TextCompletion completion) {
    platform::UrlSession::shared().get(url, [completion = std::move(completion)](const platform::UrlResponse& response) {
        handleTextResponse(response, completion);
    });
}

namespace {

// The first three checks shared by both kinds of reply; the error text, or nothing when passed.
const char* transportError(const platform::UrlResponse& response) {
    if (!response.received) return HttpClient::noResponse;
    if (response.statusCode != 200) return HttpClient::invalidStatus;
    if (!response.body || response.body->empty()) return HttpClient::invalidBody;
    return nullptr;
}

}  // namespace

HttpClient::EncryptedReading HttpClient::readEncryptedResponse(const platform::UrlResponse& response) {
    const auto fail = [](const char* error) { return EncryptedReading{std::nullopt, error}; };
    if (const char* error = transportError(response)) return fail(error);

    std::optional<std::string> envelope = platform::crypto::base64Decode(*response.body);
    if (!envelope) return fail(invalidBody);
    // Too short to hold an initialisation vector and a key: nothing to decrypt.
    if (envelope->size() < 32) return fail(invalidCryptography);

    // Layout: 16-byte IV, ciphertext, 16-byte key. Decrypted in place: the body can be megabytes.
    std::string& bytes = *envelope;
    const std::size_t n = bytes.size();
    const std::string iv = bytes.substr(0, 16);
    const std::string key = bytes.substr(n - 16);
    const auto plainLength = platform::crypto::aes128CbcDecryptInPlace(key, iv, bytes.data() + 16, n - 32);
    if (!plainLength) return fail(invalidCryptography);
    const std::string_view plaintext(bytes.data() + 16, *plainLength);

    if (!platform::isValidUtf8(plaintext)) return fail(invalidApiResponse);
    platform::Json::ParseFailure failure{};
    std::optional<platform::Json> parsed = platform::Json::parse(plaintext, &failure);
    if (!parsed && failure == platform::Json::ParseFailure::TooManyValues) {
        // Small in bytes, too large once read: dropped as a body past the byte limit is. No
        // address here: a login URL carries the password.
        platform::printErrorLine("zephyrmont: a reply held more than " + std::to_string(platform::Json::maxValues) +
                                 " values and was dropped");
        return fail(noResponse);
    }
    platform::Json root;
    if (parsed && (parsed->raw().is_object() || parsed->raw().is_array())) root = std::move(*parsed);
    if (!root["User"]["Status"].optionalText()) return fail(invalidApiResponse);
    return {std::move(root), nullptr};
}

void HttpClient::deliver(EncryptedReading reading, const JsonCompletion& completion) {
    if (reading.error) {
        if (completion) completion(std::nullopt, std::string(reading.error));
        return;
    }
    StaticContext::apiResponse = *reading.root;
    if (completion) completion(std::move(reading.root), std::nullopt);
}

void HttpClient::handleEncryptedResponse(const platform::UrlResponse& response, const JsonCompletion& completion) {
    deliver(readEncryptedResponse(response), completion);
}

void HttpClient::handleTextResponse(const platform::UrlResponse& response, const TextCompletion& completion) {
    const auto fail = [&](const char* error) {
        if (completion) completion(std::nullopt, std::string(error));
    };
    if (const char* error = transportError(response)) return fail(error);
    // A body that does not decode in its declared charset counts as no body.
    std::optional<std::string> text = platform::decodeText(*response.body, response.charset);
    if (!text || text->empty()) return fail(invalidBody);
    if (completion) completion(std::move(text), std::nullopt);
}

void HttpClient::openUrl(const std::string& url) {
    if (platform::openUrl(url)) platform::printLine("default browser was successfully opened");
}

std::optional<std::string> HttpClient::base64DecodePadded(std::string_view text) {
    std::string padded(text);
    if (padded.size() % 4 != 0) padded.append(4 - padded.size() % 4, '=');
    return platform::crypto::base64Decode(padded);
}

std::optional<std::string> HttpClient::base64DecodePaddedText(std::string_view text) {
    auto bytes = base64DecodePadded(text);
    if (!bytes || !platform::isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}
