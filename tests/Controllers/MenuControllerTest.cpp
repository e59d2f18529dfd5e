// The menu page through the real window controller: the three links through a fake xdg-open,
// Back to the same page, and log-out stopping the tunnel and forgetting only the signed-in account.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Controllers/MainViewController.h"
#include "Controllers/MenuController.h"
#include "PageTestSupport.h"
#include "controls/FlatButton.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;
using testing::UnorderedElementsAre;

namespace {

// Members are built in declaration order, so the alert recorder exists before the page world
// starts and outlives it when the fixture is destroyed.
class MenuPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fake xdg-open lets the test read back each link the menu opens through opened().
        pages.world.addTool("xdg-open");
        pages.start();
    }
    std::shared_ptr<MenuController> openMenu() { return pages.open<MenuController>(Pages::Menu); }
    // Only direct subviews of the menu's view are searched, and the first FlatButton with exactly
    // this title wins. An empty title finds the back button. On a miss it records a failure and
    // throws, so the test cannot go on without a button.
    static controls::FlatButton& button(MenuController& menu, const std::string& title) {
        for (ui::View* v : menu.view()->subviews()) {
            if (auto* b = dynamic_cast<controls::FlatButton*>(v); b && b->title() == title) return *b;
        }
        ADD_FAILURE() << "no button " << title;
        throw std::runtime_error("no button");
    }
    // This gives the first argument of each xdg-open run. The tests compare it unordered, so the
    // order of runs does not matter.
    std::vector<std::string> opened() const { return pages.firstArguments("xdg-open"); }

    uitest::AlertRecorder alerts;
    PageWorld pages;
};

}  // namespace

// The trace: Website before any reply opens nothing. With the first settings, Telegram (the number
// 42) opens nothing, while Website and Support each open. "not a link" opens nothing, and the last
// Telegram URL opens. That makes exactly three runs, no alert, and the menu still shown.
TEST_F(MenuPageTest, TheLinksOpenTheSettingsAddressesThatAreTexts) {
    // Before any reply: nothing.
    auto menu = openMenu();
    uitest::click(button(*menu, "Website"));
    PageWorld::setReply(PageWorld::reply("[]", R"({"WebsiteUrl":"http://127.0.0.1/web","SupportUrl":"https://127.0.0.1/help",
        "TelegramUrl":42})"));
    uitest::click(button(*menu, "Telegram"));  // a number: nothing
    uitest::click(button(*menu, "Website"));
    uitest::click(button(*menu, "Support"));
    PageWorld::setReply(PageWorld::reply("[]", R"({"TelegramUrl":"not a link"})"));
    uitest::click(button(*menu, "Telegram"));  // no URL: nothing
    PageWorld::setReply(PageWorld::reply("[]", R"({"TelegramUrl":"https://127.0.0.1/t"})"));
    uitest::click(button(*menu, "Telegram"));
    ASSERT_TRUE(pages.waitForTool("xdg-open", 3));
    // Because the unordered match needs exactly three entries, it also proves the three clicks
    // that should do nothing added no run.
    EXPECT_THAT(opened(), UnorderedElementsAre("http://127.0.0.1/web", "https://127.0.0.1/help", "https://127.0.0.1/t"));
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(pages.shown(), menu);
}

// Back must give back the same controller object and the same view object, not a rebuilt page.
TEST_F(MenuPageTest, BackShowsTheSamePageWithoutLoadingItAgain) {
    auto main = pages.open<MainViewController>(Pages::Main);
    ui::View* mainView = main->view();
    auto menu = openMenu();
    uitest::click(button(*menu, ""));  // the back button is the one without a title
    EXPECT_EQ(pages.shownAs<MainViewController>(), main);
    EXPECT_EQ(main->view(), mainView);
    // The page state comes back with the page.
    EXPECT_EQ(pages.windowController->currentPage, Pages::Main);
}

TEST_F(MenuPageTest, LogOutStopsTheTunnelAndForgetsOnlyTheSignedInAccount) {
    // Counts disconnect calls; the comma expression adds one and still returns true.
    struct CountingVpn : VPNControlProtocol {
        int stops = 0;
        bool disconnect() override { return ++stops, true; }
    } fake;
    auto& prefs = SharedPreferences::shared();
    prefs.setValue(std::string("alice"), "USERNAME");
    prefs.setValue(std::string("pw"), "PASSWORD");
    prefs.setValue(std::string("alice"), "_USERNAME");
    prefs.setValue(std::string("pw"), "_PASSWORD");
    StaticContext::activeVpn = &fake;
    StaticContext::connectionState = 2;
    StaticContext::selectedService = "Cisco";
    StaticContext::selectedCountry = "Japan";
    StaticContext::selectedServer = *platform::Json::parse(R"({"ServerName":"Tokyo"})");
    PageWorld::setReply(PageWorld::reply("[]"));

    auto menu = openMenu();
    uitest::click(button(*menu, "Log Out"));
    ASSERT_NE(pages.shown(), nullptr);
    EXPECT_EQ(pages.shown()->identifier(), "SplashScreen");
    EXPECT_EQ(pages.windowController->currentPage, Pages::Splash);
    // The expected value is an empty string, not the nullopt default, so the key must hold an
    // empty text.
    EXPECT_EQ(prefs.getValue("USERNAME", std::nullopt), platform::DefaultsValue(std::string()));
    EXPECT_EQ(prefs.getValue("PASSWORD", std::nullopt), platform::DefaultsValue(std::string()));
    EXPECT_EQ(prefs.getText("_USERNAME"), "alice");
    EXPECT_EQ(prefs.getText("_PASSWORD"), "pw");
    // The tunnel ran on the account that signed out.
    EXPECT_EQ(fake.stops, 1);
    EXPECT_EQ(StaticContext::activeVpn, &fake);
    EXPECT_EQ(StaticContext::connectionState, 2);
    EXPECT_EQ(StaticContext::selectedService, "Cisco");
    EXPECT_EQ(StaticContext::selectedCountry, "Japan");
    EXPECT_EQ(StaticContext::selectedServer["ServerName"].text(), "Tokyo");
    EXPECT_TRUE(StaticContext::apiResponse.has_value());
    // Cleared so the static pointer does not outlive fake, which is local to this test.
    StaticContext::activeVpn = nullptr;
}
