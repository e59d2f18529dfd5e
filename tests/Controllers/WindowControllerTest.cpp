// The window controller: start-up wiring, the page machine and the status handling, with the
// application started against the loopback world (fake whoami, scripted DNS, backend fixture).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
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
#include "drivers/DriverSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/DnsClient.h"
#include "ui/Alert.h"
#include "uisupport/AlertRecorder.h"
#include "uisupport/UiDriving.h"

using testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// Fixture: each test starts the application against a scripted resolver and the loopback world,
// and SetUp does not return until the start-up has settled on the login page.
class WindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::app();
        // Every query gets the same answer: one TXT record whose "mchost=" value is the world's
        // login URL. Whatever name the start-up asks for, it is sent to the backend fixture.
        dns = std::make_unique<apptest::ScriptedDns>([this](const std::string& query) {
            return apptest::replyTo(query, {apptest::record(platform::dns::TXT,
                                                            apptest::txtData({"mchost=" + apptest::txtValue(world.loginUrl())}))});
        });
        // Set before the controller exists, so the lookups made during start-up already reach this
        // resolver.
        world.useResolver(dns->port());
        // The watchdog never checks twice here.
        WatchGuardService::shared().setInterval(std::chrono::hours(1));
        // Asking for the window starts the application; the runUntil below waits for the page
        // change that start-up brings.
        controller = std::make_shared<TavixWindowController>();
        controller->window();
        // The stored account is not valid: the splash page asks for the login page.
        ASSERT_TRUE(apptest::runUntil([&] { return controller->currentPage == Pages::Login; }));
    }

    // Returns the identifier of the current content, or an empty string when there is none, so
    // callers never touch a null controller.
    std::string shown() const {
        auto content = controller->contentViewController();
        return content ? content->identifier() : std::string();
    }

    apptest::World world;
    std::unique_ptr<apptest::ScriptedDns> dns;
    std::shared_ptr<TavixWindowController> controller;
};

