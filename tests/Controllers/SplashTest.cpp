// The splash page against the loopback world: the root check through a fake whoami, the
// relaunch path, discovery through a scripted DNS responder and a real dnsmasq (its wait off the
// main loop), and the stored-credential check against the backend fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "AppWorld.h"
#include "PageLifetime.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SplashScreenViewController.h"
#include "core/HttpClient.h"
#include "core/NotificationKeys.h"
#include "core/Pages.h"
#include "core/SharedPreferences.h"
#include "drivers/ProcessHelperExecutor.h"
#include "platform/Dispatch.h"
#include "platform/DnsClient.h"
#include "platform/NotificationCenter.h"
#include "ui/Storyboard.h"
#include "uisupport/UiDriving.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using namespace std::chrono_literals;
namespace dns = platform::dns;

namespace {

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::app();
        MainStoryboard::registerScenes();
        pageObserver = platform::defaultCenter().addObserver(NotificationKeys::ChangePage, [this](const platform::Notification& n) {
            requested.push_back(std::any_cast<Pages>(n.userInfo.at(NotificationKeys::PageName)));
        });
    }

    // The TXT answer listing the backend, as the provider publishes it.
    void serveBackendOverDns() {
        dnsServer = std::make_unique<apptest::ScriptedDns>([this](const std::string& query) {
            return apptest::replyTo(query, {apptest::record(dns::TXT, apptest::txtData({"mchost=" + apptest::txtValue(world.loginUrl())}))});
        });
        world.useResolver(dnsServer->port());
    }

    // Two base URLs: the first answers nothing, the second is the backend.
    void serveDeadThenLiveBackendOverDns() {
        const std::string dead = "http://127.0.0.1:" + std::to_string(backendfixture::closedPort()) + "/api/mac";
        dnsServer = std::make_unique<apptest::ScriptedDns>([this, dead](const std::string& query) {
            return apptest::replyTo(query, {apptest::record(dns::TXT, apptest::txtData({"mchost=" + apptest::txtValue(dead), "mchost2=" + apptest::txtValue(world.loginUrl())}))});
        });
        world.useResolver(dnsServer->port());
    }

    // Loads a splash page: its start-up begins inside.
    std::shared_ptr<SplashScreenViewController> load() {
        auto page = ui::Storyboard(MainStoryboard::name).instantiate<SplashScreenViewController>("SplashScreen");
        page->view();
        return page;
    }

    // Runs the main loop until discovery has ended and the login request reached the backend.
    bool untilLoginsSent(std::size_t count = 1) {
        return apptest::runUntil([&] { return world.backend.requests().size() >= count; });
    }

    apptest::World world;
    std::unique_ptr<apptest::ScriptedDns> dnsServer;
    std::vector<Pages> requested;
    platform::NotificationCenter::Registration pageObserver;
};

// ---- root check

struct WhoamiCase {
    const char* name;
    const char* output;
    bool fails;
    bool root;
};
void PrintTo(const WhoamiCase& c, std::ostream* os) { *os << c.name; }

class RootCheck : public SplashTest, public testing::WithParamInterface<WhoamiCase> {};

