// The login page through the real window controller, driven by the keyboard alone: whenever the
// page shows (after the splash page, after a sign-out, when the window comes back), what a person
// types goes into the form's first empty field, so typing and Return sign in with no click.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <QTest>

#include "AppWorld.h"
#include "Controllers/MainViewController.h"
#include "Controllers/PageActions.h"
#include "Controllers/TavixWindowController.h"
#include "Controllers/WatchGuardService.h"
#include "controls/FlatButton.h"
#include "core/SharedPreferences.h"
#include "ui/Alert.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

namespace {

constexpr int kWaitMs = 10000;  // generous: the suite runs on busy machines

// The backend knows one account, demo / demo.
backendfixture::Reply answerSignIn(const backendfixture::SeenRequest& request) {
    const auto param = [&](const char* key) {
        const auto it = request.params.find(key);
        return it == request.params.end() ? std::string() : it->second;
    };
    const bool known = param("username") == "demo" && param("password") == "demo";
    return backendfixture::Reply(200, backendfixture::envelope(apptest::replyJson(known ? "ok" : "invalid")));
}

struct KeysCase {
    const char* name;
    const char* rememberedUser;      // "_USERNAME", which fills the form
    const char* rememberedPassword;  // "_PASSWORD"
    bool signOutFirst;               // signed in at the start; the menu's Log Out brings the login page
    bool reopen;                     // the window is closed, and a second start brings it back
    const char* keys;                // "\t" Tab, "\r" Return
};
void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class LoginByKeys : public testing::Test {
protected:
    void SetUp() override {
        uitest::app();
        world.backend.handle("/api/mac", answerSignIn);
        dns = apptest::publishBackend(world);
        // The watchdog checks once, when the first main page shows.
        WatchGuardService::shared().setInterval(std::chrono::hours(1));
    }

    ui::Window& window() const { return *controller->window(); }

    // The program's start: the window controller shows its window, with the splash page.
    void start() {
        controller = std::make_shared<TavixWindowController>();
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window(), kWaitMs));
    }

    bool untilShown(Pages page) const {
        return apptest::runUntil([&] { return controller->currentPage == page; });
    }

    controls::FlatButton& buttonTitled(const std::string& title) const {
        for (auto* child : controller->contentViewController()->view()->findChildren<QWidget*>()) {
            auto* button = dynamic_cast<controls::FlatButton*>(child);
            if (button && button->title() == title) return *button;
        }
        throw std::runtime_error("no button " + title);
    }

    apptest::World world;
    std::unique_ptr<apptest::ScriptedDns> dns;
    std::shared_ptr<TavixWindowController> controller;
};

class LoginRows : public LoginByKeys, public testing::WithParamInterface<KeysCase> {};

TEST_P(LoginRows, TypingSignsInWithoutAClick) {
    const auto& c = GetParam();
    auto& preferences = SharedPreferences::shared();
    preferences.setValue(std::string(c.rememberedUser), "_USERNAME");
    preferences.setValue(std::string(c.rememberedPassword), "_PASSWORD");
    if (c.signOutFirst) {
        preferences.setValue(std::string("demo"), "USERNAME");
        preferences.setValue(std::string("demo"), "PASSWORD");
    }
    uitest::AlertRecorder alerts;
    ASSERT_NO_FATAL_FAILURE(start());

    // The splash page's sign-in with the stored account; signed in: the watchdog's check.
    std::size_t seen = 1;
    if (c.signOutFirst) {
        ASSERT_TRUE(untilShown(Pages::Main));
        auto main = std::dynamic_pointer_cast<MainViewController>(controller->contentViewController());
        ASSERT_NE(main, nullptr);
        uitest::click(*main->MenuFlatbutton);
        ASSERT_EQ(controller->currentPage, Pages::Menu);
        uitest::click(buttonTitled("Log Out"));
        seen = 3;  // and the splash page's sign-in with the account it forgot
    }
    ASSERT_TRUE(untilShown(Pages::Login));
    ASSERT_TRUE(world.waitForRequests(seen));
    if (c.reopen) {
        window().close();
        ASSERT_FALSE(window().isVisible());
        uitest::app().reopen();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window(), kWaitMs));
    }

    uitest::typeAtKeyboard(c.keys);
    ASSERT_TRUE(world.waitForRequests(seen + 1));
    const auto logins = world.logins();
    EXPECT_EQ(logins[seen].username, "demo");
    EXPECT_EQ(logins[seen].password, "demo");
    if (HasFailure()) return;  // refused: the page stays
    EXPECT_TRUE(untilShown(Pages::Main));
    EXPECT_EQ(alerts.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LoginRows,
    testing::Values(KeysCase{"emptyForm", "", "", false, false, "demo\tdemo\r"},
                    KeysCase{"rememberedUserNameTypingGoesToThePassword", "demo", "", false, false, "demo\r"},
                    // The remembered password is selected: typing replaces it.
                    KeysCase{"rememberedAccountTypingReplacesThePassword", "demo", "old pw", false, false, "demo\r"},
                    KeysCase{"afterSignOut", "", "", true, false, "demo\tdemo\r"},
                    KeysCase{"windowClosedAndReopened", "demo", "", false, true, "demo\r"}),
    [](const auto& p) { return std::string(p.param.name); });

// A login page that came while an alert covered the window (a newer page request wins) takes the
// keyboard once the alert is answered.
TEST_F(LoginByKeys, APageShownUnderAnAlertTakesTheKeyboardWhenItIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(untilShown(Pages::Login));
    ASSERT_TRUE(world.waitForRequests(1));
    const auto refused = controller->contentViewController();
    bool answered = false;
    uitest::whenAlertShown([&](QWidget&) {
        Controllers::requestPage(Pages::Login);
        EXPECT_NE(controller->contentViewController(), refused);
        uitest::pressKeyInAlert(Qt::Key_Return);
        answered = true;
    });
    uitest::typeAtKeyboard("ann\tpw\r");
    ASSERT_TRUE(apptest::runUntil([&] { return answered && !ui::Alert::shownAlert(); }));

    uitest::typeAtKeyboard("demo\tdemo\r");
    ASSERT_TRUE(world.waitForRequests(3));
    const auto logins = world.logins();
    EXPECT_EQ(logins[1].username, "ann");
    EXPECT_EQ(logins[2].username, "demo");
    EXPECT_EQ(logins[2].password, "demo");
}

}  // namespace
