// Backend replies through a real HTTP server on loopback that builds real encrypted envelopes:
// every failure row gives its error text and leaves the stored reply; accepted ones replace it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

#include "BackendFixture.h"
#include "core/HttpClient.h"
#include "core/StaticContext.h"
#include "platform/Dispatch.h"
#include "platform/UrlSession.h"
#include "support/JsonValues.h"
#include "support/TestEnv.h"

using backendfixture::Backend;
using backendfixture::Reply;
using platform::Json;
using platform::MainQueue;
using namespace std::chrono_literals;

namespace {

// Collects what one completion saw. It is held by shared_ptr so the callback's copy keeps it alive
// however long the client keeps the callback.
template <typename Value>
struct Outcome {
    // calls lets await catch a completion that came twice. onMainThread is ANDed on every call, so
    // a single call off the main thread leaves it false.
    int calls = 0;
    bool onMainThread = true;
    std::optional<Value> value;
    std::optional<std::string> error;
};

// Runs the main queue until the completion came, then a little longer to catch a second call.
template <typename Value>
void await(const std::shared_ptr<Outcome<Value>>& outcome) {
    // A count above zero here means the completion ran synchronously inside getJson or getText.
    EXPECT_EQ(outcome->calls, 0) << "completed inside the call";
    // runUntil turns the main queue, so a completion posted there can run; it returns false if the
    // wait runs out first.
    EXPECT_TRUE(MainQueue::runUntil([&] { return outcome->calls > 0; }, testsupport::kGenerousWait));
    // The always-false predicate runs the queue for the full 30 ms, giving a duplicate call time
    // to land before calls is checked as exactly 1.
    MainQueue::runUntil([] { return false; }, 30ms);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMainThread);
}

Outcome<Json> getJson(const std::string& url) {
    auto outcome = std::make_shared<Outcome<Json>>();
    // The lambda captures the shared_ptr by value, so outcome outlives this frame if the client
    // still holds the callback.
    HttpClient::getJson(url, [outcome](std::optional<Json> json, std::optional<std::string> error) {
        ++outcome->calls;
        outcome->onMainThread = outcome->onMainThread && MainQueue::isMainThread();
        outcome->value = std::move(json);
        outcome->error = std::move(error);
    });
    await(outcome);
    // Returns a copy, after await has checked that the completion came once and on the main
    // thread.
    return *outcome;
}

Outcome<std::string> getText(const std::string& url) {
    auto outcome = std::make_shared<Outcome<std::string>>();
    HttpClient::getText(url, [outcome](std::optional<std::string> text, std::optional<std::string> error) {
        ++outcome->calls;
        outcome->onMainThread = outcome->onMainThread && MainQueue::isMainThread();
        outcome->value = std::move(text);
        outcome->error = std::move(error);
    });
    await(outcome);
    return *outcome;
}

// A port with no listener, so connecting fails and the client reports noResponse.
std::string closedUrl() { return "http://127.0.0.1:" + std::to_string(backendfixture::closedPort()) + "/api/mac"; }

const char* const kValid = R"({"User":{"Status":"OK"},"Settings":{"MacTitle":"Gr\u00fc\u00dfe"},"Services":[]})";

// A valid reply with a member nested so that the whole text is depth levels deep, followed by
// another member.
std::string nestedReply(std::size_t depth) {
    // depth - 1 brackets inside the outer object give depth levels. nestedReply(3) is
    // {"User":{"Status":"OK"},"a":[[]],"b":0}, and the trailing "b" checks that reading goes on
    // after the nesting.
    return R"({"User":{"Status":"OK"},"a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           R"(,"b":0})";
}

// One row: prepares the backend and gives the URL to fetch; the error, or nullptr when accepted.
struct ReplyCase {
    const char* name;
    // Runs when the row runs, registers replies on that row's backend and returns the URL to
    // fetch, so URLs can use the backend's actual port.
    std::function<std::string(Backend&)> setUp;
    // One of HttpClient's error texts, compared by value.
    const char* error;
};
void PrintTo(const ReplyCase& row, std::ostream* out) { *out << row.name; }

// Answers "/api/mac" with the given reply, and the row fetches it with a query attached, as a
// login URL has.
std::function<std::string(Backend&)> serve(Reply reply) {
    return [reply](Backend& backend) {
        backend.reply("/api/mac", reply);
        return backend.url("/api/mac?username=u&password=p");
    };
}
std::function<std::string(Backend&)> serveBody(std::string body) { return serve(Reply(200, std::move(body))); }
// Wraps the plaintext in the fixture's encrypted envelope, so these rows pass the transport and
// cryptography steps and reach the JSON checks.
std::function<std::string(Backend&)> servePlaintext(std::string plaintext) {
    return [plaintext](Backend& backend) { return serveBody(backendfixture::envelope(plaintext))(backend); };
}

