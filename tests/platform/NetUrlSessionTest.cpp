// The URL session against a real HTTP server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "BackendFixture.h"
#include "platform/Dispatch.h"
#include "platform/UrlSession.h"
#include "support/TestEnv.h"

using backendfixture::Backend;
using backendfixture::Reply;
using platform::MainQueue;
using platform::UrlResponse;
using platform::UrlSession;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int calls = 0;
    bool onMainThread = true;
    UrlResponse response;
};

// Sends one GET and runs the main queue until its outcome came, then a little longer to catch a
// second delivery.
Outcome fetch(const std::string& url) {
    auto outcome = std::make_shared<Outcome>();
    UrlSession::shared().get(url, [outcome](const UrlResponse& response) {
        ++outcome->calls;
        outcome->onMainThread = outcome->onMainThread && MainQueue::isMainThread();
        outcome->response = response;
    });
    EXPECT_EQ(outcome->calls, 0) << "delivered inside the call";
    EXPECT_TRUE(MainQueue::runUntil([&] { return outcome->calls > 0; }, testsupport::kGenerousWait)) << url;
    MainQueue::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(outcome->calls, 1) << url;
    EXPECT_TRUE(outcome->onMainThread);
    return *outcome;
}

TEST(NetUrlSession, DeliversStatusBodyAndCharsetOnceOnTheMainQueue) {
    Backend backend;
    backend.reply("/text", Reply{201, "hello", "text/plain; charset=ISO-8859-5"});
    const Outcome outcome = fetch(backend.url("/text"));
    EXPECT_TRUE(outcome.response.received);
    EXPECT_EQ(outcome.response.statusCode, 201);
    EXPECT_EQ(outcome.response.body, std::optional<std::string>("hello"));
    EXPECT_EQ(outcome.response.charset, "ISO-8859-5");
}

struct CharsetCase {
    const char* name;
    std::string contentType;
    std::string charset;
};
void PrintTo(const CharsetCase& row, std::ostream* out) { *out << row.name; }

class NetUrlSessionCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(NetUrlSessionCharset, IsReadFromContentType) {
    Backend backend;
    backend.reply("/c", Reply{200, "x", GetParam().contentType});
    EXPECT_EQ(fetch(backend.url("/c")).response.charset, GetParam().charset);
}

INSTANTIATE_TEST_SUITE_P(Table, NetUrlSessionCharset,
                         ::testing::Values(CharsetCase{"plain", "text/plain; charset=utf-8", "utf-8"},
                                           CharsetCase{"quotedNoSpace", "text/html;charset=\"koi8-r\"", "koi8-r"},
                                           CharsetCase{"upperCaseName", "text/plain; CHARSET=Windows-1251", "Windows-1251"},
                                           CharsetCase{"afterOtherParameter", "text/plain; format=flowed; charset=latin1", "latin1"},
                                           CharsetCase{"none", "application/json", ""},
                                           CharsetCase{"noContentType", "", ""}));

TEST(NetUrlSession, EmptyBodyIsAbsentButTheResponseIsThere) {
    Backend backend;
    backend.reply("/empty", Reply{200, "", "text/plain"});
    backend.reply("/nocontent", Reply{204, "", ""});
    for (const char* path : {"/empty", "/nocontent"}) {
        const Outcome outcome = fetch(backend.url(path));
        EXPECT_TRUE(outcome.response.received) << path;
        EXPECT_FALSE(outcome.response.body.has_value()) << path;
    }
    EXPECT_EQ(fetch(backend.url("/nocontent")).response.statusCode, 204);
}

