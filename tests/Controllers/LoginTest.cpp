// The login page driven as a person does: typed fields, clicked buttons and links, answered
// alerts, against the backend fixture and a fake browser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "AppWorld.h"
#include "PageLifetime.h"
#include "Controllers/LoginViewController.h"
#include "Controllers/MainStoryboard.h"
#include "core/HttpClient.h"
#include "core/NotificationKeys.h"
#include "core/Pages.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "ui/Storyboard.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using testing::ElementsAre;
using testing::IsEmpty;
using namespace std::chrono_literals;

namespace {

// The Settings object for replies: ShopUrl, LockedUrl and ForgetAccountUrl are the addresses that
// alert buttons and links open.
const char* kSettings =
    R"({"ShopUrl":"https://shop.example.org/buy","LockedUrl":"https://help.example.org/locked","ForgetAccountUrl":"https://example.org/forgot"})";

// Registers the scenes, points HttpClient at the world's login path, and records each page change
// posted through the default notification center. Tests can then check that a refused sign-in asks
// for no page.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::app();
        MainStoryboard::registerScenes();
        // Only the fixture's backend is asked, unless a test replaces the list again.
        HttpClient::baseUrls.replace({world.loginUrl()});
        // The observer stays registered while pageObserver lives. std::any_cast throws if PageName
        // holds anything but a Pages value.
        pageObserver = platform::defaultCenter().addObserver(NotificationKeys::ChangePage, [this](const platform::Notification& n) {
            requested.push_back(std::any_cast<Pages>(n.userInfo.at(NotificationKeys::PageName)));
        });
    }

    void show() {
        // Each call makes a fresh page from the storyboard scene and a new window. The keys test
        // calls it once per run, replacing the previous page.
        page = ui::Storyboard(MainStoryboard::name).instantiate<LoginViewController>("LoginScreen");
        window = std::make_unique<ui::Window>(ui::Rect{0, 0, 400, 640});
        window->setContentViewController(page);
        uitest::showWindowOf(*page->view());
    }

    // Searches every FlatButton below the page's view by title. On a miss it records a failure and
    // returns the view itself, so the caller's click still has a widget.
    ui::View* link(const std::string& title) const {
        for (auto* child : page->view()->findChildren<QWidget*>()) {
            auto* button = dynamic_cast<controls::FlatButton*>(child);
            if (button && button->title() == title) return button;
        }
        ADD_FAILURE() << "no link " << title;
        return page->view();
    }

    // clearAndType replaces the field's text, unlike typeText, which appends to it.
    void signIn(const std::string& user, const std::string& password) {
        uitest::clearAndType(*page->UsernameTextField, user);
        uitest::clearAndType(*page->PasswordTextField, password);
        uitest::click(*page->LoginFlatButton);
    }

    std::string stored(const char* key) const { return SharedPreferences::shared().getText(key, "<none>"); }

    apptest::World world;
    std::shared_ptr<LoginViewController> page;
    std::unique_ptr<ui::Window> window;
    std::vector<Pages> requested;
    platform::NotificationCenter::Registration pageObserver;
};

// The form starts from _USERNAME and _PASSWORD. typeText appends, so "remembered" plus "2" is sent
// as "remembered2". The password with spaces, & and = arrives exactly as typed.
TEST_F(LoginTest, FormComesFromTheRememberedAccountAndTypedTextIsSent) {
    SharedPreferences::shared().setValue(std::string("remembered"), "_USERNAME");
    SharedPreferences::shared().setValue(std::string("old pw"), "_PASSWORD");
    show();
    EXPECT_EQ(page->UsernameTextField->stringValue(), "remembered");
    EXPECT_EQ(page->PasswordTextField->stringValue(), "old pw");
    EXPECT_EQ(page->VersionTextField->stringValue(), "Version : " + platform::bundle::infoValue("CFBundleShortVersionString"));
    EXPECT_TRUE(page->PasswordTextField->isSecure());

    uitest::AlertRecorder alerts;
    uitest::typeText(*page->UsernameTextField, "2");
    uitest::clearAndType(*page->PasswordTextField, " s p&a=ce ");
    uitest::click(*page->LoginFlatButton);
    ASSERT_TRUE(world.waitForRequests(1));
    // Waiting for the reply's alert as well means the request is fully handled before the test
    // ends.
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 1; }));
    const auto logins = world.logins();
    EXPECT_EQ(logins[0].username, "remembered2");
    EXPECT_EQ(logins[0].password, " s p&a=ce ");
}

