#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "UiTestSupport.h"
#include "ui/Alert.h"
#include "ui/Button.h"
#include "ui/TextField.h"
#include "ui/Window.h"

using ui::Alert;

TEST(AlertResponses, ButtonsAnswerInTheOrderTheyWereAdded) {
    uitest::app();
    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{}, {"OK"}},  // the single default button
        {{"Retry", "Exit"}, {"Retry", "Exit"}},
        {{"Download", "Cancel", "Later"}, {"Download", "Cancel", "Later"}},
    };
    for (const auto& c : cases) {
        for (std::size_t pick = 0; pick < c.shown.size(); ++pick) {
            uitest::AlertAnswerer answerer([&](Alert& a) {
                // The handler answers with the response of the button it picks.
                EXPECT_EQ(a.shownButtonTitles(), c.shown);
                return ui::AlertFirstButtonReturn + static_cast<long>(pick);
            });
            Alert alert;
            alert.setMessageText("Error");
            alert.setInformativeText("Something failed");
            alert.setAlertStyle(ui::AlertStyle::Critical);
            for (const auto& title : c.added) alert.addButtonWithTitle(title);
            EXPECT_EQ(alert.runModal(), 1000 + static_cast<long>(pick));
            ASSERT_EQ(answerer.seen.size(), 1u);
            EXPECT_EQ(answerer.seen[0].message, "Error");
            EXPECT_EQ(answerer.seen[0].informative, "Something failed");
            EXPECT_EQ(answerer.seen[0].style, ui::AlertStyle::Critical);
        }
    }
}

TEST(AlertResponses, DefaultStyleIsWarningAndAccessoryIsOwned) {
    uitest::app();
    QPointer<ui::TextField> field;
    {
        Alert alert;
        EXPECT_EQ(alert.alertStyle(), ui::AlertStyle::Warning);
        field = new ui::TextField(ui::Rect(0, 0, 200, 24));
        alert.setAccessoryView(field);
        EXPECT_EQ(alert.accessoryView(), field.data());
    }
    EXPECT_TRUE(field.isNull());
}

// Without a handler the alert is real; a click on one of its buttons answers.
TEST(AlertDialog, ClickingAButtonOfTheRealAlertAnswersItsResponse) {
    uitest::app();
    for (const char* pick : {"Retry", "Close"}) {
        Alert alert;
        alert.setMessageText("Error");
        alert.addButtonWithTitle("Retry");
        alert.addButtonWithTitle("Close");
        auto* field = new ui::SecureTextField(ui::Rect(0, 0, 200, 24));
        alert.setAccessoryView(field);
        bool clicked = false;
        uitest::whenAlertShown([&](QWidget& shown) {
            EXPECT_TRUE(field->isVisible());  // the accessory is part of the alert
            EXPECT_TRUE(shown.isAncestorOf(field));
            for (auto* b : shown.findChildren<QPushButton*>()) {
                if (b->text() == pick) {
                    b->click();
                    clicked = true;
                }
            }
        });
        const long response = alert.runModal();
        EXPECT_TRUE(clicked);
        EXPECT_EQ(response, std::string(pick) == "Retry" ? 1000 : 1001);
        EXPECT_EQ(field->parentWidget(), nullptr);  // handed back to the alert
        EXPECT_EQ(Alert::shownAlert(), nullptr);
    }
}

// Backend text in an alert (a server's message, an error text) shows exactly as it came:
// markup stays text, and nothing it names is loaded. (The image named is one that does not
// exist: were the text rich, "/dev/zero" would grow the test without bound instead of failing.)
TEST(AlertDialog, EveryTextShowsAsPlainText) {
    uitest::app();
    const std::string message = "<b>x</b>";
    const std::string informative = "<img src=\"/nonexistent/zephyrmont.png\"> & <a href=\"file:///etc/shadow\">here</a>";
    Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    std::vector<std::pair<Qt::TextFormat, std::string>> labels;
    uitest::whenAlertShown([&](QWidget& shown) {
        for (auto* label : shown.findChildren<QLabel*>()) labels.emplace_back(label->textFormat(), label->text().toStdString());
        uitest::pressKeyInAlert(Qt::Key_Return);
    });
    EXPECT_EQ(alert.runModal(), ui::AlertFirstButtonReturn);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], std::make_pair(Qt::PlainText, message));
    EXPECT_EQ(labels[1], std::make_pair(Qt::PlainText, informative));
}

