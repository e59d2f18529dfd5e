// The account watchdog with its fast seam: checks against the backend fixture, the failure
// count that is never reset, and the forced log-out from the third failure on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "AppWorld.h"
#include "Controllers/WatchGuardService.h"
#include "core/HttpClient.h"
#include "core/NotificationKeys.h"
#include "core/Pages.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "core/VPNControlProtocol.h"
#include "platform/NotificationCenter.h"

using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

// Lets the loop take one more turn only when the test says so.
class Gate {
public:
    void operator()(std::chrono::milliseconds) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [&] { return allowed_ > 0; });
        --allowed_;
    }
    void allow(int turns) {
        std::lock_guard lock(mutex_);
        allowed_ += turns;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0;
    int waiting_ = 0;
};

class WatchGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClient::baseUrls.replace({world.loginUrl()});
        auto& preferences = SharedPreferences::shared();
        preferences.setValue(std::string("checked"), "USERNAME");
        preferences.setValue(std::string("pw"), "PASSWORD");
        preferences.setValue(std::string("kept"), "_USERNAME");
        preferences.setValue(std::string("kept pw"), "_PASSWORD");
        observer = platform::defaultCenter().addObserver(NotificationKeys::ChangePage, [this](const platform::Notification& n) {
            requested.push_back(std::any_cast<Pages>(n.userInfo.at(NotificationKeys::PageName)));
        });
    }

    // Lets the next check go and waits until its reply was handled: the count moved, or the
    // accepted reply (every accepted reply is stored) carries the status the backend now sends.
    void nextCheck(std::size_t total, std::int64_t failedBefore, bool willFail, const std::string& status = "") {
        gate->allow(1);
        ASSERT_TRUE(world.waitForRequests(total));
        const auto expected = failedBefore + (willFail ? 1 : 0);
        ASSERT_TRUE(apptest::runUntil([&] {
            const bool stored = status.empty() ||
                                (StaticContext::apiResponse && (*StaticContext::apiResponse)["User"]["Status"].text() == status);
            return WatchGuardService::shared().failed == expected && stored;
        }));
    }

    apptest::World world;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::vector<Pages> requested;
    platform::NotificationCenter::Registration observer;
};

