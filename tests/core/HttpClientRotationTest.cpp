// Base-URL rotation and the login request: order, rebuilds, percent-encoded values that reach
// a real server unchanged, an empty list, and use from two threads while the list is rebuilt.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BackendFixture.h"
#include "core/HttpClient.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/SerialNumber.h"
#include "support/TestEnv.h"

using namespace std::chrono_literals;

namespace {

// Cuts at the first '?'. With an empty list, loginUrl starts with '?', so the base comes out as
// "".
std::string baseOf(const std::string& loginUrl) { return loginUrl.substr(0, loginUrl.find('?')); }

TEST(HttpClientRotation, WalksTheListAndWraps) {
    // Each loginUrl call takes the next base: four calls over three bases wrap back to a and leave
    // the index at 1.
    HttpClient::baseUrls.replace({"http://a.test/api/mac", "http://b.test/api/mac", "http://c.test/api/mac"});
    ASSERT_EQ(HttpClient::baseUrlIndex(), 0);
    std::vector<std::string> bases;
    for (int i = 0; i < 4; ++i) bases.push_back(baseOf(HttpClient::loginUrl("u", "p")));
    EXPECT_EQ(bases, (std::vector<std::string>{"http://a.test/api/mac", "http://b.test/api/mac",
                                               "http://c.test/api/mac", "http://a.test/api/mac"}));
    EXPECT_EQ(HttpClient::baseUrlIndex(), 1);
}

TEST(HttpClientRotation, PositionSurvivesARebuildAndRestartsWhenBeyondIt) {
    HttpClient::baseUrls.replace({"A", "B", "C"});
    // Two steps take A and B and leave the index at 2.
    HttpClient::nextBaseUrl();
    HttpClient::nextBaseUrl();
    ASSERT_EQ(HttpClient::baseUrlIndex(), 2);

    // Emptied and refilled the way start-up does it.
    HttpClient::baseUrls.removeAll();
    HttpClient::baseUrls.append("D");
    // Index 2 is beyond a one-entry list, so rotation restarts and gives D. One step from D wraps
    // back to it, which is why the index reads 0 and D comes again.
    EXPECT_EQ(HttpClient::nextBaseUrl(), "D");
    EXPECT_EQ(HttpClient::baseUrlIndex(), 0);
    EXPECT_EQ(HttpClient::nextBaseUrl(), "D");

    // A longer list keeps the position where it was.
    HttpClient::baseUrls.replace({"E", "F", "G"});
    EXPECT_EQ(HttpClient::nextBaseUrl(), "E");
    HttpClient::baseUrls.replace({"H", "I", "J"});
    EXPECT_EQ(HttpClient::nextBaseUrl(), "I");
}

TEST(HttpClientLoginUrl, HasThePiecesInOrder) {
    HttpClient::baseUrls.replace({"http://backend.test/api/mac"});
    // The serial goes into the URL percent-encoded. The version must not be empty, or the URL
    // would carry an empty version.
    const std::string serial = HttpClient::percentEncode(platform::serialNumber());
    const std::string version = platform::bundle::infoValue("CFBundleVersion");
    ASSERT_FALSE(version.empty());
    // The parameters go in the order username, password, device_id, version. alice and s3cret hold
    // only unreserved characters, so they pass unchanged.
    EXPECT_EQ(HttpClient::loginUrl("alice", "s3cret"), "http://backend.test/api/mac?username=alice&password=s3cret&device_id=" +
                                                           serial + "&version=" + version);
}

TEST(HttpClientLoginUrl, ValuesArePercentEncodedExceptUnreservedCharacters) {
    // Letters, digits and -._~ pass through. Every other byte becomes %XX with upper-case hex, '%'
    // itself becomes %25, and each byte of a multibyte character is encoded separately.
    EXPECT_EQ(HttpClient::percentEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(HttpClient::percentEncode("a b&c=d+e"), "a%20b%26c%3Dd%2Be");
    EXPECT_EQ(HttpClient::percentEncode("100%#?/"), "100%25%23%3F%2F");
    EXPECT_EQ(HttpClient::percentEncode("w\xc3\xb6rd"), "w%C3%B6rd");
    EXPECT_EQ(HttpClient::percentEncode(""), "");
}

TEST(HttpClientLoginUrl, AServerReadsBackExactlyTheFourValues) {
    testsupport::IsolatedEnv env;
    backendfixture::Backend backend;
    backend.reply("/api/mac", backendfixture::Reply(200, backendfixture::envelope(R"({"User":{"Status":"OK"}})")));
    HttpClient::baseUrls.replace({backend.url("/api/mac")});

    const std::string user = "a b&admin=1";
    // The password holds %, /, #, ?, &, =, + and a multibyte character, each of which must survive
    // encoding and the server's decoding.
    const std::string password = "p%ss/w\xc3\xb6rd#?&x=y+z";
    bool done = false;
    std::optional<std::string> error;
    HttpClient::getJson(HttpClient::loginUrl(user, password), [&](std::optional<platform::Json>, std::optional<std::string> e) {
        done = true;
        error = e;
    });
    ASSERT_TRUE(platform::MainQueue::runUntil([&] { return done; }, testsupport::kGenerousWait));
    EXPECT_FALSE(error.has_value());

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& params = requests[0].params;
    // Exactly four parameters and no "admin": the & and = inside the user name stayed within its
    // value.
    EXPECT_EQ(params.size(), 4u);
    ASSERT_EQ(params.count("username"), 1u);
    EXPECT_EQ(params.find("username")->second, user);
    EXPECT_EQ(params.find("password")->second, password);
    EXPECT_EQ(params.find("device_id")->second, platform::serialNumber());
    EXPECT_EQ(params.find("version")->second, platform::bundle::infoValue("CFBundleVersion"));
    EXPECT_EQ(params.count("admin"), 0u);
}

// An empty list still gives a URL with no base, starting "?username=u". getJson reports it as
// noResponse through the completion, and the index stays 0.
TEST(HttpClientLoginUrl, EmptyListFailsTheRequestNotTheProcess) {
    HttpClient::baseUrls.removeAll();
    const std::string url = HttpClient::loginUrl("u", "p");
    EXPECT_EQ(url.rfind("?username=u", 0), 0u);
    std::optional<std::string> error;
    int calls = 0;
    HttpClient::getJson(url, [&](std::optional<platform::Json> json, std::optional<std::string> e) {
        ++calls;
        EXPECT_FALSE(json.has_value());
        error = e;
    });
    ASSERT_TRUE(platform::MainQueue::runUntil([&] { return calls > 0; }, testsupport::kGenerousWait));
    EXPECT_EQ(error, std::optional<std::string>(HttpClient::noResponse));
    EXPECT_EQ(HttpClient::baseUrlIndex(), 0);
}

TEST(HttpClientBase64Helpers, PadThenDecode) {
    // Missing '=' padding is added before decoding, so "YQ" becomes "YQ==" and gives "a". The text
    // variant also requires the result to be UTF-8.
    EXPECT_EQ(HttpClient::base64DecodePaddedText("aHR0cDovL2I"), std::optional<std::string>("http://b"));
    EXPECT_EQ(HttpClient::base64DecodePaddedText("aHR0cDovL2I="), std::optional<std::string>("http://b"));
    EXPECT_EQ(HttpClient::base64DecodePaddedText("YQ"), std::optional<std::string>("a"));
    EXPECT_EQ(HttpClient::base64DecodePaddedText(""), std::optional<std::string>(""));
    EXPECT_EQ(HttpClient::base64DecodePadded("YWJjZ"), std::nullopt) << "5 characters pad to 8 and fail";
    // '*' is outside the base64 alphabet, so decoding gives nullopt.
    EXPECT_EQ(HttpClient::base64DecodePadded("a*bc"), std::nullopt);
    // "/w" decodes to the single byte 0xff, which the byte variant accepts and the text variant
    // rejects.
    EXPECT_EQ(HttpClient::base64DecodePadded("/w"), std::optional<std::string>("\xff"));
    EXPECT_EQ(HttpClient::base64DecodePaddedText("/w"), std::nullopt) << "not UTF-8";
}

// Two threads take login URLs while the main thread keeps rebuilding the list: every URL has a
// base of one of the lists (or none, in the moment the list is empty), and nothing tears.
TEST(HttpClientRotationConcurrency, TwoThreadsWhileTheListIsRebuilt) {
    const std::vector<std::string> first{"http://a.test/api/mac", "http://b.test/api/mac", "http://c.test/api/mac"};
    const std::vector<std::string> second{"http://d.test/api/mac"};
    HttpClient::baseUrls.replace(first);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> taken{0};
    // A base outside both lists counts as bad, and so does an index outside 0 to 2, the longest
    // list having three entries.
    auto worker = [&] {
        while (!stop) {
            const std::string base = baseOf(HttpClient::loginUrl("u", "p"));
            const bool known = base.empty() || base == first[0] || base == first[1] || base == first[2] || base == second[0];
            if (!known) ++bad;
            const long position = HttpClient::baseUrlIndex();
            if (position < 0 || position > 2) ++bad;
            ++taken;
        }
    };
    std::thread one(worker);
    std::thread two(worker);
    // Even rounds replace the list with the one-entry list. Odd rounds empty it and append the
    // three entries one by one, so workers can meet lists of zero to three entries.
    for (int round = 0; round < 2000; ++round) {
        if (round % 2 == 0) {
            HttpClient::baseUrls.replace(second);
        } else {
            HttpClient::baseUrls.removeAll();
            for (const auto& url : first) HttpClient::baseUrls.append(url);
        }
        (void)HttpClient::baseUrls.entries();
    }
    while (taken < 2000) std::this_thread::yield();
    // Workers stop only once together they have taken 2000 URLs, so a slow thread start still
    // leaves calls that were checked.
    stop = true;
    one.join();
    two.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
