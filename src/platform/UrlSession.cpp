#include "platform/UrlSession.h"

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Libraries.h"
#include "platform/Output.h"

namespace platform {
namespace {

struct Request {
    const libraries::Curl* curl = nullptr;
    std::string url;
    UrlSession::Completion completion;
    std::string body;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool overLimit = false;  // the body ran past UrlSession::maxBodyBytes

    ~Request() {
        if (easy) curl->curl_easy_cleanup(easy);
        if (headers) curl->curl_slist_free_all(headers);
    }
};

// Body bytes are taken only up to the limit; a short count ends the transfer with a write error.
// The buffer grows in powers of two and never past the limit, so a growth copies at most half of
// it: what a request makes resident stays near the limit, whatever the sender does.
static_assert(std::has_single_bit(UrlSession::maxBodyBytes));
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    std::string& body = request->body;
    const std::size_t length = size * count;
    if (length > UrlSession::maxBodyBytes - body.size()) {
        request->overLimit = true;
        return 0;
    }
    std::size_t wanted = body.size() + length;
    if (wanted > body.capacity()) {
        if (body.empty()) {
            // Set aside what a declared length announces at once, rather than in several copies.
            curl_off_t declared = -1;
            if (request->curl->curl_easy_getinfo(request->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) ==
                    CURLE_OK &&
                declared > 0) {
                wanted = std::max(wanted, static_cast<std::size_t>(std::min<curl_off_t>(
                                              declared, static_cast<curl_off_t>(UrlSession::maxBodyBytes))));
            }
        }
        body.reserve(std::min(UrlSession::maxBodyBytes, std::bit_ceil(wanted)));
    }
    body.append(data, length);
    return length;
}

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The charset parameter of a Content-Type value, without quotes; empty when there is none.
std::string charsetOf(const char* contentType) {
    if (!contentType) return {};
    const std::string value(contentType);
    std::size_t start = value.find(';');
    while (start != std::string::npos) {
        const std::size_t next = value.find(';', start + 1);
        const std::string parameter =
            trimmed(value.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1));
        const auto equals = parameter.find('=');
        if (equals != std::string::npos && lowered(trimmed(parameter.substr(0, equals))) == "charset") {
            std::string charset = trimmed(parameter.substr(equals + 1));
            if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"') {
                charset = charset.substr(1, charset.size() - 2);
            }
            return charset;
        }
        start = next;
    }
    return {};
}

// Whether url parses as an absolute http or https URL with a host.
bool parsesAsWebUrl(const libraries::Curl& curl, const std::string& url) {
    CURLU* parsed = curl.curl_url();
    if (!parsed) return false;
    bool ok = false;
    if (curl.curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl.curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl.curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const std::string schemeText = lowered(scheme);
            ok = (schemeText == "http" || schemeText == "https") && host[0] != '\0';
        }
        curl.curl_free(scheme);
        curl.curl_free(host);
    }
    curl.curl_url_cleanup(parsed);
    return ok;
}

void deliver(UrlSession::Completion completion, UrlResponse response) {
    if (!completion) return;
    MainQueue::async([completion = std::move(completion), response = std::move(response)] { completion(response); });
}

}  // namespace

struct UrlSession::Worker {
    enum class State { Loading, Running, Failed };

    std::mutex mutex;
    std::vector<std::unique_ptr<Request>> pending;  // guarded by mutex
    State state = State::Loading;                   // guarded by mutex
    // Set by the worker before it leaves Loading.
    const libraries::Curl* curl = nullptr;
    CURLM* multi = nullptr;
    std::unordered_map<CURL*, std::unique_ptr<Request>> active;  // worker thread only
    std::string userAgent;

