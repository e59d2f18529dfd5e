// The window controller: start-up wiring, the page machine and the status handling, with the
// application started against the loopback world (fake whoami, scripted DNS, backend fixture).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "AppWorld.h"
#include "Controllers/PageActions.h"
#include "Controllers/TavixWindowController.h"
#include "Controllers/WatchGuardService.h"
#include "core/NotificationKeys.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "drivers/SystemVPN.h"
#include "platform/NotificationCenter.h"
#include "platform/DnsClient.h"
#include "uisupport/UiDriving.h"

using testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

class WindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::app();
        dns = std::make_unique<apptest::ScriptedDns>([this](const std::string& query) {
            return apptest::replyTo(query, {apptest::record(platform::dns::TXT,
                                                            apptest::txtData({"mchost=" + apptest::txtValue(world.loginUrl())}))});
        });
        world.useResolver(dns->port());
        // The watchdog never checks twice here.
        WatchGuardService::shared().setInterval(std::chrono::hours(1));
        controller = std::make_shared<TavixWindowController>();
        controller->window();
        // The stored account is not valid: the splash page asks for the login page.
        ASSERT_TRUE(apptest::runUntil([&] { return controller->currentPage == Pages::Login; }));
    }

    std::string shown() const {
        auto content = controller->contentViewController();
        return content ? content->identifier() : std::string();
    }

    apptest::World world;
    std::unique_ptr<apptest::ScriptedDns> dns;
    std::shared_ptr<TavixWindowController> controller;
};