TEST(NetUrlSession, FollowsAtMostFiveRedirects) {
    Backend backend;
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    backend.reply("/hop/0", Reply{200, "arrived", "text/plain"});
    for (int n = 1; n <= 6; ++n) {
        backend.reply("/hop/" + std::to_string(n),
                      Reply{302, "", "", {{"Location", "/hop/" + std::to_string(n - 1)}}});
    }
    const Outcome five = fetch(backend.url("/hop/5"));
    EXPECT_TRUE(five.response.received);
    EXPECT_EQ(five.response.statusCode, 200);
    EXPECT_EQ(five.response.body, std::optional<std::string>("arrived"));

    const Outcome six = fetch(backend.url("/hop/6"));
    EXPECT_FALSE(six.response.received);
    EXPECT_FALSE(six.response.body.has_value());
}

TEST(NetUrlSession, OnlyHttpAndHttpsAreFetchedAlsoAcrossRedirects) {
    Backend backend;
    backend.reply("/to-file", Reply{302, "", "", {{"Location", "file:///etc/hostname"}}});
    backend.reply("/to-ftp", Reply{302, "", "", {{"Location", "ftp://127.0.0.1/x"}}});
    for (const std::string& url : {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"),
                                  std::string("gopher://127.0.0.1/"), std::string("not a url"), std::string(""),
                                  std::string("http://"), std::string("/relative/path"), backend.url("/to-file"),
                                  backend.url("/to-ftp")}) {
        const Outcome outcome = fetch(url);
        EXPECT_FALSE(outcome.response.received) << url;
        EXPECT_FALSE(outcome.response.body.has_value()) << url;
    }
}

TEST(NetUrlSession, ClosedPortGivesNoResponse) {
    const Outcome outcome = fetch("http://127.0.0.1:" + std::to_string(backendfixture::closedPort()) + "/api");
    EXPECT_FALSE(outcome.response.received);
}

TEST(NetUrlSession, SendsPlainGetWithTheDefaultHeadersAndReadsTheWholeBody) {
    Backend backend;
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
    backend.reply("/big", Reply{200, big, "text/plain"});
    const Outcome outcome = fetch(backend.url("/big?a=1&b=two"));
    EXPECT_EQ(outcome.response.body, std::optional<std::string>(big));

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/big?a=1&b=two");
    EXPECT_EQ(requests[0].headers.at("user-agent"), std::string("Zephyrmont/") + ZEPHYRMONT_EXPECTED_VERSION);
    EXPECT_FALSE(requests[0].headers.at("accept-language").empty());
    EXPECT_NE(requests[0].headers.at("accept-encoding").find("gzip"), std::string::npos);
}

TEST(NetUrlSession, RequestsRunSideBySideAndNeverBlockTheCaller) {
    Backend backend;
    // The server holds every reply until the test lets them go (or the wait runs out, so a
    // session that waits for its replies one after another fails instead of hanging).
    std::promise<void> release;
    auto released = release.get_future().share();
    auto answered = std::make_shared<std::atomic<int>>(0);
    backend.handle("/held", [released, answered](const backendfixture::SeenRequest&) {
        released.wait_for(testsupport::kGenerousWait);
        ++*answered;
        return Reply{200, "done", "text/plain"};
    });
    constexpr int count = 4;
    auto finished = std::make_shared<int>(0);
    for (int i = 0; i < count; ++i) {
        UrlSession::shared().get(backend.url("/held"), [finished](const UrlResponse& response) {
            EXPECT_EQ(response.body, std::optional<std::string>("done"));
            ++*finished;
        });
    }
    EXPECT_EQ(*answered, 0) << "a get waited for its reply";
    // All of them reach the server while every reply is held: they run side by side.
    EXPECT_TRUE(MainQueue::runUntil([&] { return backend.requests().size() == count; }, testsupport::kGenerousWait))
        << backend.requests().size() << " of " << count << " requests arrived while the replies were held";
    EXPECT_EQ(*answered, 0);
    release.set_value();
    ASSERT_TRUE(MainQueue::runUntil([&] { return *finished == count; }, testsupport::kGenerousWait));
}