// Empty fields are not refused on the page; the request goes out with both values empty.
TEST_F(LoginTest, EmptyFieldsAreSentAsTheyAre) {
    show();
    uitest::AlertRecorder alerts;
    uitest::click(*page->LoginFlatButton);
    ASSERT_TRUE(world.waitForRequests(1));
    EXPECT_EQ(world.logins()[0].username, "");
    EXPECT_EQ(world.logins()[0].password, "");
}

// ---- account states

struct StateCase {
    const char* name;
    const char* status;
    const char* message;
    const char* informative;
    std::vector<std::string> buttons;
    ui::AlertStyle style;
    const char* answer;        // the button pressed; nullptr: the first
    std::vector<std::string> opened;
    // Defaults to kSettings. A case may give its own Settings to see what a link that is not text
    // opens.
    std::string settings = kSettings;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class AccountStates : public LoginTest, public testing::WithParamInterface<StateCase> {};

// For each status this checks the alert's texts, buttons and style, and the address the chosen
// button opens. It also checks that nothing is stored and no page is requested.
TEST_P(AccountStates, AlertNamesTheStateAndItsLinkOpensFromSettings) {
    const auto& c = GetParam();
    SharedPreferences::shared().setValue(std::string("prev"), "USERNAME");
    world.replyStatus(c.status, c.settings);
    show();
    uitest::AlertRecorder alerts;
    // With no answer set, the recorder presses the first button, as the answer field's comment
    // says.
    if (c.answer) alerts.answerButton(c.answer);
    signIn("ann", "pw");
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 1; }));
    EXPECT_EQ(alerts.last().message, c.message);
    EXPECT_EQ(alerts.last().informative, c.informative);
    EXPECT_EQ(alerts.last().buttons, c.buttons);
    EXPECT_EQ(alerts.last().style, c.style);
    if (!c.opened.empty()) {
        ASSERT_TRUE(world.waitForOpenedUrls(c.opened.size()));
    }
    // The predicate never holds, so this only drains the main queue for 100 ms, giving any extra
    // open a chance to show up.
    apptest::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(world.openedUrls(), c.opened);
    // Nothing stored, the page stays with what was typed.
    EXPECT_EQ(stored("USERNAME"), "prev");
    EXPECT_EQ(stored("_USERNAME"), "<none>");
    EXPECT_THAT(requested, IsEmpty());
    EXPECT_EQ(page->UsernameTextField->stringValue(), "ann");
    EXPECT_EQ(window->contentViewController(), page);
}