TEST_F(WindowControllerTest, StartUpWiresEveryDriverWritesTheToolsAndSignsInThroughTheBackend) {
    EXPECT_TRUE(static_cast<bool>(OpenVPN::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(OpenConnect::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(ShadowsocksR::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(Shadowsocks::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(SystemVPN::shared().EventHandler));
    for (const char* tool : {"openvpn", "openconnect", "vpnc-script", "shadow"}) {
        EXPECT_TRUE(std::filesystem::exists(world.env.tmpDir() + "/" + tool)) << tool;
    }
    EXPECT_EQ(shown(), "LoginScreen");
    const auto logins = world.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].path, "/api/mac");
    EXPECT_EQ(logins[0].username, "");
    EXPECT_FALSE(WatchGuardService::shared().started);
}

// ---- the page machine

struct Request {
    std::optional<std::any> pageName;  // nothing: no "PageName" key
    bool userInfo = true;
};
Request page(Pages p) { return {std::any(p)}; }

struct Step {
    Request request;
    Pages currentPage;
    const char* shown;
    int sameAsStep;  // the content is the very object shown after that step (-1: the start), or -2: new
};

struct PageMachineCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const PageMachineCase& c, std::ostream* os) { *os << c.name; }

class PageMachine : public WindowControllerTest, public testing::WithParamInterface<PageMachineCase> {};

constexpr int kNew = -2;
constexpr int kStart = -1;

TEST_P(PageMachine, SwapsTheContentAsAsked) {
    std::vector<std::shared_ptr<ui::ViewController>> contents{controller->contentViewController()};
    int index = 0;
    for (const auto& step : GetParam().steps) {
        platform::UserInfo info;
        if (step.request.pageName) info[NotificationKeys::PageName] = *step.request.pageName;
        if (!step.request.userInfo) info.clear();
        platform::defaultCenter().post(NotificationKeys::ChangePage, info);
        // Synchronous: the new content is in place when the post returns.
        EXPECT_EQ(controller->currentPage, step.currentPage) << "step " << index;
        EXPECT_EQ(shown(), step.shown) << "step " << index;
        const auto content = controller->contentViewController();
        ASSERT_TRUE(content && content->isViewLoaded()) << "step " << index;
        if (step.sameAsStep == kNew) {
            for (const auto& earlier : contents) EXPECT_NE(content, earlier) << "step " << index;
        } else {
            EXPECT_EQ(content, contents[static_cast<std::size_t>(step.sameAsStep + 1)]) << "step " << index;
        }
        contents.push_back(content);
        // Released pages go once the event is over; what is shown stays.
        apptest::runUntil([] { return false; }, 20ms);
        EXPECT_EQ(controller->contentViewController(), content);
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageMachine,
    testing::Values(
        PageMachineCase{"menuThenBackRestoresTheSameObject",
                        {{page(Pages::Menu), Pages::Menu, "MenuScreen", kNew},
                         {page(Pages::Back), Pages::Menu, "LoginScreen", kStart}}},
        PageMachineCase{"samePageIsReplacedByAFreshController",
                        {{page(Pages::Login), Pages::Login, "LoginScreen", kNew},
                         {page(Pages::Services), Pages::Services, "ServicesScreen", kNew},
                         {page(Pages::Servers), Pages::Servers, "ServersScreen", kNew},
                         {page(Pages::Connected), Pages::Connected, "ConnectedScreen", kNew},
                         {page(Pages::Main), Pages::Main, "MainScreen", kNew}}},
        PageMachineCase{"menuOverMenuSavesTheMenu",
                        {{page(Pages::Menu), Pages::Menu, "MenuScreen", kNew},
                         {page(Pages::Menu), Pages::Menu, "MenuScreen", kNew},
                         {page(Pages::Back), Pages::Menu, "MenuScreen", 0},
                         {page(Pages::Back), Pages::Menu, "MenuScreen", 0}}},
        PageMachineCase{"backWithNothingSavedChangesNothing", {{page(Pages::Back), Pages::Login, "LoginScreen", kStart}}},
        PageMachineCase{"requestsWithoutAPageAreIgnored",
                        {{Request{std::nullopt, false}, Pages::Login, "LoginScreen", kStart},
                         {Request{std::nullopt, true}, Pages::Login, "LoginScreen", kStart},
                         {Request{std::any(2)}, Pages::Login, "LoginScreen", kStart},
                         {Request{std::any(std::string("MainScreen"))}, Pages::Login, "LoginScreen", kStart}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowControllerTest, TheFirstMainPageStartsTheWatchdogOnce) {
    std::atomic<int> loops{0};
    WatchGuardService::shared().setSleeper([&loops](std::chrono::milliseconds) {
        ++loops;
        std::this_thread::sleep_for(std::chrono::hours(1));
    });
    bool startedBeforeShown = false;
    auto observer = platform::defaultCenter().addObserver(NotificationKeys::ChangePage, [&](const platform::Notification&) {
        // Observers run in order: the window controller has handled the request already.
        startedBeforeShown = WatchGuardService::shared().started;
    });
    Controllers::requestPage(Pages::Main);
    EXPECT_TRUE(startedBeforeShown);
    EXPECT_EQ(controller->currentPage, Pages::Main);
    Controllers::requestPage(Pages::Services);
    Controllers::requestPage(Pages::Main);
    Controllers::requestPage(Pages::Splash);
    ASSERT_TRUE(apptest::runUntil([&] { return loops.load() >= 1; }));
    ASSERT_TRUE(world.waitForRequests(2));
    apptest::runUntil([] { return false; }, 200ms);
    EXPECT_EQ(loops.load(), 1);
}

// ---- status handling

struct StatusCase {
    const char* name;
    std::vector<Pages> before;  // pages requested first
    VPNStatus status;
    bool activeDriver;
    const char* printed;
    long state;
    Pages currentPage;
    const char* shownAtBroadcast;
    int disconnects;
    bool timeStored;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusHandling : public WindowControllerTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusHandling, ReportsFromAnotherThreadBecomeStatePagesAndLines) {
    const auto& c = GetParam();
    apptest::CountingDriver driver;
    StaticContext::activeVpn = c.activeDriver ? &driver : nullptr;
    StaticContext::connectionState = 7;
    Controllers::setClock([] { return 1700000000.25; });
    for (Pages p : c.before) Controllers::requestPage(p);
    std::vector<std::string> broadcasts;
    auto observer = platform::defaultCenter().addObserver(NotificationKeys::ChangeStatus, [&](const platform::Notification& n) {
        EXPECT_TRUE(n.userInfo.empty());
        broadcasts.push_back(shown());
    });

    testing::internal::CaptureStdout();
    // The callback the drivers hold, called from a thread of its own.
    std::thread([status = c.status] { OpenConnect::shared().EventHandler(status); }).join();
    const bool handled = apptest::runUntil([&] { return !broadcasts.empty(); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handled);

    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(StaticContext::connectionState, c.state);
    EXPECT_EQ(controller->currentPage, c.currentPage);
    EXPECT_THAT(broadcasts, ElementsAre(c.shownAtBroadcast));
    EXPECT_EQ(driver.disconnects, c.disconnects);
    const auto stored = SharedPreferences::shared().getValue("CONNECTED_TIME", std::nullopt);
    if (c.timeStored) {
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(std::get<double>(*stored), 1700000000.25);
    } else {
        EXPECT_FALSE(stored.has_value());
    }
    StaticContext::activeVpn = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusHandling,
    testing::Values(
        StatusCase{"connecting", {}, VPNStatus::CONNECTING, true, "Connecting\n=>>>>>>>>>>> CONNECTING <<<<<<<<<<<=\n", 1,
                   Pages::Login, "LoginScreen", 0, false},
        StatusCase{"connectedShowsTheConnectedPageBeforeTheBroadcast", {Pages::Main}, VPNStatus::CONNECTED, true,
                   "Connected\n=>>>>>>>>>>> CONNECTED <<<<<<<<<<<=\n", 2, Pages::Connected, "ConnectedScreen", 0, true},
        StatusCase{"disconnectedOnConnectedGoesToMain", {Pages::Connected}, VPNStatus::DISCONNECTED, true,
                   "Disconnected\n=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<=\n", 0, Pages::Main, "MainScreen", 1, false},
        StatusCase{"errorIsHandledLikeDisconnected", {Pages::Connected}, VPNStatus::ERROR, true,
                   "Disconnected\n=>>>>>>>>>>> ERROR <<<<<<<<<<<=\n", 0, Pages::Main, "MainScreen", 1, false},
        StatusCase{"disconnectedOnMainChangesNoPage", {Pages::Main}, VPNStatus::DISCONNECTED, true,
                   "Disconnected\n=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<=\n", 0, Pages::Main, "MainScreen", 1, false},
        StatusCase{"noActiveDriverNoDisconnect", {Pages::Connected}, VPNStatus::ERROR, false,
                   "Disconnected\n=>>>>>>>>>>> ERROR <<<<<<<<<<<=\n", 0, Pages::Main, "MainScreen", 0, false},
        StatusCase{"menuOverConnectedKeepsThePage", {Pages::Connected, Pages::Menu}, VPNStatus::DISCONNECTED, true,
                   "Disconnected\n=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<=\n", 0, Pages::Menu, "MenuScreen", 1, false},
        StatusCase{"menuThenBackStillCountsAsMenu", {Pages::Connected, Pages::Menu, Pages::Back}, VPNStatus::DISCONNECTED,
                   true, "Disconnected\n=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<=\n", 0, Pages::Menu, "ConnectedScreen", 1,
                   false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowControllerTest, TwoConnectedReportsMakeTwoPagesAndTheLaterTimeWins) {
    double now = 100.5;
    Controllers::setClock([&now] { return now; });
    std::vector<std::shared_ptr<ui::ViewController>> pages;
    auto observer = platform::defaultCenter().addObserver(NotificationKeys::ChangeStatus, [&](const platform::Notification&) {
        pages.push_back(controller->contentViewController());
        now += 10;
    });
    testing::internal::CaptureStdout();
    std::thread([] {
        SystemVPN::shared().EventHandler(VPNStatus::CONNECTED);
        Shadowsocks::shared().EventHandler(VPNStatus::CONNECTED);
    }).join();
    ASSERT_TRUE(apptest::runUntil([&] { return pages.size() == 2; }));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(pages[0], pages[1]);
    EXPECT_EQ(pages[1]->identifier(), "ConnectedScreen");
    EXPECT_EQ(SharedPreferences::shared().getDouble("CONNECTED_TIME", 0), 110.5);
}

// A report made while another is handled (a driver reporting from inside its stop) waits for it.
TEST_F(WindowControllerTest, AReportFromInsideAStopIsHandledAfterTheCurrentOne) {
    class ReportingDriver : public VPNControlProtocol {
    public:
        bool disconnect() override {
            if (calls++ == 0) OpenVPN::shared().EventHandler(VPNStatus::DISCONNECTED);
            return true;
        }
        int calls = 0;
    } driver;
    StaticContext::activeVpn = &driver;
    std::vector<long> states;
    auto observer = platform::defaultCenter().addObserver(
        NotificationKeys::ChangeStatus, [&](const platform::Notification&) { states.push_back(StaticContext::connectionState); });
    testing::internal::CaptureStdout();
    OpenVPN::shared().EventHandler(VPNStatus::ERROR);
    ASSERT_TRUE(apptest::runUntil([&] { return states.size() >= 2; }));
    StaticContext::activeVpn = nullptr;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Disconnected\n=>>>>>>>>>>> ERROR <<<<<<<<<<<=\nDisconnected\n=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<=\n");
    EXPECT_EQ(driver.calls, 2);
}

}  // namespace