TEST_F(WatchGuardTest, ThirdFailureInTotalLogsOutAndEveryLaterOneAgainWithTheCredentialsReadAtStart) {
    apptest::CountingDriver driver;
    StaticContext::activeVpn = &driver;
    auto& service = WatchGuardService::shared();
    service.setSleeper([gate = gate](std::chrono::milliseconds d) { (*gate)(d); });
    const auto reply = [&](const std::string& status) { world.replyStatus(status); };

    std::string printed;
    reply("expired");
    testing::internal::CaptureStdout();
    service.start();
    EXPECT_TRUE(service.started);
    ASSERT_TRUE(world.waitForRequests(1));  // the first check goes at once
    ASSERT_TRUE(apptest::runUntil([&] { return service.failed == 1; }));
    nextCheck(2, 1, true);  // "ok" in other letter cases is no success here
    reply("OK");
    nextCheck(3, 2, false, "OK");
    apptest::runUntil([] { return false; }, 50ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WatchGuardService : Status OK\n");
    EXPECT_THAT(requested, IsEmpty());
    EXPECT_EQ(driver.disconnects, 0);

    reply("ok");
    testing::internal::CaptureStdout();
    nextCheck(4, 2, true);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_THAT(requested, ElementsAre(Pages::Splash));
    EXPECT_EQ(driver.disconnects, 1);
    EXPECT_EQ(SharedPreferences::shared().getText("USERNAME", "<none>"), "");
    EXPECT_EQ(SharedPreferences::shared().getText("PASSWORD", "<none>"), "");
    EXPECT_EQ(SharedPreferences::shared().getText("_USERNAME"), "kept");
    EXPECT_EQ(SharedPreferences::shared().getText("_PASSWORD"), "kept pw");

    // Signed in again as somebody else: the checks still carry the first account.
    SharedPreferences::shared().setValue(std::string("other"), "USERNAME");
    world.backend.reply("/api/mac", backendfixture::Reply(500, ""));
    nextCheck(5, 3, true);
    EXPECT_THAT(requested, ElementsAre(Pages::Splash, Pages::Splash));
    EXPECT_EQ(driver.disconnects, 2);
    for (const auto& login : world.logins()) {
        EXPECT_EQ(login.username, "checked");
        EXPECT_EQ(login.password, "pw");
    }
    StaticContext::activeVpn = nullptr;
}

struct ReplyCase {
    const char* name;
    std::optional<std::string> json;
    std::optional<std::string> error;
    const char* printed;
    std::int64_t failed;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class CheckReplies : public WatchGuardTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(CheckReplies, OnlyExactlyOkIsASuccess) {
    const auto& c = GetParam();
    auto& service = WatchGuardService::shared();
    testing::internal::CaptureStdout();
    service.handleCheckResponse(c.json ? platform::Json::parse(*c.json) : std::nullopt, c.error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(service.failed, c.failed);
    EXPECT_THAT(requested, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckReplies,
    testing::Values(ReplyCase{"ok", apptest::replyJson("OK"), std::nullopt, "WatchGuardService : Status OK\n", 0},
                    ReplyCase{"lowerCase", apptest::replyJson("ok"), std::nullopt, "", 1},
                    ReplyCase{"firstUse", apptest::replyJson("firstuse"), std::nullopt, "", 1},
                    ReplyCase{"trailingBlank", apptest::replyJson("OK "), std::nullopt, "", 1},
                    ReplyCase{"errorText", std::nullopt, "No Response from Server", "", 1},
                    ReplyCase{"errorWinsOverJson", apptest::replyJson("OK"), "Invalid API Response", "", 1},
                    ReplyCase{"nothing", std::nullopt, std::nullopt, "", 1}),
    [](const auto& p) { return std::string(p.param.name); });

// With no tunnel ever chosen the log-out skips the stop and still clears and shows the splash.
TEST_F(WatchGuardTest, ForcedLogOutWithoutATunnel) {
    StaticContext::activeVpn = nullptr;
    auto& service = WatchGuardService::shared();
    for (int i = 0; i < 2; ++i) service.handleCheckResponse(std::nullopt, std::string("x"));
    EXPECT_THAT(requested, IsEmpty());
    EXPECT_EQ(SharedPreferences::shared().getText("USERNAME"), "checked");
    service.handleCheckResponse(std::nullopt, std::string("x"));
    EXPECT_THAT(requested, ElementsAre(Pages::Splash));
    EXPECT_EQ(SharedPreferences::shared().getText("USERNAME", "<none>"), "");
}

// The seam: with a short interval the loop sleeps that interval (a real sleep) between checks and
// runs check after check. How fast it goes is measured by bench/WatchGuardBench.
TEST_F(WatchGuardTest, ShortIntervalRunsManyChecks) {
    world.replyStatus("OK");
    auto& service = WatchGuardService::shared();
    service.setInterval(2ms);
    // A real sleep of the interval until the test is over; then the loop rests, so it does not
    // run into the process's exit.
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto asked = std::make_shared<std::vector<std::chrono::milliseconds>>();
    auto askedMutex = std::make_shared<std::mutex>();
    service.setSleeper([running, asked, askedMutex, gate = gate](std::chrono::milliseconds interval) {
        if (*running) {
            {
                std::lock_guard lock(*askedMutex);
                asked->push_back(interval);
            }
            std::this_thread::sleep_for(interval);
        } else {
            (*gate)(interval);
        }
    });
    testing::internal::CaptureStdout();
    service.start();
    ASSERT_TRUE(world.waitForRequests(20));
    // A reply handled: the turn that stores it prints the status line.
    ASSERT_TRUE(apptest::runUntil([] { return StaticContext::apiResponse.has_value(); }));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("WatchGuardService : Status OK\n"));
    *running = false;
    std::lock_guard lock(*askedMutex);
    EXPECT_GE(asked->size(), 19u) << "a sleep between each two checks";
    EXPECT_THAT(*asked, testing::Each(2ms));
    EXPECT_EQ(service.failed, 0);
}

}  // namespace
