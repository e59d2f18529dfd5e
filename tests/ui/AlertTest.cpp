#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "UiTestSupport.h"
#include "ui/Alert.h"
#include "ui/TextField.h"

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

// Without a handler the alert is a real modal dialog; a click on one of its buttons answers.
TEST(AlertDialog, ClickingAButtonOfTheRealDialogAnswersItsResponse) {
    uitest::app();
    for (const char* pick : {"Retry", "Close"}) {
        Alert alert;
        alert.setMessageText("Error");
        alert.addButtonWithTitle("Retry");
        alert.addButtonWithTitle("Close");
        auto* field = new ui::SecureTextField(ui::Rect(0, 0, 200, 24));
        alert.setAccessoryView(field);
        bool clicked = false;
        std::function<void()> clickWhenShown;
        clickWhenShown = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                QTimer::singleShot(10, clickWhenShown);
                return;
            }
            EXPECT_TRUE(field->isVisible());  // the accessory is part of the dialog
            for (auto* b : modal->findChildren<QPushButton*>()) {
                if (b->text() == pick) {
                    b->click();
                    clicked = true;
                }
            }
        };
        QTimer::singleShot(0, clickWhenShown);
        const long response = alert.runModal();
        EXPECT_TRUE(clicked);
        EXPECT_EQ(response, std::string(pick) == "Retry" ? 1000 : 1001);
        EXPECT_EQ(field->parentWidget(), nullptr);  // handed back to the alert
    }
}