TEST_P(RootCheck, RootDiscoversAndSignsInOthersAskForPrivilegesOnALaterTurn) {
    const auto& c = GetParam();
    if (c.fails) {
        testsupport::writeScript(world.tools.file("whoami"), "echo root; exit 1\n");
    } else {
        world.setWhoami(c.output);
    }
    serveBackendOverDns();
    int prompts = 0;
    ProcessHelper::Executor::setPasswordPrompt([&prompts](const std::string&, const std::string&, const std::string&) {
        ++prompts;
        return std::string();
    });
    testsupport::writeFile(ProcessHelper::Executor::scriptPath(), "#!/bin/bash\n", 0700);
    uitest::AlertRecorder alerts;

    auto page = load();
    if (c.root) {
        // Discovery goes on while the loop runs; it ends on a later turn, with the login
        // request, and the script goes after it.
        EXPECT_TRUE(HttpClient::baseUrls.entries().empty());
        EXPECT_TRUE(std::filesystem::exists(ProcessHelper::Executor::scriptPath()));
        ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty(); }));
        EXPECT_EQ(dnsServer->queries(), 1u);
        EXPECT_THAT(HttpClient::baseUrls.entries(), ElementsAre(world.loginUrl()));
        EXPECT_FALSE(std::filesystem::exists(ProcessHelper::Executor::scriptPath()));
        EXPECT_EQ(world.logins().size(), 1u);
        EXPECT_THAT(requested, ElementsAre(Pages::Login));
        EXPECT_EQ(alerts.count(), 0u);
        EXPECT_EQ(prompts, 0);
        return;
    }
    // No discovery and no prompt: the answer was not root.
    EXPECT_EQ(dnsServer->queries(), 0u);
    EXPECT_EQ(prompts, 0);
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 1; }));
    // The script present from an earlier run is tested; the fake sudo is not there, so it fails.
    EXPECT_EQ(alerts.last().message, "Invalid Credentials");
    EXPECT_EQ(alerts.last().informative, "Password required for VPN Connection");
    EXPECT_EQ(alerts.last().style, ui::AlertStyle::Critical);
    EXPECT_THAT(alerts.last().buttons, ElementsAre("OK"));
    EXPECT_FALSE(std::filesystem::exists(ProcessHelper::Executor::scriptPath()));
    EXPECT_TRUE(ui::Application::shared()->isTerminating());
    EXPECT_TRUE(world.backend.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RootCheck,
                         testing::Values(WhoamiCase{"root", "root\n", false, true},
                                         WhoamiCase{"rootInCapitals", "ROOT\n", false, true},
                                         WhoamiCase{"rootWithoutLineFeed", "root", false, false},
                                         WhoamiCase{"otherUser", "alice\n", false, false},
                                         WhoamiCase{"rootTwoLineFeeds", "root\n\n", false, false},
                                         WhoamiCase{"failingWhoami", "", true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// whoami is waited for on a thread of its own: the page loads and the main loop goes on while it
// has not answered; discovery follows its answer.
TEST_F(SplashTest, NeitherTheLoadNorTheMainLoopWaitsForWhoami) {
    const std::string gate = world.tools.file("whoami-gate");
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    testsupport::writeScript(world.tools.file("whoami"), "read answer < '" + gate + "'\nprintf '%s\\n' \"$answer\"\n");
    serveBackendOverDns();

    auto page = load();
    bool turned = false;
    platform::MainQueue::async([&] { turned = true; });
    ASSERT_TRUE(apptest::runUntil([&] { return turned; }));
    EXPECT_EQ(dnsServer->queries(), 0u);
    EXPECT_TRUE(requested.empty());

    int fd = -1;
    ASSERT_TRUE(apptest::runUntil([&] { return (fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    ASSERT_EQ(::write(fd, "root\n", 5), 5);
    ::close(fd);
    ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty(); }));
    EXPECT_EQ(dnsServer->queries(), 1u);
    EXPECT_THAT(requested, ElementsAre(Pages::Login));
}

// A refused password prompt: the same alert, then the application ends.
TEST_F(SplashTest, CancelledPasswordPromptShowsTheAlertAndTerminates) {
    world.setWhoami("alice\n");
    std::vector<std::string> prompts;
    ProcessHelper::Executor::setPasswordPrompt([&](const std::string& title, const std::string& message, const std::string&) {
        prompts.push_back(title + "|" + message);
        return std::string();
    });
    uitest::AlertRecorder alerts;
    load();
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 1; }));
    EXPECT_THAT(prompts, ElementsAre("Password Required|Please enter your password"));
    EXPECT_EQ(alerts.last().message, "Invalid Credentials");
    EXPECT_TRUE(ui::Application::shared()->isTerminating());
}

// ---- discovery

struct TxtCase {
    const char* name;
    // Answer records; "@" in a TXT string stands for the Base64 (without padding) of the backend URL.
    std::vector<std::pair<unsigned, std::vector<std::string>>> answers;
    const char* printed;
    std::vector<std::string> urls;  // "@" is the backend URL; empty: the default endpoint alone
    unsigned flags = 0x8180;
};
void PrintTo(const TxtCase& c, std::ostream* os) { *os << c.name; }

class Discovery : public SplashTest, public testing::WithParamInterface<TxtCase> {};

std::string b64(const std::string& text) { return apptest::txtValue(text); }

TEST_P(Discovery, TxtRulesGiveTheBaseUrls) {
    const auto& c = GetParam();
    const std::string backendUrl = world.loginUrl();
    const auto expand = [&](std::string text) {
        if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, b64(backendUrl));
        return text;
    };
    apptest::ScriptedDns server([&](const std::string& query) {
        std::vector<std::string> records;
        for (const auto& [type, strings] : c.answers) {
            if (type == dns::TXT) {
                std::vector<std::string> expanded;
                for (const auto& s : strings) expanded.push_back(expand(s));
                records.push_back(apptest::record(type, apptest::txtData(expanded)));
            } else {
                records.push_back(apptest::record(type, type == dns::A ? std::string("\x7f\0\0\x01", 4) : std::string(16, '\x01')));
            }
        }
        std::string reply = apptest::replyTo(query, records);
        reply[2] = static_cast<char>(c.flags >> 8);
        reply[3] = static_cast<char>(c.flags & 0xFF);
        return reply;
    });
    world.useResolver(server.port());
    uitest::AlertRecorder alerts;
    testing::internal::CaptureStdout();
    load();
    // The kinds are printed when discovery ends, before the login request goes to the first
    // base URL.
    const bool sent = untilLoginsSent();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(sent);
    std::vector<std::string> expected;
    for (const auto& url : c.urls) expected.push_back(url == "@" ? backendUrl : url);
    if (expected.empty()) expected.push_back(backendUrl);  // the default endpoint points there too
    EXPECT_EQ(HttpClient::baseUrls.entries(), expected);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(alerts.count(), 0u);
}

