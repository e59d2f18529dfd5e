// The connected page through the real window controller: the elapsed time from
// "CONNECTED_TIME" on a settable clock, the menu and Back keeping the same page, the
// disconnect buttons, and that only pages something shows or holds keep ticking.
#include <gtest/gtest.h>

#include <memory>

#include "Controllers/ConnectViewController.h"
#include "Controllers/MainViewController.h"
#include "Controllers/MenuController.h"
#include "Controllers/PageActions.h"
#include "PageTestSupport.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "platform/Bundle.h"
#include "ui/Timer.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;

namespace {

struct CountingVpn : VPNControlProtocol {
    int stops = 0;
    bool disconnect() override {
        ++stops;
        return true;
    }
};

// Both clocks are made controllable in SetUp, before the pages start. That way every elapsed time
// and every tick below follows only from advance() or a direct fire().
class ConnectedPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda holds its own copy of the shared pointer. The controllers' clock therefore
        // reads whatever advance() writes into *now, and the value stays alive as long as the
        // clock does.
        Controllers::setClock([now = now] { return *now; });
        // The manual timer clock goes on before pages.start(), so a page's half-second timer fires
        // only when advanceManualClock moves it.
        ui::Timer::useManualClock();
        pages.start();
        // The timer count after start is the baseline. The lifetime test compares against it to
        // tell how many connected pages still tick.
        timersBefore = ui::Timer::scheduledCount();
    }
    // Replaces the lambda that reads this fixture's *now, so no later test reads a clock owned by
    // this fixture.
    void TearDown() override { Controllers::setClock({}); }

    // A driver's CONNECTED report, as the window controller handles it.
    std::shared_ptr<ConnectViewController> connected() {
        // Goes through the same entry a driver's CONNECTED report takes. Each call builds a new
        // connected page, as the lifetime test shows with two calls giving two pages.
        pages.windowController->handleVpnStatus(VPNStatus::CONNECTED);
        auto page = pages.shownAs<ConnectViewController>();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Time passes for the connection and for the page's timer alike.
    void advance(double seconds) {
        *now += seconds;
        // Moves both clocks by the same amount, so elapsed text and ticks agree. For example,
        // advance(0.5) adds half a second to the distance from CONNECTED_TIME and fires the
        // half-second timer once.
        ui::Timer::advanceManualClock(seconds);
    }

    // A fixed start with a fraction. Tests store CONNECTED_TIME as *now minus the elapsed time
    // they want shown.
    std::shared_ptr<double> now = std::make_shared<double>(1'800'000'000.25);
    uitest::AlertRecorder alerts;
    PageWorld pages;
    int timersBefore = 0;
};

}  // namespace

// Each case stores CONNECTED_TIME as now minus the elapsed time and then fires the timer by hand.
// This checks only the formatting, not the scheduling.
TEST_F(ConnectedPageTest, ShowsTheElapsedTimeInHoursMinutesAndSeconds) {
    auto page = connected();
    EXPECT_EQ(page->TimerText()->stringValue(), "00:00:00") << "the scene's text until the first tick";
    struct Case {
        const char* name;
        double elapsed;
        const char* shown;
    };
    // For 3725.9 s the fraction is dropped: 3725 = 3600 + 120 + 5, giving 01:02:05. Hours are not
    // wrapped at 24 or capped at two digits. Negative values give each field its own sign: -65
    // gives 0 h, -1 min and -5 s. Values past the 64-bit range show kOutOfRange.
    const Case cases[] = {
        {"3725.9 s", 3725.9, "01:02:05"},
        {"100 h", 100 * 3600.0, "100:00:00"},
        {"25 h", 25 * 3600.0, "25:00:00"},
        {"under a second", 0.99, "00:00:00"},
        {"59.9 s", 59.9, "00:00:59"},
        {"-5 s", -5, "00:00:-5"},
        {"-65 s", -65, "00:-1:-5"},
        {"-3725 s", -3725, "-1:-2:-5"},
        {"beyond 64-bit seconds", 1e300, ConnectViewController::kOutOfRange},
        {"beyond, negative", -1e300, ConnectViewController::kOutOfRange},
    };
    for (const auto& c : cases) {
        SharedPreferences::shared().setValue(*now - c.elapsed, "CONNECTED_TIME");
        // fire() runs one tick directly, without moving the manual clock.
        page->timer()->fire();
        EXPECT_EQ(page->TimerText()->stringValue(), c.shown) << c.name;
    }
    // A stored value that is no number reads as now.
    SharedPreferences::shared().setValue(std::string("yesterday"), "CONNECTED_TIME");
    page->timer()->fire();
    EXPECT_EQ(page->TimerText()->stringValue(), "00:00:00");
}

TEST_F(ConnectedPageTest, ShowsTheSelectionAndTheVersion) {
    StaticContext::selectedService = "shadowsocks";
    StaticContext::selectedServer = *platform::Json::parse(R"({"ServerName":"Tokyo 2","_gid":"jp"})");
    auto page = connected();
    EXPECT_EQ(page->ServerName()->stringValue(), "Tokyo 2");
    EXPECT_TRUE(page->ServerIcon()->image().has_value());
    EXPECT_EQ(page->ServiceName()->stringValue(), "shadowsocks");
    EXPECT_TRUE(page->ServiceIcon()->image().has_value());
    EXPECT_EQ(page->VersionTextField()->stringValue(), "Version : " + platform::bundle::infoValue("CFBundleShortVersionString"));
    EXPECT_EQ(ConnectViewController::instance.lock(), page);

    StaticContext::selectedService = "unknown";
    StaticContext::selectedServer = platform::Json();
    page = connected();
    EXPECT_EQ(page->ServerName()->stringValue(), "");
    EXPECT_FALSE(page->ServerIcon()->image().has_value());
    EXPECT_FALSE(page->ServiceIcon()->image().has_value());
}