    void start(std::unique_ptr<Request> request) {
        CURL* easy = parsesAsWebUrl(*curl, request->url) ? curl->curl_easy_init() : nullptr;
        if (!easy) {
            deliver(std::move(request->completion), UrlResponse{});
            return;
        }
        request->curl = curl;
        request->easy = easy;
        request->headers = curl->curl_slist_append(nullptr, "Accept-Language: en-US,en;q=0.9");
        curl->curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
        curl->curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl->curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl->curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl->curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl->curl_easy_setopt(easy, CURLOPT_MAXREDIRS, UrlSession::maxRedirects);
        curl->curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(std::chrono::milliseconds(UrlSession::connectTimeout).count()));
        curl->curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                               static_cast<long>(std::chrono::milliseconds(UrlSession::totalTimeout).count()));
        curl->curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl->curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
        curl->curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can undo
        curl->curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headers);
        curl->curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
        curl->curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
        // A declared length past the limit ends the request before any of the body is read.
        curl->curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(UrlSession::maxBodyBytes));
        if (curl->curl_multi_add_handle(multi, easy) != CURLM_OK) {
            deliver(std::move(request->completion), UrlResponse{});
            return;
        }
        active.emplace(easy, std::move(request));
    }

    void finish(CURL* easy, CURLcode result) {
        curl->curl_multi_remove_handle(multi, easy);
        auto found = active.find(easy);
        if (found == active.end()) return;
        std::unique_ptr<Request> request = std::move(found->second);
        active.erase(found);

        UrlResponse response;
        if (result == CURLE_OK) {
            response.received = true;
            curl->curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.statusCode);
            char* contentType = nullptr;
            curl->curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
            response.charset = charsetOf(contentType);
            if (!request->body.empty()) response.body = std::move(request->body);
        } else if (request->overLimit || result == CURLE_FILESIZE_EXCEEDED) {
            // No address here: a login URL carries the password.
            printErrorLine("zephyrmont: a reply passed " + std::to_string(UrlSession::maxBodyBytes >> 20) +
                           " MiB and was dropped");
        }
        deliver(std::move(request->completion), std::move(response));
    }

    void run() {
        // The library loads here, so neither the program's start nor the first get() waits for it.
        curl = libraries::curl();
        if (curl) multi = curl->curl_multi_init();
        std::vector<std::unique_ptr<Request>> unanswerable;
        {
            std::lock_guard lock(mutex);
            state = multi ? State::Running : State::Failed;
            if (!multi) unanswerable.swap(pending);
        }
        // Without libcurl every request completes without a response.
        for (auto& request : unanswerable) deliver(std::move(request->completion), UrlResponse{});
        if (!multi) return;
        for (;;) {
            std::vector<std::unique_ptr<Request>> arrived;
            {
                std::lock_guard lock(mutex);
                arrived.swap(pending);
            }
            for (auto& request : arrived) start(std::move(request));

            int running = 0;
            curl->curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl->curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
            }
            curl->curl_multi_poll(multi, nullptr, 0, waitMilliseconds(running > 0), nullptr);
        }
    }

    // How long the next poll may sleep. Idle, only get() (through curl_multi_wakeup) or a timer
    // curl itself set may end it, so a program with nothing to fetch is not woken every second.
    int waitMilliseconds(bool inFlight) const {
        long timer = -1;
        curl->curl_multi_timeout(multi, &timer);
        const long ceiling = inFlight ? 1000 : INT_MAX;
        return static_cast<int>(timer < 0 ? ceiling : std::min(timer, ceiling));
    }
};

UrlSession& UrlSession::shared() {
    // Never destroyed: the worker may still be inside curl while the process exits.
    static UrlSession* session = new UrlSession();
    return *session;
}

UrlSession::UrlSession() : worker_(new Worker()) {
    worker_->userAgent = "Zephyrmont/" + bundle::infoValue("CFBundleShortVersionString");
    std::thread([worker = worker_] {
        pthread_setname_np(pthread_self(), "UrlSession");
        worker->run();
    }).detach();
}

bool UrlSession::isWebUrl(const std::string& url) {
    const libraries::Curl* curl = libraries::curl();
    return curl && parsesAsWebUrl(*curl, url);
}

void UrlSession::get(const std::string& url, Completion completion) {
    auto request = std::make_unique<Request>();
    request->url = url;
    request->completion = std::move(completion);
    {
        std::lock_guard lock(worker_->mutex);
        if (worker_->state != Worker::State::Failed) {
            worker_->pending.push_back(std::move(request));
            if (worker_->state == Worker::State::Running) worker_->curl->curl_multi_wakeup(worker_->multi);
            return;
        }
    }
    deliver(std::move(request->completion), UrlResponse{});
}

}  // namespace platform
