// The URL session against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    // A reply takes 3 s: the calls return long before one of them, and all end well before
    // three in a row, however busy the machine.
    backend.reply("/slow", Reply{200, "done", "text/plain", {}, 3000ms});
    constexpr int count = 4;
    auto finished = std::make_shared<int>(0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        UrlSession::shared().get(backend.url("/slow"), [finished](const UrlResponse& response) {
            EXPECT_EQ(response.body, std::optional<std::string>("done"));
            ++*finished;
        });
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
    ASSERT_TRUE(MainQueue::runUntil([&] { return *finished == count; }, testsupport::kGenerousWait));
    // One after another they would need count * 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9000ms);
}

}  // namespace