const std::string kOther = "http://127.0.0.1:9/other";

INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    testing::Values(
        TxtCase{"kindsArePrintedInAnswerOrder",
                {{dns::A, {}}, {dns::TXT, {"mchost=@"}}, {dns::AAAA, {}}, {dns::MX, {}}, {dns::SRV, {}}, {99, {}},
                 {dns::TXT, {"mchost1=" + b64(kOther)}}},
                "a\naaaa\nmx\nsrv\nother\n",
                {"@", kOther}},
        TxtCase{"keysAreCaseSensitivePrefixes",
                {{dns::TXT, {"MCHOST=" + b64(kOther), "mchost=@", "xmchost=" + b64(kOther), "mchostZ=" + b64(kOther)}}},
                "",
                {"@", kOther}},
        TxtCase{"paddingIsRestored",
                {{dns::TXT, {"mchost=@", "mchost2=" + b64(kOther + "/b"), "mchost3=" + b64(kOther + "/bc")}}}, "",
                {"@", kOther + "/b", kOther + "/bc"}},
        TxtCase{"fiveCharactersFail", {{dns::TXT, {"mchost=aHR0c"}}}, "", {}},
        TxtCase{"notBase64OrNotUtf8AreSkipped",
                {{dns::TXT, {"mchost=aHR0*A", "mchost2=" + b64("\xff\xfe\xfd"), "mchost3=@"}}}, "", {"@"}},
        TxtCase{"duplicatesStay", {{dns::TXT, {"mchost=@"}}, {dns::TXT, {"mchost=@"}}}, "", {"@", "@"}},
        TxtCase{"noMchostFallsBack", {{dns::TXT, {"other=@"}}, {dns::A, {}}}, "a\n", {}},
        TxtCase{"serverFailureFallsBack", {{dns::TXT, {"mchost=" + b64(kOther)}}}, "", {}, 0x8182}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SplashTest, DnsmasqListsTheBackend) {
    apptest::Dnsmasq server({"panel.zephyrmont.test,mchost=" + apptest::txtValue(world.loginUrl()) + ",note=x"});
    ASSERT_TRUE(server.ready());
    world.useResolver(server.port());
    testsupport::setEnv("ZEPHYRMONT_DEFAULT_ENDPOINT", "http://127.0.0.1:9/fallback");
    world.replyStatus("ok");
    load();
    ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty(); }));
    EXPECT_THAT(HttpClient::baseUrls.entries(), ElementsAre(world.loginUrl()));
    EXPECT_THAT(requested, ElementsAre(Pages::Main));
}