using S = ui::AlertStyle;
// Status names match in any letter case ("Expired", "LOCKED"). An unknown status is treated as
// invalid. A ShopUrl that is a number opens nothing, even when Recharge is pressed.
INSTANTIATE_TEST_SUITE_P(
    States, AccountStates,
    testing::Values(
        StateCase{"invalid", "invalid", "Error", "Invalid Username / Password", {"OK"}, S::Critical, nullptr, {}},
        StateCase{"unknownIsInvalid", "what", "Error", "Invalid Username / Password", {"OK"}, S::Critical, nullptr, {}},
        StateCase{"expiredRecharge", "expired", "", "Your Account has expired", {"Recharge", "Close"}, S::Informational,
                  "Recharge", {"https://shop.example.org/buy"}},
        StateCase{"expiredClose", "Expired", "", "Your Account has expired", {"Recharge", "Close"}, S::Informational,
                  "Close", {}},
        StateCase{"expiredWithoutShopUrl", "expired", "", "Your Account has expired", {"Recharge", "Close"},
                  S::Informational, "Recharge", {}, R"({"ShopUrl":5})"},
        StateCase{"lockedMoreInformation", "locked", "", "Your Account has locked", {"More Information", "Close"},
                  S::Informational, "More Information", {"https://help.example.org/locked"}},
        StateCase{"lockedClose", "LOCKED", "", "Your Account has locked", {"More Information", "Close"}, S::Informational,
                  "Close", {}},
        StateCase{"disabled", "disabled", "", "Your Account has disabled", {"OK"}, S::Critical, nullptr, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- a valid account and the remember check box, read when the reply comes

struct RememberCase {
    const char* name;
    // The box's state when the reply arrives. "remembered" says whether _USERNAME and _PASSWORD
    // should take the new account.
    int stateAtReply;
    bool remembered;
};
class Remember : public LoginTest, public testing::WithParamInterface<RememberCase> {};

TEST_P(Remember, ValidStoresTheAccountAndRemembersItOnlyWhenTheBoxIsOnAtTheReply) {
    const auto& c = GetParam();
    SharedPreferences::shared().setValue(std::string("earlier"), "_USERNAME");
    SharedPreferences::shared().setValue(std::string("earlier pw"), "_PASSWORD");
    // The reply waits, so the box can change while the request is out.
    std::atomic<bool> release{false};
    // The handler spins on the fixture's thread until release, holding the reply back so the box
    // can change while the request is out.
    world.backend.handle("/api/mac", [&](const backendfixture::SeenRequest&) {
        while (!release) std::this_thread::sleep_for(5ms);
        return backendfixture::Reply(200, backendfixture::envelope(apptest::replyJson("ok", kSettings)));
    });
    show();
    // Mixed state is allowed so the StateMixed case can be set at all.
    page->RememberMeNSButton->setAllowsMixedState(true);
    // The box starts in the opposite state (Off for On, On for Off or Mixed). That proves the
    // state is read at the reply, not at the click.
    page->RememberMeNSButton->setState(c.stateAtReply == ui::StateOn ? ui::StateOff : ui::StateOn);
    signIn("new user", "new \"pw\"");
    ASSERT_TRUE(world.waitForRequests(1));
    page->RememberMeNSButton->setState(c.stateAtReply);
    // The page goes from the window; the request still holds it.
    window->setContentViewController(nullptr);
    std::weak_ptr<LoginViewController> weak = page;
    page.reset();
    release = true;
    ASSERT_TRUE(apptest::runUntil([&] { return !requested.empty(); }));
    // A valid account asks for exactly one page, Main.
    EXPECT_THAT(requested, ElementsAre(Pages::Main));
    // USERNAME and PASSWORD are stored on every valid reply. The remembered pair changes only when
    // the box is on.
    EXPECT_EQ(stored("USERNAME"), "new user");
    EXPECT_EQ(stored("PASSWORD"), "new \"pw\"");
    EXPECT_EQ(stored("_USERNAME"), c.remembered ? "new user" : "earlier");
    EXPECT_EQ(stored("_PASSWORD"), c.remembered ? "new \"pw\"" : "earlier pw");
    ASSERT_TRUE(apptest::runUntil([&] { return weak.expired(); }));
}

INSTANTIATE_TEST_SUITE_P(Box, Remember,
                         testing::Values(RememberCase{"onAtTheReply", ui::StateOn, true},
                                         RememberCase{"offAtTheReply", ui::StateOff, false},
                                         RememberCase{"mixedCountsAsOff", ui::StateMixed, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LoginTest, TheCheckBoxIsClickedLikeAnyOther) {
    show();
    const int before = page->RememberMeNSButton->state();
    uitest::click(*page->RememberMeNSButton);
    EXPECT_NE(page->RememberMeNSButton->state(), before);
}

// ---- keys

// Return in the form signs in with what was typed, from either field, as the Login button does.
TEST_F(LoginTest, ReturnInTheFormPressesLogin) {
    // Four runs: Return and keypad Enter, each pressed in the username field and in the password
    // field. Enter is sent with KeypadModifier, as a keypad key arrives.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        for (int fieldIndex : {0, 1}) {
            show();
            uitest::AlertRecorder alerts;
            // Requests from earlier runs are counted first, so each run waits for exactly one
            // more.
            const std::size_t before = world.logins().size();
            uitest::clearAndType(*page->UsernameTextField, "kim");
            uitest::clearAndType(*page->PasswordTextField, "pw");
            ui::TextField& field = fieldIndex == 0 ? *page->UsernameTextField : *page->PasswordTextField;
            uitest::pressKey(field, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            ASSERT_TRUE(world.waitForRequests(before + 1)) << fieldIndex;
            ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 1; }));
            EXPECT_EQ(world.logins().back().username, "kim");
            EXPECT_EQ(world.logins().back().password, "pw");
        }
    }
}

// The reply reader ends its task only after the main thread has handled the reply and let go of
// the page: the page still goes on the main thread.
TEST_F(LoginTest, ThePageGoesOnTheMainThreadWhenTheReplyReaderFinishesLast) {
    // The gate holds each reply reader at the end of its task until allow(). held() == 1 means one
    // reader is waiting there.
    apptest::ReplyReaderGate gate;
    show();
    apptest::DeathWatch death(*page);
    uitest::AlertRecorder alerts;
    uitest::clearAndType(*page->UsernameTextField, "kim");
    uitest::clearAndType(*page->PasswordTextField, "pw");
    uitest::pressKey(*page->PasswordTextField, Qt::Key_Return);
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 1 && gate.held() == 1; }));
    EXPECT_EQ(alerts.last().informative, "Invalid Username / Password");
    // The main thread lets go of the page; the reader has not yet ended its task.
    window.reset();
    page.reset();
    EXPECT_TRUE(death.died()) << "the reply reader holds the page";
    // Letting the reader finish drops its hold; the page must still be destroyed on the main
    // thread.
    gate.allow(1);
    ASSERT_TRUE(apptest::runUntil([&] { return death.died(); }));
    EXPECT_TRUE(death.diedOnMainThread());
}