// The first tick comes half a second after the page appears. At 0.4 s the scene's text remains. At
// 0.5 s the elapsed time is 7.5 s, which shows as 00:00:07. At 1.0 s it is 8.0 s, which shows as
// 00:00:08.
TEST_F(ConnectedPageTest, TicksEveryHalfSecond) {
    auto page = connected();
    SharedPreferences::shared().setValue(*now - 7, "CONNECTED_TIME");
    advance(0.4);
    EXPECT_EQ(page->TimerText()->stringValue(), "00:00:00") << "the scene's text until the first tick";
    advance(0.1);
    EXPECT_EQ(page->TimerText()->stringValue(), "00:00:07");
    advance(0.5);
    EXPECT_EQ(page->TimerText()->stringValue(), "00:00:08");
}

TEST_F(ConnectedPageTest, TheTimeCountsOnWhileTheMenuCoversThePageAndBackShowsTheSamePage) {
    auto page = connected();
    advance(0.5);
    EXPECT_EQ(page->TimerText()->stringValue(), "00:00:00");
    // The menu button is taken as the second direct subview, so this test depends on the page's
    // subview order.
    ui::View* menuButton = page->view()->subviews()[1];
    uitest::click(*menuButton);
    ASSERT_NE(pages.shownAs<MenuController>(), nullptr);
    PageWorld::settle();
    // From 00:00:00 at half a second in, 61 more seconds give 61.5 s, which reads 00:01:01. The
    // covered page's timer kept firing.
    advance(61);
    // The page's own timer, not a new page.
    EXPECT_EQ(page->TimerText()->stringValue(), "00:01:01");
    PageWorld::request(Pages::Back);
    // Pointer equality shows that Back brings the very same page object back, not a rebuilt one.
    EXPECT_EQ(pages.shownAs<ConnectViewController>(), page);
    advance(2);
    EXPECT_EQ(page->TimerText()->stringValue(), "00:01:03");
}

TEST_F(ConnectedPageTest, DisconnectAsksTheActiveDriverOnlyAndTheTimeFieldActionDoesNothing) {
    CountingVpn fake;
    StaticContext::activeVpn = &fake;
    auto page = connected();
    // The button's action asks StaticContext::activeVpn to disconnect, so the counter rises to 1.
    uitest::click(*page->ConnectButton());
    EXPECT_EQ(fake.stops, 1);
    const std::string before = page->TimerText()->stringValue();
    // The time field's action, called with a null sender, leaves the shown text unchanged.
    page->TimerText(nullptr);
    EXPECT_EQ(page->TimerText()->stringValue(), before);
    // The wide button does the same.
    ui::View* disconnect = nullptr;
    // The wide button is found by its title among the view's direct subviews.
    for (ui::View* v : page->view()->subviews()) {
        if (auto* b = dynamic_cast<controls::FlatButton*>(v); b && b->title() == "Disconnect") disconnect = b;
    }
    ASSERT_NE(disconnect, nullptr);
    uitest::click(*disconnect);
    EXPECT_EQ(fake.stops, 2);
    // Asking the driver to stop does not change the page; only handleVpnStatus swaps pages.
    EXPECT_EQ(pages.shownAs<ConnectViewController>(), page) << "the page goes only with the driver's report";
    StaticContext::activeVpn = nullptr;
    // With no active driver, the click neither counts nor changes the page.
    uitest::click(*disconnect);  // no driver: nothing
    EXPECT_EQ(pages.shownAs<ConnectViewController>(), page);
}

// A connected page that nothing shows or holds stops ticking and goes.
TEST_F(ConnectedPageTest, OnlyPagesTheWindowShowsOrKeepsForBackTick) {
    // The window drops the first page when the second replaces it. runUntil drains the main queue,
    // because the page may be released only there.
    std::weak_ptr<ConnectViewController> first = connected();
    std::weak_ptr<ConnectViewController> second = connected();
    EXPECT_TRUE(PageWorld::runUntil([&] { return first.expired(); })) << "the replaced page goes";
    // Exactly one timer above the baseline: only the second page still ticks.
    EXPECT_EQ(ui::Timer::scheduledCount(), timersBefore + 1);
    EXPECT_EQ(ConnectViewController::instance.lock(), second.lock());

    // The driver goes down while the connected page is current: the main page replaces it,
    // and nothing ticks any more.
    pages.windowController->handleVpnStatus(VPNStatus::DISCONNECTED);
    ASSERT_NE(pages.shownAs<MainViewController>(), nullptr);
    EXPECT_TRUE(PageWorld::runUntil([&] { return second.expired(); }));
    // Back to the baseline: once the main page replaces the connected page and nothing keeps it,
    // no connected-page timer remains.
    EXPECT_EQ(ui::Timer::scheduledCount(), timersBefore);
    EXPECT_EQ(ConnectViewController::instance.lock(), nullptr);

    // Kept for Back while the menu shows: it ticks on, and Back shows it again.
    std::weak_ptr<ConnectViewController> third = connected();
    // The menu keeps the connected page for Back, so the page stays alive and its timer stays
    // scheduled.
    PageWorld::request(Pages::Menu);
    PageWorld::settle();
    ASSERT_FALSE(third.expired());
    EXPECT_EQ(ui::Timer::scheduledCount(), timersBefore + 1);
    // Five seconds after the third report, the kept page reads 00:00:05, which shows it ticked
    // while covered.
    advance(5);
    EXPECT_EQ(third.lock()->TimerText()->stringValue(), "00:00:05");
    PageWorld::request(Pages::Back);
    EXPECT_EQ(pages.shown(), third.lock());
}