// A resolver that holds its answer until the test lets it go, as a slow network does.
struct LateAnswerCase {
    const char* name;
    bool terminateFirst;
};
void PrintTo(const LateAnswerCase& c, std::ostream* os) { *os << c.name; }

class LateAnswer : public SplashTest, public testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswer, TheLoopRunsWhileTheResolverWaitsAndAnAnswerAfterTerminateDoesNothing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    apptest::ScriptedDns server([&](const std::string& query) {
        released.wait();
        return apptest::replyTo(query, {apptest::record(dns::A, std::string("\x7f\0\0\x01", 4)),
                                        apptest::record(dns::TXT, apptest::txtData({"mchost=" + b64(world.loginUrl())}))});
    });
    // Let go before the responder is joined, whatever happens below.
    std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(&release, [&](void*) {
        if (released.wait_for(0s) != std::future_status::ready) release.set_value();
    });
    world.useResolver(server.port());
    world.replyStatus("ok");
    uitest::AlertRecorder alerts;
    testing::internal::CaptureStdout();
    std::weak_ptr<SplashScreenViewController> page = load();

    // The load returned with the question asked and no answer, and the main queue turns.
    bool turned = false;
    platform::MainQueue::async([&] { turned = true; });
    const bool asked = apptest::runUntil([&] { return turned && server.queries() == 1; });
    EXPECT_TRUE(asked);
    EXPECT_TRUE(HttpClient::baseUrls.entries().empty());
    EXPECT_TRUE(world.backend.requests().empty());

    if (GetParam().terminateFirst) ui::Application::shared()->terminate();
    release.set_value();
    // The page lives until its discovery and any login request it sent have ended.
    const bool ended = apptest::runUntil([&] { return page.expired(); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(asked && ended);
    if (GetParam().terminateFirst) {
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(HttpClient::baseUrls.entries().empty());
        EXPECT_TRUE(world.backend.requests().empty());
        EXPECT_TRUE(requested.empty());
    } else {
        EXPECT_EQ(printed, "a\n");
        EXPECT_THAT(HttpClient::baseUrls.entries(), ElementsAre(world.loginUrl()));
        EXPECT_EQ(world.backend.requests().size(), 1u);
        EXPECT_THAT(requested, ElementsAre(Pages::Main));
    }
    EXPECT_EQ(alerts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateAnswer,
                         testing::Values(LateAnswerCase{"answerContinuesTheStartUp", false},
                                         LateAnswerCase{"answerAfterTerminate", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- the stored-credential check

struct StateCase {
    const char* status;
    Pages page;
};
class StoredAccount : public SplashTest, public testing::WithParamInterface<StateCase> {};

TEST_P(StoredAccount, ValidGoesToMainEveryOtherStateToLoginWithoutAnAlert) {
    serveBackendOverDns();
    SharedPreferences::shared().setValue(std::string("sam"), "USERNAME");
    SharedPreferences::shared().setValue(std::string("p&w d"), "PASSWORD");
    world.replyStatus(GetParam().status);
    uitest::AlertRecorder alerts;
    load();
    ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty(); }));
    EXPECT_THAT(requested, ElementsAre(GetParam().page));
    EXPECT_EQ(alerts.count(), 0u);
    const auto logins = world.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].username, "sam");
    EXPECT_EQ(logins[0].password, "p&w d");
}