// Tab goes through the page in reading order; Space presses the focused control.
TEST_F(LoginTest, TabGoesThroughThePageInReadingOrderAndSpacePresses) {
    show();
    // Typing nothing into the first field just gives it the focus that starts the Tab chain.
    uitest::typeText(*page->UsernameTextField, "");  // the focus starts in the first field
    std::vector<QWidget*> order{QApplication::focusWidget()};
    // Six Tabs visit the other five controls and wrap back to the username field, so the order has
    // seven entries ending where it began.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected{page->UsernameTextField->editor(), page->PasswordTextField->editor(),
                                         page->RememberMeNSButton.data(),    page->LoginFlatButton.data(),
                                         link("Forgot password"),            link("Purchase"),
                                         page->UsernameTextField->editor()};
    EXPECT_EQ(order, expected);
    // The control with the keyboard shows a ring in the focus colour at its edge.
    const QImage picture = window->grab().toImage();
    // The sampled point is 1 px inside the username field's left edge, halfway down, mapped into
    // window coordinates. The grab is scaled by devicePixelRatio, so the point is multiplied by
    // the same factor.
    const QPoint edge = page->UsernameTextField->mapTo(window.get(), QPoint(1, page->UsernameTextField->height() / 2));
    const QColor ring = picture.pixelColor(edge * picture.devicePixelRatio());
    // A ring in the focus colour means a blue-dominant pixel: blue above 200 and more than 60
    // above red.
    EXPECT_GT(ring.blue(), 200) << ring.name().toStdString();
    EXPECT_GT(ring.blue(), ring.red() + 60) << ring.name().toStdString();
    // Back to the check box, then Space toggles it as a click would.
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), page->RememberMeNSButton.data());
    const int state = page->RememberMeNSButton->state();
    uitest::pressKey(*page->RememberMeNSButton, Qt::Key_Space);
    EXPECT_NE(page->RememberMeNSButton->state(), state);
}