// A listening socket on 127.0.0.1 at a port the system picks.
int listenOnLoopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        throw std::runtime_error("a loopback server cannot listen");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// A server on 127.0.0.1 that answers every connection with the same bytes, written as they are,
// then closes: for framings the backend fixture does not send (no length, chunked, a false length).
class RawServer {
public:
    explicit RawServer(std::string response) : response_(std::move(response)) {
        listener_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/raw"; }

private:
    void serve() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            for (std::size_t sent = 0; sent < response_.size();) {
                const ssize_t wrote = ::send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) break;
                sent += static_cast<std::size_t>(wrote);
            }
            ::close(client);
        }
    }

    std::string response_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

struct FramingCase {
    const char* name;
    std::string head;                   // status line and headers, without the blank line
    std::string bytes;                  // what follows the blank line
    std::optional<std::string> body;    // what the completion receives; nothing: no response
};
void PrintTo(const FramingCase& row, std::ostream* out) { *out << row.name; }

class NetUrlSessionFraming : public ::testing::TestWithParam<FramingCase> {};

// The body is set aside from its declared length; whatever the header says, the bytes decide.
TEST_P(NetUrlSessionFraming, BodyIsTheBytesTheResponseFramed) {
    const FramingCase& row = GetParam();
    RawServer server(row.head + "\r\nConnection: close\r\n\r\n" + row.bytes);
    const Outcome outcome = fetch(server.url());
    EXPECT_EQ(outcome.response.received, row.body.has_value());
    EXPECT_EQ(outcome.response.body, row.body);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetUrlSessionFraming,
    ::testing::Values(
        FramingCase{"declaredLength", "HTTP/1.1 200 OK\r\nContent-Length: 11", "hello world", "hello world"},
        FramingCase{"untilClose", "HTTP/1.1 200 OK", "hello world", "hello world"},
        FramingCase{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
                    "hello world"},
        FramingCase{"declaredShorterThanSent", "HTTP/1.1 200 OK\r\nContent-Length: 3", "hello world", "hel"},
        // A petabyte cannot be set aside; a reader that tried would abort the program.
        FramingCase{"declaredPetabyteThenClosed", "HTTP/1.1 200 OK\r\nContent-Length: 1125899906842624", "short",
                    std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// What a body is made of: one 64 KiB block of varied bytes, repeated.
const std::string& patternBlock() {
    static const std::string block = [] {
        std::string bytes(64 * 1024, '\0');
        std::uint32_t state = 1;
        for (auto& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
        return bytes;
    }();
    return block;
}

bool isPattern(const std::string& body) {
    const std::string& block = patternBlock();
    for (std::size_t at = 0; at < body.size(); at += block.size()) {
        if (body.compare(at, block.size(), block, 0, std::min(block.size(), body.size() - at)) != 0) return false;
    }
    return true;
}

// How a server sends its body after the head: the pattern, raw or in chunks, made as it goes so
// the server never holds it; or fixed bytes.
struct Sending {
    std::size_t patternBytes = 0;
    bool chunked = false;
    std::string fixed;
};

// A server on 127.0.0.1 that answers one connection with a head and a body, and tells whether the
// client hung up before the body was all sent.
class StreamServer {
public:
    StreamServer(std::string head, Sending sending) : head_(std::move(head)), sending_(std::move(sending)) {
        listener_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream"; }
    // Once the connection is over: whether the client went away before the last byte was sent.
    bool waitUntilServed() const { return served_.wait_for(testsupport::kGenerousWait) == std::future_status::ready; }
    bool clientLeftEarly() const { return leftEarly_; }

private:
    bool sendAll(int client, const char* data, std::size_t size) {
        for (std::size_t sent = 0; sent < size;) {
            const ssize_t wrote = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            sent += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    bool sendBody(int client) {
        if (!sending_.fixed.empty()) return sendAll(client, sending_.fixed.data(), sending_.fixed.size());
        const std::string& block = patternBlock();
        for (std::size_t left = sending_.patternBytes; left > 0;) {
            const std::size_t piece = std::min(left, block.size());
            if (sending_.chunked) {
                char size[32];
                const int length = std::snprintf(size, sizeof size, "%zx\r\n", piece);
                if (!sendAll(client, size, static_cast<std::size_t>(length))) return false;
            }
            if (!sendAll(client, block.data(), piece)) return false;
            if (sending_.chunked && !sendAll(client, "\r\n", 2)) return false;
            left -= piece;
        }
        return !sending_.chunked || sendAll(client, "0\r\n\r\n", 5);
    }

    void serve() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            done_.set_value();
            return;
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string head = head_ + "\r\nConnection: close\r\n\r\n";
        leftEarly_ = !sendAll(client, head.data(), head.size()) || !sendBody(client);
        ::close(client);
        done_.set_value();
    }

    std::string head_;
    Sending sending_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> leftEarly_{false};
    std::promise<void> done_;
    std::shared_future<void> served_ = done_.get_future().share();
    std::thread thread_;
};

constexpr std::size_t kLimit = UrlSession::maxBodyBytes;

enum class Framing { UntilClose, Declared, Chunked, Gzip };

struct LimitCase {
    const char* name;
    Framing framing;
    std::size_t size;           // the body's bytes, as they are once decoded
    bool arrives;               // the body arrives whole; else the request fails
    bool clientStopsReading;    // the client hangs up while the server still has bytes to send
    bool light;                 // little to move: runs under the sanitizers too
};
void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.name; }

class NetUrlSessionLimit : public ::testing::TestWithParam<LimitCase> {};

// A request holds at most the limit of body bytes, as they are once decoded: one that comes to
// hold more ends with no response, and what the process makes resident for it stays near the
// limit. A body at the limit still arrives whole.
TEST_P(NetUrlSessionLimit, ABodyPastTheLimitFailsLikeANetworkError) {
    const LimitCase& row = GetParam();
    if (testsupport::kUnderSanitizer && !row.light) {
        // Moving 64 MiB through the sanitizer's checked copies can outlast any bound on a busy
        // machine, and its quarantine keeps freed memory resident.
        GTEST_SKIP() << "the limit's worth of bytes: the normal build only";
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream";
    Sending sending{row.size, false, {}};
    switch (row.framing) {
    case Framing::UntilClose: break;
    case Framing::Declared: head += "\r\nContent-Length: " + std::to_string(row.size); break;
    case Framing::Chunked:
        head += "\r\nTransfer-Encoding: chunked";
        sending.chunked = true;
        break;
    case Framing::Gzip:
        sending.fixed = backendfixture::gzipOfRepeated('z', row.size);
        head += "\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(sending.fixed.size());
        break;
    }
    StreamServer server(head, sending);
    testing::internal::CaptureStderr();
    testsupport::resetPeakResidentSize();
    const std::size_t residentBefore = testsupport::statusBytes("VmRSS");
    const Outcome outcome = fetch(server.url());
    const std::size_t peak = testsupport::statusBytes("VmHWM");
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(server.waitUntilServed());

    if (row.arrives) {
        EXPECT_TRUE(outcome.response.received);
        ASSERT_TRUE(outcome.response.body.has_value());
        EXPECT_EQ(outcome.response.body->size(), row.size);
        if (row.framing == Framing::Gzip) {
            EXPECT_EQ(outcome.response.body->find_first_not_of('z'), std::string::npos);
        } else {
            EXPECT_TRUE(isPattern(*outcome.response.body)) << "the body is not the bytes that were sent";
        }
        EXPECT_EQ(printed, "");
    } else {
        EXPECT_FALSE(outcome.response.received);
        EXPECT_FALSE(outcome.response.body.has_value());
        EXPECT_EQ(outcome.response.statusCode, 0);
        EXPECT_NE(printed.find("passed 64 MiB"), std::string::npos) << printed;
        // Room for the test's own pieces, libcurl's buffers and the allocator's rounding.
        EXPECT_LT(peak - residentBefore, kLimit + 24 * 1024 * 1024)
            << "peak resident size grew by " << ((peak - residentBefore) >> 20) << " MiB";
    }
    if (row.clientStopsReading) {
        EXPECT_TRUE(server.clientLeftEarly()) << "the client read the whole body";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetUrlSessionLimit,
    ::testing::Values(LimitCase{"atTheLimitUntilClose", Framing::UntilClose, kLimit, true, false, false},
                      LimitCase{"pastTheLimitUntilClose", Framing::UntilClose, kLimit + 1, false, false, false},
                      LimitCase{"declaredAtTheLimit", Framing::Declared, kLimit, true, false, false},
                      // Refused on its header: the body is never read.
                      LimitCase{"declaredPastTheLimit", Framing::Declared, kLimit + 1, false, true, true},
                      // Chunks far past what anyone could want, for as long as the client reads.
                      LimitCase{"chunksWithoutEnd", Framing::Chunked, 4 * kLimit, false, true, false},
                      LimitCase{"gzipDecodedAtTheLimit", Framing::Gzip, kLimit, true, false, false},
                      LimitCase{"gzipDecodedPastTheLimit", Framing::Gzip, 2 * kLimit, false, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The worker thread is named, so its scheduler counters can be read from /proc.
std::vector<std::string> tasksNamed(const std::string& name) {
    std::vector<std::string> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == name) tasks.push_back(entry.path().filename().string());
    }
    return tasks;
}

// Every time the thread went to sleep or was put off the processor: each wake-up adds one.
long contextSwitches(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

char schedulingState(const std::string& task) {
    std::ifstream stat("/proc/self/task/" + task + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(NetUrlSessionIdle, WorkerSleepsUntilARequestComesAndThenAnswersIt) {
    Backend backend;
    backend.reply("/a", Reply{200, "first", "text/plain"});
    backend.reply("/b", Reply{200, "after the pause", "text/plain"});
    EXPECT_EQ(fetch(backend.url("/a")).response.body, std::optional<std::string>("first"));

    std::vector<std::string> workers;
    ASSERT_TRUE(MainQueue::runUntil(
        [&] {
            workers = tasksNamed("UrlSession");
            return workers.size() == 1 && schedulingState(workers[0]) == 'S';
        },
        10s))
        << workers.size() << " threads named UrlSession";
    const std::string worker = workers[0];

    // Nothing in flight: over two seconds the worker is never scheduled.
    const long before = contextSwitches(worker);
    ASSERT_GT(before, 0);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(contextSwitches(worker) - before, 0) << "wake-ups while idle";

    // get() alone wakes it: the request does not wait for some timer to run out (idle, the
    // worker's poll has no end), so the reply comes within a bounded wait.
    auto reply = std::make_shared<std::optional<std::string>>();
    UrlSession::shared().get(backend.url("/b"), [reply](const UrlResponse& response) {
        *reply = response.body.value_or("<no body>");
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return reply->has_value(); }, 10s)) << "the idle worker was not woken";
    EXPECT_EQ(*reply, std::optional<std::string>("after the pause"));
    EXPECT_GT(contextSwitches(worker), before);
}

TEST(NetUrlSessionIdle, RequestsFromManyThreadsWakeTheIdleWorkerEveryTime) {
    Backend backend;
    backend.reply("/n", Reply{200, "n", "text/plain"});
    constexpr int threads = 6;
    constexpr int each = 15;
    auto finished = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                UrlSession::shared().get(backend.url("/n"), [finished](const UrlResponse& response) {
                    if (response.body == std::optional<std::string>("n")) ++*finished;
                });
                // Some requests find the worker busy, others asleep.
                if ((i + t) % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
            }
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_TRUE(MainQueue::runUntil([&] { return *finished == threads * each; }, 60s)) << *finished;
}

}  // namespace