INSTANTIATE_TEST_SUITE_P(States, StoredAccount,
                         testing::Values(StateCase{"ok", Pages::Main}, StateCase{"FirstUse", Pages::Main},
                                         StateCase{"invalid", Pages::Login}, StateCase{"expired", Pages::Login},
                                         StateCase{"locked", Pages::Login}, StateCase{"disabled", Pages::Login}),
                         [](const auto& p) { return std::string(p.param.status); });

// A failing first base URL: the error alert, and Retry goes to the next one.
TEST_F(SplashTest, RetryGoesToTheNextBaseUrlAndExitTerminates) {
    serveDeadThenLiveBackendOverDns();
    world.replyStatus("ok");
    uitest::AlertRecorder alerts;
    alerts.answerButton("Retry");
    load();
    ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty(); }));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().message, "Error");
    EXPECT_EQ(alerts.last().informative, "No Response from Server");
    EXPECT_THAT(alerts.last().buttons, ElementsAre("Retry", "Exit"));
    EXPECT_EQ(alerts.last().style, ui::AlertStyle::Critical);
    EXPECT_THAT(requested, ElementsAre(Pages::Main));
    EXPECT_EQ(world.backend.requests().size(), 1u);
    EXPECT_FALSE(ui::Application::shared()->isTerminating());

    // Next run: the rotation is at the dead URL again; Exit ends the application.
    requested.clear();
    alerts.answerButton("Exit");
    load();
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 2; }));
    EXPECT_TRUE(ui::Application::shared()->isTerminating());
    apptest::runUntil([] { return false; }, 50ms);
    EXPECT_TRUE(requested.empty());
}

// The reply reader ends its task only after the main thread has handled the reply and let go of
// it: the page, held by nothing but its own requests, still goes on the main thread.
TEST_F(SplashTest, ThePageGoesOnTheMainThreadWhenTheReplyReaderFinishesLast) {
    serveDeadThenLiveBackendOverDns();
    world.replyStatus("ok");
    uitest::AlertRecorder alerts;
    alerts.answerButton("Retry");
    apptest::ReplyReaderGate gate;
    // Nothing of the test holds the page: only its own requests do.
    const apptest::DeathWatch death(*load());

    // The dead URL's reply: its alert's Retry sends the next request, read after this one.
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 1 && gate.held() == 1; }));
    gate.allow(1);
    ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty() && gate.held() == 1; }));
    EXPECT_THAT(requested, ElementsAre(Pages::Main));
    // The turn that handled the reply is over; the reader has not yet ended its task.
    EXPECT_TRUE(death.died()) << "the reply reader holds the page";
    gate.allow(1);
    ASSERT_TRUE(apptest::runUntil([&] { return death.died(); }));
    EXPECT_TRUE(death.diedOnMainThread());
}

TEST_F(SplashTest, NoResponseAtAllShowsItsOwnTextAndOtherAnswersDoNothing) {
    serveBackendOverDns();
    auto page = load();
    ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty(); }));
    ASSERT_EQ(world.backend.requests().size(), 1u);
    requested.clear();
    uitest::AlertRecorder alerts;
    alerts.answer(ui::AlertThirdButtonReturn);
    page->handleCredentialCheck(std::nullopt, std::nullopt);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().informative, "No response");
    apptest::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(world.backend.requests().size(), 1u);
    EXPECT_TRUE(requested.empty());
    EXPECT_FALSE(ui::Application::shared()->isTerminating());
}

}  // namespace