// ---- failures and Retry

TEST_F(LoginTest, RetrySendsTheFailedRequestsCredentialsToTheNextBaseUrlAndCloseStays) {
    // Two base URLs. The first answers 500; the second answers 200 with a body that is not Base64,
    // which leads to the second alert.
    HttpClient::baseUrls.replace({world.loginUrl(), world.backend.url("/api/alt")});
    world.backend.reply("/api/mac", backendfixture::Reply(500, "no"));
    world.backend.reply("/api/alt", backendfixture::Reply(200, "not base64 at all"));
    show();
    uitest::AlertRecorder alerts;
    // The first alert's answer writes "changed" into the username field and presses Retry, the
    // first button. The second alert is answered with Close.
    alerts.answerWith([&](ui::Alert&) {
        // What the fields hold now is not what the retry sends.
        page->UsernameTextField->setStringValue("changed");
        return ui::AlertFirstButtonReturn;
    });
    alerts.answerButton("Close");
    signIn("ann", "pw 1");
    ASSERT_TRUE(apptest::runUntil([&] { return alerts.count() == 2; }));
    EXPECT_EQ(alerts.shown()[0].message, "Error");
    EXPECT_EQ(alerts.shown()[0].informative, "Invalid Http Response Code");
    EXPECT_THAT(alerts.shown()[0].buttons, ElementsAre("Retry", "Close"));
    EXPECT_EQ(alerts.shown()[0].style, ui::AlertStyle::Critical);
    EXPECT_EQ(alerts.shown()[1].informative, "Invalid server response");
    const auto logins = world.logins();
    // Retry sent the failed request's ann / pw 1 to the next base URL, not the field's new text.
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].path, "/api/mac");
    EXPECT_EQ(logins[1].path, "/api/alt");
    EXPECT_EQ(logins[1].username, "ann");
    EXPECT_EQ(logins[1].password, "pw 1");
    // Draining for 100 more ms still shows two requests: Close sends nothing further.
    apptest::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(world.logins().size(), 2u);
    EXPECT_THAT(requested, IsEmpty());
}

TEST_F(LoginTest, NoResponseAtAllShowsItsOwnText) {
    show();
    uitest::AlertRecorder alerts;
    alerts.answerButton("Close");
    // The handler is called directly with neither data nor error. The third argument carries the
    // page and the credentials that a Retry would send.
    page->handleLoginResponse(std::nullopt, std::nullopt, {page, "a", "b"});
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().informative, "No response");
    EXPECT_THAT(alerts.last().buttons, ElementsAre("Retry", "Close"));
}

// ---- links

TEST_F(LoginTest, LinksOpenTheSettingsAddressesAndNothingBeforeAReply) {
    // Before apiResponse is set here, both links open nothing.
    show();
    uitest::click(*link("Forgot password"));
    uitest::click(*link("Purchase"));
    apptest::runUntil([] { return false; }, 200ms);
    EXPECT_THAT(world.openedUrls(), IsEmpty());

    // Setting apiResponse stands in for a read reply. Forgot password then opens ForgetAccountUrl
    // and Purchase opens ShopUrl, in click order.
    StaticContext::apiResponse = platform::Json::parse(apptest::replyJson("ok", kSettings));
    uitest::click(*link("Forgot password"));
    ASSERT_TRUE(world.waitForOpenedUrls(1));
    uitest::click(*link("Purchase"));
    ASSERT_TRUE(world.waitForOpenedUrls(2));
    EXPECT_THAT(world.openedUrls(), ElementsAre("https://example.org/forgot", "https://shop.example.org/buy"));
}

}  // namespace