// A reply padded to that many values, made when the row runs. Megabytes: sent as they are, since
// the server would spend seconds compressing text.
std::function<std::string(Backend&)> serveValues(std::size_t values) {
    return [values](Backend& backend) {
        // Built inside the lambda, so the large padded text is made only when its row runs, not
        // when the table is instantiated.
        const std::string body = backendfixture::envelope(testsupport::paddedReply(values));
        return serve(Reply(200, body, "application/octet-stream"))(backend);
    };
}

class HttpClientReply : public ::testing::TestWithParam<ReplyCase> {
protected:
    // Members are built in declaration order and destroyed in reverse, so backend is destroyed
    // before env.
    testsupport::IsolatedEnv env;
    Backend backend;
};

TEST_P(HttpClientReply, GivesItsErrorOrIsAcceptedAndStored) {
    // A distinct stored reply, so a failed row that overwrote or cleared apiResponse shows up as a
    // mismatch.
    const Json previous = *Json::parse(R"({"User":{"Status":"previous"}})");
    StaticContext::apiResponse = previous;

    const auto outcome = getJson(GetParam().setUp(backend));
    if (GetParam().error) {
        EXPECT_EQ(outcome.error, std::optional<std::string>(GetParam().error));
        EXPECT_FALSE(outcome.value.has_value());
        ASSERT_TRUE(StaticContext::apiResponse.has_value());
        EXPECT_EQ(*StaticContext::apiResponse, previous) << "a rejected reply must leave the stored one";
    } else {
        EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;
        ASSERT_TRUE(outcome.value.has_value());
        ASSERT_TRUE(StaticContext::apiResponse.has_value());
        EXPECT_EQ(*StaticContext::apiResponse, *outcome.value);
        // An accepted reply must also replace the stored one, not only be handed to the
        // completion.
        EXPECT_FALSE(*StaticContext::apiResponse == previous);
        // Status may be any text, including "" and "expired". A number, object, null or missing
        // Status is a rejected row below.
        EXPECT_TRUE((*outcome.value)["User"]["Status"].optionalText().has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, HttpClientReply,
    ::testing::Values(
        ReplyCase{"closedPort", [](Backend&) { return closedUrl(); }, HttpClient::noResponse},
        // Past what one request may hold once decoded: dropped as a network failure is.
        ReplyCase{"bodyPastTheLimit",
                  [](Backend& b) {
                      // One byte past maxBodyBytes once decompressed, while the gzip itself is
                      // small, so the limit applies to decoded size.
                      const std::string gzip = backendfixture::gzipOfRepeated('A', platform::UrlSession::maxBodyBytes + 1);
                      return serve(Reply(200, gzip, "application/octet-stream", {{"Content-Encoding", "gzip"}}))(b);
                  },
                  HttpClient::noResponse},
        // Small in bytes, but past the values a reply may hold once read: dropped the same way.
        ReplyCase{"valuesPastTheCap", serveValues(Json::maxValues + 1), HttpClient::noResponse},
        ReplyCase{"valuesAtTheCap", serveValues(Json::maxValues), nullptr},
        ReplyCase{"textThatIsNoUrl", [](Backend&) { return std::string("no url at all"); }, HttpClient::noResponse},
        ReplyCase{"status204", serve(Reply(204, "", "")), HttpClient::invalidStatus},
        ReplyCase{"status302WithoutLocation", serve(Reply(302, "", "")), HttpClient::invalidStatus},
        ReplyCase{"status302ToNowhere", [](Backend& b) { return serve(Reply(302, "", "", {{"Location", closedUrl()}}))(b); },
                  HttpClient::noResponse},
        ReplyCase{"status500WithValidEnvelope", serve(Reply(500, backendfixture::envelope(kValid))), HttpClient::invalidStatus},
        ReplyCase{"status201WithValidEnvelope", serve(Reply(201, backendfixture::envelope(kValid))), HttpClient::invalidStatus},
        ReplyCase{"emptyBody", serveBody(""), HttpClient::invalidBody},
        ReplyCase{"trailingLineFeed", serveBody(backendfixture::envelope(kValid) + "\n"), HttpClient::invalidBody},
        ReplyCase{"spaceInside", serveBody(" " + backendfixture::envelope(kValid)), HttpClient::invalidBody},
        ReplyCase{"notBase64", serveBody("<html>maintenance</html>"), HttpClient::invalidBody},
        ReplyCase{"envelope31Bytes", serveBody(backendfixture::base64Encode(backendfixture::randomBytes(31))),
                  HttpClient::invalidCryptography},
        ReplyCase{"envelope32Bytes", serveBody(backendfixture::base64Encode(backendfixture::randomBytes(32))),
                  HttpClient::invalidCryptography},
        ReplyCase{"ciphertextNotWholeBlocks", serveBody(backendfixture::base64Encode(backendfixture::randomBytes(49))),
                  HttpClient::invalidCryptography},
        ReplyCase{"badPadding", serveBody(backendfixture::badPaddingEnvelope()), HttpClient::invalidCryptography},
        ReplyCase{"wrongKey", serveBody(backendfixture::wrongKeyEnvelope(kValid)), HttpClient::invalidCryptography},
        ReplyCase{"plaintextNotUtf8", servePlaintext("{\"User\":{\"Status\":\"OK\xff\"}}"), HttpClient::invalidApiResponse},
        ReplyCase{"plaintextNotJson", servePlaintext("hello"), HttpClient::invalidApiResponse},
        ReplyCase{"rootIsNumber", servePlaintext("42"), HttpClient::invalidApiResponse},
        ReplyCase{"rootIsArray", servePlaintext(R"([{"User":{"Status":"OK"}}])"), HttpClient::invalidApiResponse},
        ReplyCase{"userMissing", servePlaintext(R"({"Services":[]})"), HttpClient::invalidApiResponse},
        ReplyCase{"statusMissing", servePlaintext(R"({"User":{}})"), HttpClient::invalidApiResponse},
        ReplyCase{"statusNumber", servePlaintext(R"({"User":{"Status":1}})"), HttpClient::invalidApiResponse},
        ReplyCase{"statusObject", servePlaintext(R"({"User":{"Status":{"text":"OK"}}})"), HttpClient::invalidApiResponse},
        ReplyCase{"statusNull", servePlaintext(R"({"User":{"Status":null}})"), HttpClient::invalidApiResponse},
        ReplyCase{"nestedFiftyThousandDeep", servePlaintext(nestedReply(50000)), HttpClient::invalidApiResponse},
        ReplyCase{"nestedBeyondTheLimit", servePlaintext(nestedReply(Json::maxDepth + 1)), HttpClient::invalidApiResponse},
        ReplyCase{"nestedAtTheLimit", servePlaintext(nestedReply(Json::maxDepth)), nullptr},
        ReplyCase{"statusExpired", servePlaintext(R"({"User":{"Status":"expired"}})"), nullptr},
        ReplyCase{"statusEmptyText", servePlaintext(R"({"User":{"Status":""}})"), nullptr},
        ReplyCase{"validWithNonAscii", servePlaintext(kValid), nullptr},
        ReplyCase{"redirectedToValid",
                  [](Backend& b) {
                      // The 301 carries a relative Location, which is followed to /real on the
                      // same backend, and that reply is accepted.
                      b.reply("/real", Reply(200, backendfixture::envelope(kValid)));
                      b.reply("/api/mac", Reply(301, "", "", {{"Location", "/real"}}));
                      return b.url("/api/mac");
                  },
                  nullptr}));

TEST(HttpClientReplyContent, AcceptedReplyIsTheDecryptedDocument) {
    testsupport::IsolatedEnv env;
    Backend backend;
    // No query here: the reply is matched by path alone.
    backend.reply("/api/mac", Reply(200, backendfixture::envelope(kValid)));
    const auto outcome = getJson(backend.url("/api/mac"));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_EQ(*outcome.value, *Json::parse(kValid));
    EXPECT_EQ((*outcome.value)["Settings"]["MacTitle"].text(), "Gr\xc3\xbc\xc3\x9f" "e");
}

TEST(HttpClientReplyContent, EachReplyUsesItsOwnKeyAndTheLaterOneWins) {
    testsupport::IsolatedEnv env;
    Backend backend;
    std::atomic<int> served = 0;  // each request is answered on a thread of the backend's own
    backend.handle("/api/mac", [&served](const backendfixture::SeenRequest&) {
        const int count = ++served;
        // Each request gets a freshly built envelope whose status names its count, so the stored
        // status shows which reply was handled last.
        return Reply(200, backendfixture::envelope(R"({"User":{"Status":"reply )" + std::to_string(count) + "\"}}"));
    });
    // getJson returns only after await saw the completion, so the stored reply is read after
    // handling finished.
    getJson(backend.url("/api/mac"));
    EXPECT_EQ((*StaticContext::apiResponse)["User"]["Status"].text(), "reply 1");
    getJson(backend.url("/api/mac"));
    EXPECT_EQ((*StaticContext::apiResponse)["User"]["Status"].text(), "reply 2");
}

// The reply is read on the reader queue: while that queue is busy, the main queue goes on turning
// and the completion waits; it then runs on the main thread.
TEST(HttpClientReplyContent, ReadOffTheMainThreadAndCompletedOnIt) {
    testsupport::IsolatedEnv env;
    Backend backend;
    backend.reply("/api/mac", Reply(200, backendfixture::envelope(kValid)));
    std::promise<void> release;
    // A task waiting on release occupies the reader queue, so the reply cannot be read there until
    // set_value is called.
    HttpClient::replyReader().async([busy = release.get_future().share()] { busy.wait(); });

    auto outcome = std::make_shared<Outcome<Json>>();
    HttpClient::getJson(backend.url("/api/mac"), [outcome](std::optional<Json> json, std::optional<std::string>) {
        ++outcome->calls;
        outcome->onMainThread = outcome->onMainThread && MainQueue::isMainThread();
        outcome->value = std::move(json);
    });
    // Waits until the backend saw the request, so the following pause measures the response
    // arriving, not the connection.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !backend.requests().empty(); }, testsupport::kGenerousWait));
    MainQueue::runUntil([] { return false; }, 300ms);  // time for the response to reach the main queue
    // With the reader queue blocked, a completion by now would mean the reply was read somewhere
    // else.
    EXPECT_EQ(outcome->calls, 0) << "read on the main thread";
    // Releasing the reader lets the queued reading run; await then expects exactly one call on the
    // main thread.
    release.set_value();
    await(outcome);
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(*outcome->value, *Json::parse(kValid));
}

// A catalogue of 100,000 countries is read whole, its countries in the order of the text.
TEST(HttpClientReplyContent, AReplyOfAHundredThousandCountriesIsReadInOrder) {
    testsupport::IsolatedEnv env;
    Backend backend;
    // Member i is named (i * 7919) % 100000. i = 0 gives "0", i = 1 gives "7919", and i = 13 gives
    // 102947 % 100000 = 2947, each with server "s" followed by i.
    constexpr int kCountries = 100000;
    std::string countries;
    for (int i = 0; i < kCountries; ++i) {
        // Names out of any sorted order, so a reader that sorts members shows.
        countries += (i ? ",\"" : "\"") + std::to_string((i * 7919) % kCountries) + "\":[{\"ServerName\":\"s" +
                     std::to_string(i) + "\"}]";
    }
    // Sent as it is: compressing 7 MB would take the server longer than everything else here.
    backend.reply("/api/mac", Reply(200,
                                    backendfixture::envelope(R"({"User":{"Status":"OK"},"Services":[{"name":"S",)"
                                                             R"("countries":{)" + countries + "}}]}"),
                                    "application/octet-stream"));
    const auto outcome = getJson(backend.url("/api/mac"));
    ASSERT_TRUE(outcome.value.has_value());
    // map() keeps members as pairs in text order, so index i must hold name (i * 7919) %
    // kCountries and server s followed by i.
    const auto members = (*outcome.value)["Services"].list().at(0)["countries"].map();
    ASSERT_EQ(members.size(), static_cast<std::size_t>(kCountries));
    for (int i = 0; i < kCountries; ++i) {
        const auto& [name, servers] = members[static_cast<std::size_t>(i)];
        ASSERT_EQ(name, std::to_string((i * 7919) % kCountries)) << i;
        ASSERT_EQ(servers.list().at(0)["ServerName"].text(), "s" + std::to_string(i)) << i;
    }
}

// A hand-built response goes straight to handleEncryptedResponse with no completion at all.
TEST(HttpClientReplyContent, StoredAlsoWithoutCompletion) {
    platform::UrlResponse response;
    response.received = true;
    response.statusCode = 200;
    response.body = backendfixture::envelope(R"({"User":{"Status":"firstuse"}})");
    // With a nullptr completion, the accepted reply must still be stored.
    HttpClient::handleEncryptedResponse(response, nullptr);
    ASSERT_TRUE(StaticContext::apiResponse.has_value());
    EXPECT_EQ((*StaticContext::apiResponse)["User"]["Status"].text(), "firstuse");

    // Only the status changes, and the body is still a valid envelope, so the 500 alone makes it
    // fail and the stored reply stays.
    response.statusCode = 500;  // and a failure without completion is quiet
    HttpClient::handleEncryptedResponse(response, nullptr);
    EXPECT_EQ((*StaticContext::apiResponse)["User"]["Status"].text(), "firstuse");
}

// --- text replies (the OpenVPN profile)

struct TextCase {
    const char* name;
    Reply reply;
    std::optional<std::string> text;  // UTF-8
    // nullptr in rows where text is expected.
    const char* error;
};
void PrintTo(const TextCase& row, std::ostream* out) { *out << row.name; }

class HttpClientText : public ::testing::TestWithParam<TextCase> {};

// The body is decoded by the charset that Content-Type declares, falling back to Latin-1 when none
// is given.
TEST_P(HttpClientText, DecodesByDeclaredCharsetAndStoresNothing) {
    testsupport::IsolatedEnv env;
    Backend backend;
    backend.reply("/profile.ovpn", GetParam().reply);
    const auto outcome = getText(backend.url("/profile.ovpn"));
    EXPECT_EQ(outcome.value, GetParam().text);
    EXPECT_EQ(outcome.error, GetParam().error ? std::optional<std::string>(GetParam().error) : std::nullopt);
    // Text replies are never stored as the API reply.
    EXPECT_FALSE(StaticContext::apiResponse.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, HttpClientText,
    ::testing::Values(
        TextCase{"noneDeclaredIsLatin1", Reply(200, "remote caf\xe9 1194\n", "text/plain"),
                 std::string("remote caf\xc3\xa9 1194\n"), nullptr},
        TextCase{"noContentTypeIsLatin1", Reply(200, "\xfc", ""), std::string("\xc3\xbc"), nullptr},
        TextCase{"utf8", Reply(200, "client\n# \xe2\x82\xac\n", "text/plain; charset=utf-8"),
                 std::string("client\n# \xe2\x82\xac\n"), nullptr},
        TextCase{"koi8r", Reply(200, "\xf0\xd2\xc9\xd7\xc5\xd4", "text/plain; charset=koi8-r"),
                 std::string("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"), nullptr},
        TextCase{"undecodableUtf8", Reply(200, "bad \xff", "text/plain; charset=utf-8"), std::nullopt,
                 HttpClient::invalidBody},
        TextCase{"unknownCharset", Reply(200, "abc", "text/plain; charset=x-unknown"), std::nullopt,
                 HttpClient::invalidBody},
        TextCase{"emptyBody", Reply(200, "", "text/plain"), std::nullopt, HttpClient::invalidBody},
        TextCase{"notFound", Reply(404, "missing", "text/plain"), std::nullopt, HttpClient::invalidStatus}));

TEST(HttpClientTextNoResponse, ClosedPort) {
    // Text fetches report a refused connection as noResponse, just as JSON fetches do.
    const auto outcome = getText(closedUrl());
    EXPECT_EQ(outcome.error, std::optional<std::string>(HttpClient::noResponse));
    EXPECT_FALSE(outcome.value.has_value());
}

// --- links

TEST(HttpClientOpenUrl, PrintsOnlyWhenTheBrowserWasStarted) {
    testsupport::IsolatedEnv env;
    testsupport::ScratchDir tools;
    testsupport::writeScript(tools.file("xdg-open"), "echo \"$1\" > " + tools.file("opened") + "\n");
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", tools.path());
    // Root opens links as the desktop user (as under sudo), who may run the tool and write.
    testsupport::setEnv("SUDO_UID", "65534");
    // Created beforehand and writable by all, so the script's redirect can write into it.
    testsupport::writeFile(tools.file("opened"), "", 0666);
    // Mode 0711 lets other users pass through these folders to reach the tool without listing
    // them.
    for (const std::string& folder : {env.root(), env.tmpDir()}) ::chmod(folder.c_str(), 0711);
    ::chmod(tools.path().c_str(), 0755);

    testing::internal::CaptureStdout();
    // A file URL and a text that is no URL both print nothing.
    HttpClient::openUrl("file:///etc/passwd");
    HttpClient::openUrl("not a url");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    HttpClient::openUrl("https://example.org/shop");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "default browser was successfully opened\n");
    // Polls the file while the main queue turns until the script has written the URL it received
    // as $1.
    EXPECT_TRUE(MainQueue::runUntil([&] { return testsupport::readFile(tools.file("opened")) == "https://example.org/shop\n"; }, testsupport::kGenerousWait));
}

}  // namespace
