#pragma once
// The process's one HTTP client: GET of a URL text over libcurl. A single worker thread loads
// libcurl, then drives one curl multi handle, so requests run side by side and no caller ever
// blocks; each outcome is delivered exactly once on the main queue.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct UrlResponse {
    bool received = false;              // an HTTP response arrived
    long statusCode = 0;                // of the final response, after redirects
    std::optional<std::string> body;    // absent when the request failed or the body is empty
    std::string charset;                // declared in Content-Type; empty when none
};

class UrlSession {
public:
    using Completion = std::function<void(const UrlResponse&)>;

    // Made on first use; making it early has libcurl loaded before the first request.
    static UrlSession& shared();

    // Sends a GET of url. Only http and https (also across redirects, at most 5); a text that
    // is no such URL completes without a response. The completion runs on the main queue.
    void get(const std::string& url, Completion completion);

    // Whether url parses as an absolute http or https URL with a host.
    static bool isWebUrl(const std::string& url);

    static constexpr std::chrono::seconds connectTimeout{15};
    static constexpr std::chrono::seconds totalTimeout{60};
    static constexpr long maxRedirects = 5;
    // What one request may hold: a body that is declared longer, or whose bytes (once decoded)
    // run past it, ends the request without a response, as a network error does. A catalogue of
    // over 100,000 servers fits.
    static constexpr std::size_t maxBodyBytes = 64 * 1024 * 1024;

    UrlSession(const UrlSession&) = delete;
    UrlSession& operator=(const UrlSession&) = delete;

private:
    UrlSession();
    ~UrlSession() = delete;  // lives until the process ends
    struct Worker;
    Worker* worker_;
};

}  // namespace platform