// Nothing is stored for the account here, so the single sign-in through /api/mac carries an empty
// username and the start-up stops at the login page.
TEST_F(WindowControllerTest, StartUpWiresEveryDriverWritesTheToolsAndSignsInThroughTheBackend) {
    EXPECT_TRUE(static_cast<bool>(OpenVPN::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(OpenConnect::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(ShadowsocksR::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(Shadowsocks::shared().EventHandler));
    EXPECT_TRUE(static_cast<bool>(SystemVPN::shared().EventHandler));
    // Each tool must exist as a file in the world's temporary directory; the streamed name tells
    // which one is missing.
    for (const char* tool : {"openvpn", "openconnect", "vpnc-script", "shadow"}) {
        EXPECT_TRUE(std::filesystem::exists(world.env.tmpDir() + "/" + tool)) << tool;
    }
    EXPECT_EQ(shown(), "LoginScreen");
    const auto logins = world.logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].path, "/api/mac");
    EXPECT_EQ(logins[0].username, "");
    // The watchdog is not started yet, because no main page has been shown (see
    // TheFirstMainPageStartsTheWatchdogOnce).
    EXPECT_FALSE(WatchGuardService::shared().started);
}

// ---- the page machine

struct Request {
    // Holds std::any so that cases can send a value of the wrong type, such as an int or a string,
    // or a Pages value outside the enum.
    std::optional<std::any> pageName;  // nothing: no "PageName" key
    // When false, the info is cleared after it is filled, so the post carries no user info even if
    // a page was given.
    bool userInfo = true;
};
// Builds the usual request: a PageName key holding the page, with user info present.
Request page(Pages p) { return {std::any(p)}; }

struct Step {
    Request request;
    Pages currentPage;
    const char* shown;
    // The content index is sameAsStep + 1, because contents[0] is the start content. So kStart
    // (-1) maps to contents[0], and 0 maps to contents[1], the object shown after the first step.
    int sameAsStep;  // the content is the very object shown after that step (-1: the start), or -2: new
};

struct PageMachineCase {
    const char* name;
    std::vector<Step> steps;
};

// Gives gtest the case name in failure messages instead of a dump of the struct's bytes.
void PrintTo(const PageMachineCase& c, std::ostream* os) { *os << c.name; }

class PageMachine : public WindowControllerTest, public testing::WithParamInterface<PageMachineCase> {};

constexpr int kNew = -2;
constexpr int kStart = -1;

TEST_P(PageMachine, SwapsTheContentAsAsked) {
    // Seeded with the login page from SetUp, which kStart points to. Because the vector keeps
    // shared_ptrs, every earlier object stays alive, and a new page cannot reuse an old address
    // and match by accident.
    std::vector<std::shared_ptr<ui::ViewController>> contents{controller->contentViewController()};
    int index = 0;
    for (const auto& step : GetParam().steps) {
        platform::UserInfo info;
        // Filled first and cleared second, so a request without user info wins over a given page.
        if (step.request.pageName) info[NotificationKeys::PageName] = *step.request.pageName;
        if (!step.request.userInfo) info.clear();
        platform::defaultCenter().post(NotificationKeys::ChangePage, info);
        // Synchronous: the new content is in place when the post returns.
        EXPECT_EQ(controller->currentPage, step.currentPage) << "step " << index;
        EXPECT_EQ(shown(), step.shown) << "step " << index;
        const auto content = controller->contentViewController();
        ASSERT_TRUE(content && content->isViewLoaded()) << "step " << index;
        // A new page must differ from every object seen before, not only from the last one.
        if (step.sameAsStep == kNew) {
            for (const auto& earlier : contents) EXPECT_NE(content, earlier) << "step " << index;
        } else {
            // The reused content must be the very object recorded after that step, not just a page
            // with the same identifier.
            EXPECT_EQ(content, contents[static_cast<std::size_t>(step.sameAsStep + 1)]) << "step " << index;
        }
        contents.push_back(content);
        // Released pages go once the event is over; what is shown stays.
        apptest::runUntil([] { return false; }, 20ms);
        EXPECT_EQ(controller->contentViewController(), content);
        ++index;
    }
}

// In menuOverMenuSavesTheMenu, both Backs end on the first menu object (contents[1]). In
// requestsWithoutAPageAreIgnored, a missing key, no user info, an int, a string and Pages 42 all
// leave the start object shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageMachine,
    testing::Values(
        PageMachineCase{"menuThenBackRestoresTheSameObjectAndItsPage",
                        {{page(Pages::Menu), Pages::Menu, "MenuScreen", kNew},
                         {page(Pages::Back), Pages::Login, "LoginScreen", kStart}}},
        PageMachineCase{"backRestoresThePageStateTheMenuSaved",
                        {{page(Pages::Services), Pages::Services, "ServicesScreen", kNew},
                         {page(Pages::Menu), Pages::Menu, "MenuScreen", kNew},
                         {page(Pages::Back), Pages::Services, "ServicesScreen", 0}}},
        // Idle: the saved connected page would show a tunnel that is not there.
        PageMachineCase{"backToAConnectedPageWithoutATunnelShowsANewMainPage",
                        {{page(Pages::Connected), Pages::Connected, "ConnectedScreen", kNew},
                         {page(Pages::Menu), Pages::Menu, "MenuScreen", kNew},
                         {page(Pages::Back), Pages::Main, "MainScreen", kNew}}},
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
                         {Request{std::any(std::string("MainScreen"))}, Pages::Login, "LoginScreen", kStart},
                         {Request{std::any(static_cast<Pages>(42))}, Pages::Login, "LoginScreen", kStart}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The main page is reached several times here, but the watchdog loop must be started only once.
TEST_F(WindowControllerTest, TheFirstMainPageStartsTheWatchdogOnce) {
    std::atomic<int> loops{0};
    // Each loop counts its first pause and then blocks for an hour, so the count equals the number
    // of loops ever started.
    WatchGuardService::shared().setSleeper([&loops](std::chrono::milliseconds) {
        ++loops;
        std::this_thread::sleep_for(std::chrono::hours(1));
    });
    // The provider's message comes up while the main page loads, before the page is shown.
    StaticContext::apiResponse = platform::Json::parse(R"({"Settings":{"MacTitle":"News","MacMessage":"Hello"}})");
    uitest::AlertRecorder alerts;
    std::optional<bool> startedWhileTheMainPageLoads;
    // The answer records whether the watchdog was already running while the main page was still
    // loading.
    alerts.answerWith([&](ui::Alert&) {
        startedWhileTheMainPageLoads = WatchGuardService::shared().started;
        return ui::AlertFirstButtonReturn;
    });
    // With the fixture's one-hour interval, a second start would show up as a second counted
    // pause.
    Controllers::requestPage(Pages::Main);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(startedWhileTheMainPageLoads, std::optional<bool>(true));
    EXPECT_EQ(controller->currentPage, Pages::Main);
    EXPECT_EQ(shown(), "MainScreen");
    Controllers::requestPage(Pages::Services);
    Controllers::requestPage(Pages::Main);
    Controllers::requestPage(Pages::Splash);
    ASSERT_TRUE(apptest::runUntil([&] { return loops.load() >= 1; }));
    // Two requests: the start-up sign-in and the watchdog's first check.
    ASSERT_TRUE(world.waitForRequests(2));
    // Waits 200 ms so that a late second loop would have time to count its pause.
    apptest::runUntil([] { return false; }, 200ms);
    EXPECT_EQ(loops.load(), 1);
}

// ---- status handling

struct StatusCase {
    const char* name;
    // Pages requested before the report, while connectionState is 2.
    std::vector<Pages> before;  // pages requested first
    VPNStatus status;
    bool activeDriver;
    const char* printed;
    // The connectionState expected afterwards: CONNECTING gives 1, CONNECTED gives 2, and
    // DISCONNECTED or ERROR give 0.
    long state;
    Pages currentPage;
    // The identifier shown at the moment ChangeStatus is broadcast, which proves whether the page
    // changed before or after the broadcast.
    const char* shownAtBroadcast;
    int disconnects;
    // Whether CONNECTED_TIME was written with the fixed clock value.
    bool timeStored;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusHandling : public WindowControllerTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusHandling, ReportsFromAnotherThreadBecomeStatePagesAndLines) {
    const auto& c = GetParam();
    apptest::CountingDriver driver;
    StaticContext::activeVpn = c.activeDriver ? &driver : nullptr;
    // Pages asked for while a tunnel is up, then a state no report leaves as it is.
    StaticContext::connectionState = 2;
    // A fixed clock, so the stored time can be compared exactly (1700000000.25).
    Controllers::setClock([] { return 1700000000.25; });
    for (Pages p : c.before) Controllers::requestPage(p);
    StaticContext::connectionState = 7;
    std::vector<std::string> broadcasts;
    // The broadcast must carry no user info; the observer records what is shown when it arrives.
    auto observer = platform::defaultCenter().addObserver(NotificationKeys::ChangeStatus, [&](const platform::Notification& n) {
        EXPECT_TRUE(n.userInfo.empty());
        broadcasts.push_back(shown());
    });

    testing::internal::CaptureStdout();
    // The callback the window controller makes for a driver, called from a thread of its own.
    std::thread([status = c.status, report = controller->driverEventHandler(driver)] { report(status); }).join();
    const bool handled = apptest::runUntil([&] { return !broadcasts.empty(); });
    // The capture is ended before the ASSERT, so a failed wait does not leave stdout captured for
    // later tests.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handled);

    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(StaticContext::connectionState, c.state);
    EXPECT_EQ(controller->currentPage, c.currentPage);
    EXPECT_THAT(broadcasts, ElementsAre(c.shownAtBroadcast));
    EXPECT_EQ(driver.disconnects, c.disconnects);
    // With std::nullopt as the default, the result is empty only when the key was never written.
    const auto stored = SharedPreferences::shared().getValue("CONNECTED_TIME", std::nullopt);
    if (c.timeStored) {
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(std::get<double>(*stored), 1700000000.25);
    } else {
        EXPECT_FALSE(stored.has_value());
    }
    StaticContext::activeVpn = nullptr;
}

// ERROR prints "Disconnected" like DISCONNECTED, but its banner keeps ERROR. With no active
// driver, the page still goes to Main, but the disconnect count stays 0. A Menu over Connected
// stays on the menu, while a Back first restores Connected, so the stop then shows Main.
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
        StatusCase{"backRestoresTheConnectedPageSoAStopShowsMain", {Pages::Connected, Pages::Menu, Pages::Back},
                   VPNStatus::DISCONNECTED, true, "Disconnected\n=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<=\n", 0, Pages::Main,
                   "MainScreen", 1, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The clock starts at 100.5, and the observer adds 10 after each broadcast. The first report
// stores 100.5 and the second 110.5, which is the value that remains.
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
    // The status lines are only consumed here; their content is checked elsewhere.
    testing::internal::GetCapturedStdout();
    // Each CONNECTED report brings its own Connected page object.
    EXPECT_NE(pages[0], pages[1]);
    EXPECT_EQ(pages[1]->identifier(), "ConnectedScreen");
    EXPECT_EQ(SharedPreferences::shared().getDouble("CONNECTED_TIME", 0), 110.5);
}

// A report made while another is handled (a driver reporting from inside its stop) waits for it.
TEST_F(WindowControllerTest, AReportFromInsideAStopIsHandledAfterTheCurrentOne) {
    // Only the first disconnect reports DISCONNECTED from inside the stop. The second stop, made
    // while handling that nested report, reports nothing, so the chain ends.
    class ReportingDriver : public VPNControlProtocol {
    public:
        bool disconnect() override {
            if (calls++ == 0) report(VPNStatus::DISCONNECTED);
            return true;
        }
        int calls = 0;
        VPNEventHandler report;
    } driver;
    // The same handler the controller builds for a real driver, bound to this driver, so its
    // reports count as coming from the active one.
    driver.report = controller->driverEventHandler(driver);
    StaticContext::activeVpn = &driver;
    std::vector<long> states;
    auto observer = platform::defaultCenter().addObserver(
        NotificationKeys::ChangeStatus, [&](const platform::Notification&) { states.push_back(StaticContext::connectionState); });
    testing::internal::CaptureStdout();
    // Called on the test thread. Handling ERROR calls disconnect (calls 1), which reports
    // DISCONNECTED. That report's lines must follow the ERROR lines, and its own handling calls
    // disconnect again (calls 2).
    driver.report(VPNStatus::ERROR);
    ASSERT_TRUE(apptest::runUntil([&] { return states.size() >= 2; }));
    StaticContext::activeVpn = nullptr;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Disconnected\n=>>>>>>>>>>> ERROR <<<<<<<<<<<=\nDisconnected\n=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<=\n");
    EXPECT_EQ(driver.calls, 2);
}

// A tool that a newer connect replaced may still report its end; only the active driver's
// reports count.
TEST_F(WindowControllerTest, AReportOfADriverThatIsNotTheActiveOneChangesNothing) {
    apptest::CountingDriver active;
    StaticContext::activeVpn = &active;
    StaticContext::connectionState = 2;
    Controllers::requestPage(Pages::Connected);
    const auto page = controller->contentViewController();
    std::vector<long> states;
    auto observer = platform::defaultCenter().addObserver(
        NotificationKeys::ChangeStatus, [&](const platform::Notification&) { states.push_back(StaticContext::connectionState); });

    testing::internal::CaptureStdout();
    // The callbacks the real drivers hold, then one report of the active driver after them.
    std::thread([report = controller->driverEventHandler(active)] {
        OpenConnect::shared().EventHandler(VPNStatus::DISCONNECTED);
        OpenVPN::shared().EventHandler(VPNStatus::ERROR);
        Shadowsocks::shared().EventHandler(VPNStatus::CONNECTED);
        report(VPNStatus::CONNECTING);
    }).join();
    const bool handled = apptest::runUntil([&] { return !states.empty(); });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handled);
    StaticContext::activeVpn = nullptr;

    EXPECT_EQ(printed,
              "=>>>>>>>>>>> DISCONNECTED <<<<<<<<<<<= not from the active service: ignored\n"
              "=>>>>>>>>>>> ERROR <<<<<<<<<<<= not from the active service: ignored\n"
              "=>>>>>>>>>>> CONNECTED <<<<<<<<<<<= not from the active service: ignored\n"
              "Connecting\n=>>>>>>>>>>> CONNECTING <<<<<<<<<<<=\n");
    EXPECT_THAT(states, ElementsAre(1));
    EXPECT_EQ(active.disconnects, 0);
    EXPECT_EQ(controller->currentPage, Pages::Connected);
    // The same page object is still shown, so the ignored reports replaced nothing.
    EXPECT_EQ(controller->contentViewController(), page);
}

// ---- the newest page request wins

struct DuringAlertCase {
    const char* name;
    // What happens while the main page's alert is open; the page it brings.
    std::function<void(TavixWindowController&, apptest::CountingDriver&)> meanwhile;
    Pages page;
    const char* shown;
    std::int64_t failedChecksBefore;  // 2: the watchdog's first check on the main page is the third
};

void PrintTo(const DuringAlertCase& c, std::ostream* os) { *os << c.name; }

class DuringAlert : public WindowControllerTest, public testing::WithParamInterface<DuringAlertCase> {};

TEST_P(DuringAlert, APageShownWhileThePageAlertIsOpenStays) {
    const auto& c = GetParam();
    apptest::CountingDriver driver;
    StaticContext::activeVpn = &driver;
    // With 2 failures already counted, the watchdog's first check, which the backend refuses, is
    // the third failure and forces the log-out to the splash page while the alert is open.
    WatchGuardService::shared().failed = c.failedChecksBefore;
    StaticContext::apiResponse = platform::Json::parse(R"({"Settings":{"MacTitle":"News","MacMessage":"Hello"}})");
    uitest::AlertRecorder alerts;
    // The answer lets the meanwhile action run, waits until its page is on screen, and only then
    // closes the alert.
    alerts.answerWith([&](ui::Alert&) {
        // The alert's own loop handles what comes meanwhile; the person answers later.
        c.meanwhile(*controller, driver);
        EXPECT_TRUE(apptest::runUntil([&] { return shown() == c.shown; })) << "never shown meanwhile: " << c.shown;
        return ui::AlertFirstButtonReturn;
    });
    testing::internal::CaptureStdout();
    Controllers::requestPage(Pages::Main);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().message, "News");
    // Once the alert closes, the main page that was loading does not replace the page shown
    // meanwhile.
    EXPECT_EQ(shown(), c.shown);
    EXPECT_EQ(controller->currentPage, c.page);
    StaticContext::activeVpn = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DuringAlert,
    testing::Values(
        DuringAlertCase{"aConnectedReport",
                        [](TavixWindowController& controller, apptest::CountingDriver& driver) {
                            // A CONNECTED report from another thread, handled while the alert is
                            // still open.
                            std::thread([report = controller.driverEventHandler(driver)] { report(VPNStatus::CONNECTED); })
                                .join();
                        },
                        Pages::Connected, "ConnectedScreen", 0},
        // The backend refuses the stored account, so the watchdog's reply is the third failure.
        DuringAlertCase{"aForcedLogOut", [](TavixWindowController&, apptest::CountingDriver&) {}, Pages::Splash,
                        "SplashScreen", 2}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- printed lines

// Standard output into a pipe, read by a thread of its own until finish().
class StdoutPipe {
public:
    // Flushes stdio first, so text buffered earlier does not end up in the pipe. The real
    // descriptor 1 is kept in saved_. The pipe's write end is then copied onto descriptor 1 and
    // closed, so descriptor 1 is the pipe's only writer.
    StdoutPipe() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        int fds[2];
        // Exec'd children do not inherit the original pipe descriptors; the copy made at
        // descriptor 1 does not carry this flag.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
        // Drains the pipe in 64 KiB reads so writers do not block on a full pipe. It stops at end
        // of file (0) or on an error (negative).
        reader_ = std::thread([this, fd = fds[0]] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                text_.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
    }
    // Restoring descriptor 1 closes the pipe's last writer, so the reader sees end of file. After
    // the join, text_ can be read without a lock.
    std::string finish() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        reader_.join();
        return text_;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    std::string text_;
};

TEST_F(WindowControllerTest, StatusLinesAndToolOutputOfOtherThreadsNeverShareALine) {
    apptest::CountingDriver driver;
    StaticContext::activeVpn = &driver;
    // Called directly on the test thread, while the tool thread prints at the same time.
    const auto report = controller->driverEventHandler(driver);
    int handled = 0;
    auto observer = platform::defaultCenter().addObserver(NotificationKeys::ChangeStatus,
                                                          [&](const platform::Notification&) { ++handled; });
    constexpr int kReports = 300;
    const std::string chunk = "chunk from the tool";

    StdoutPipe out;
    std::atomic<bool> stop{false};
    // A tool printing from its process thread while the status lines are printed.
    std::thread tool([&] {
        // Bounded to 200000 lines and stopped by the flag, so the thread ends even if the reports
        // are never all handled.
        for (int i = 0; i < 200000 && !stop; ++i) drivers::printLine(chunk);
    });
    // Each CONNECTING report prints two lines, "Connecting" and the banner, so 300 reports give
    // 600 status lines.
    for (int i = 0; i < kReports; ++i) report(VPNStatus::CONNECTING);
    const bool done = apptest::runUntil([&] { return handled == kReports; });
    // The tool is stopped and joined before the pipe is finished, so all of its lines land in the
    // pipe rather than on the restored stdout.
    stop = true;
    tool.join();
    const std::string printed = out.finish();
    StaticContext::activeVpn = nullptr;
    // Asserted only after stdout is restored and the active driver cleared, so a failure leaves
    // neither behind.
    ASSERT_TRUE(done);

    // The only lines allowed. Anything else is a line that was cut or mixed with another.
    const std::set<std::string> whole{"Connecting", "=>>>>>>>>>>> CONNECTING <<<<<<<<<<<=", chunk};
    std::size_t lines = 0, statusLines = 0, from = 0;
    // Every line must end in '\n'. The text is split from `from` to each newline, and each piece
    // is checked against the set.
    while (from < printed.size()) {
        const auto end = printed.find('\n', from);
        ASSERT_NE(end, std::string::npos) << "an unfinished last line";
        const std::string line = printed.substr(from, end - from);
        ASSERT_TRUE(whole.count(line)) << "line " << lines << " is cut or mixed: \"" << line << "\"";
        if (line != chunk) ++statusLines;
        ++lines;
        from = end + 1;
    }
    // 2 × 300 = 600. The tool's lines are allowed in between but are not counted.
    EXPECT_EQ(statusLines, 2u * kReports);
}

}  // namespace