// Return presses the first button; Escape "Cancel" or "Close", or the only button; Tab moves
// through the fields and buttons (left to right, then round) and Space presses the focused one.
TEST(AlertDialog, KeysAnswerLikeTheButtons) {
    uitest::app();
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        bool accessory;
        std::vector<Qt::Key> keys;
        long expected;
    };
    const Case cases[] = {
        {"Return: the first", {"Retry", "Close"}, false, {Qt::Key_Return}, 1000},
        {"Enter: the first", {"Retry", "Close"}, false, {Qt::Key_Enter}, 1000},
        {"Escape: Close", {"Retry", "Close"}, false, {Qt::Key_Escape}, 1001},
        {"Escape: Cancel", {"OK", "Cancel"}, true, {Qt::Key_Escape}, 1001},
        {"Return in the field: the first", {"OK", "Cancel"}, true, {Qt::Key_Return}, 1000},
        {"Escape: the only button", {}, false, {Qt::Key_Escape}, 1000},
        {"Escape without a way out does nothing", {"Update", "Later"}, false, {Qt::Key_Escape, Qt::Key_Return}, 1000},
        // The first button (on the right) has the focus: Tab wraps to the leftmost.
        {"Tab then Space", {"A", "B", "C"}, false, {Qt::Key_Tab, Qt::Key_Space}, 1002},
        {"Tab twice then Space", {"A", "B", "C"}, false, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, 1001},
        {"Backtab then Space", {"A", "B", "C"}, false, {Qt::Key_Backtab, Qt::Key_Space}, 1001},
        {"from the field, Tab to the first button's left", {"OK", "Cancel"}, true, {Qt::Key_Tab, Qt::Key_Space}, 1001},
    };
    for (const auto& c : cases) {
        Alert alert;
        alert.setMessageText(c.name);
        for (const auto& b : c.buttons) alert.addButtonWithTitle(b);
        if (c.accessory) alert.setAccessoryView(new ui::SecureTextField(ui::Rect(0, 0, 200, 24)));
        uitest::whenAlertShown([&](QWidget&) {
            for (Qt::Key key : c.keys) uitest::pressKeyInAlert(key);
        });
        EXPECT_EQ(alert.runModal(), c.expected) << c.name;
    }
}

namespace {
// A page with one button that counts its clicks.
struct CountingPage {
    ui::Window window{ui::Rect(0, 0, 400, 640)};
    ui::Button* button = new ui::Button(ui::Rect(100, 300, 200, 40));
    int clicks = 0;
    CountingPage() {
        window.setFixedContentSize({400, 640});
        auto* root = new ui::View(ui::Rect(0, 0, 400, 640));
        root->addSubview(button);
        button->setTitle("Page");
        button->setAction([this](QObject&, ui::Control*) {
            ++clicks;
            return true;
        });
        button->setTarget(&window);
        window.setContentView(root);
        uitest::showWindowOf(*root);
    }
};
}  // namespace

// Over the program's window: the page dimmed under a card in the pages' colours that is as wide
// as its text needs, and the page takes no click until the alert is answered.
TEST(AlertDialog, ShowsOverTheWindowAndHoldsThePage) {
    uitest::app();
    CountingPage page;
    uitest::click(*page.button);
    ASSERT_EQ(page.clicks, 1);
    const QImage before = page.window.grab().toImage();
    Alert alert;
    alert.setMessageText("Invalid Username / Password");
    alert.setAlertStyle(ui::AlertStyle::Critical);
    bool checked = false;
    uitest::whenAlertShown([&](QWidget& shown) {
        checked = true;
        EXPECT_EQ(shown.window(), &page.window);  // inside the window, not a window of its own
        EXPECT_EQ(shown.geometry(), page.window.rect());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        uitest::click(*page.button);  // lands on the alert, not on the page
        EXPECT_EQ(page.clicks, 1);

        auto labels = shown.findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1u);
        const QFontMetrics metrics(labels[0]->font());
        EXPECT_LT(labels[0]->height(), 2 * metrics.lineSpacing()) << "the message wraps";
        EXPECT_LE(labels[0]->mapTo(&page.window, QPoint(labels[0]->width(), 0)).x(), 400);

        const QImage picture = page.window.grab().toImage();
        const QColor corner = picture.pixelColor(5, 5);
        const QColor pageCorner = before.pixelColor(5, 5);
        EXPECT_LT(corner.lightness(), pageCorner.lightness() * 0.6) << "the page is dimmed";
        const QPoint centre = labels[0]->parentWidget()->geometry().center();
        // The card in the pages' dark colours, not a light stock dialog.
        EXPECT_LT(picture.pixelColor(centre.x(), labels[0]->parentWidget()->geometry().bottom() - 4).lightness(), 90);
        uitest::pressKeyInAlert(Qt::Key_Return);
    });
    EXPECT_EQ(alert.runModal(), 1000);
    EXPECT_TRUE(checked);
    uitest::click(*page.button);
    EXPECT_EQ(page.clicks, 2);
}

// A page shown while the alert is open (the newest page request wins) goes under the alert.
TEST(AlertDialog, APageShownWhileItIsOpenGoesUnderIt) {
    uitest::app();
    CountingPage page;
    Alert alert;
    alert.setMessageText("Error");
    uitest::whenAlertShown([&](QWidget& shown) {
        auto* next = new ui::View(ui::Rect(0, 0, 400, 640));
        page.window.setContentView(next);
        QApplication::processEvents();
        QWidget* top = page.window.childAt(QPoint(5, 5));
        EXPECT_TRUE(top == &shown || shown.isAncestorOf(top));
        uitest::pressKeyInAlert(Qt::Key_Return);
    });
    EXPECT_EQ(alert.runModal(), 1000);
}

// Without a window the alert is a small window of its own, modal to the application.
TEST(AlertDialog, WithoutAWindowItIsAModalWindowOfItsOwn) {
    uitest::app();
    Alert alert;
    alert.setMessageText("Error");
    uitest::whenAlertShown([&](QWidget& shown) {
        EXPECT_TRUE(shown.isWindow());
        EXPECT_EQ(QApplication::activeModalWidget(), &shown);
        uitest::pressKeyInAlert(Qt::Key_Escape);
    });
    EXPECT_EQ(alert.runModal(), 1000);
}
