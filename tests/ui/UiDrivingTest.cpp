/*
 * Checks the uitest helpers that drive controls as a person would. click aims at a control's spot
 * and hits whatever is topmost and enabled there, and performClick runs the press-and-release
 * path. clickRow and clickBelowLastRow reach table rows even out of view, and typeText and
 * pressKey go through the field's editor. AlertRecorder answers modal alerts from a script while
 * recording what was shown. Stacked puts two buttons on one frame to test hit-testing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "UiTestSupport.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using ui::Rect;

namespace {

class Owner : public ui::ViewController {
public:
    std::vector<std::string> pressed;
    void onFront(ui::Control*) { pressed.push_back("front"); }
    void onBack(ui::Control*) { pressed.push_back("back"); }
    // The sender is the table, so clickedRow gives the row the click landed on.
    void onRow(ui::Control* sender) { rows.push_back(static_cast<ui::TableView*>(sender)->clickedRow()); }
    std::vector<int> rows;
};

// Built before the fixture's members so the app exists when the window is made.
struct AppFirst {
    AppFirst() { uitest::app(); }
};

// Two buttons on the same spot, the front one added last.
struct Stacked : AppFirst {
    ui::Window window{Rect(0, 0, 200, 100)};
    Owner owner;
    ui::Button* back = new ui::Button(Rect(20, 20, 120, 40));
    ui::Button* front = new ui::Button(Rect(20, 20, 120, 40));
    Stacked() {
        auto* root = new ui::View(Rect(0, 0, 200, 100));
        owner.setView(root);
        window.setContentView(root);
        root->addSubview(back);
        // Added last, front lies on top of back at the same frame.
        root->addSubview(front);
        back->setTargetAction(&owner, &Owner::onBack);
        front->setTargetAction(&owner, &Owner::onFront);
    }
    // Detaches the shared root from both the window and the owner before members are destroyed,
    // owner first and then window.
    ~Stacked() {
        window.setContentView(nullptr);
        owner.setView(nullptr);
    }
};

}  // namespace

TEST(UiDriving, AClickReachesWhatLiesOnTopAndADisabledControlLetsItThrough) {
    Stacked s;
    uitest::click(*s.front);
    EXPECT_EQ(s.owner.pressed, std::vector<std::string>{"front"});
    // A disabled front button lets the click through to back beneath it.
    s.front->setEnabled(false);
    uitest::click(*s.front);  // aimed at the front button, as a person would
    EXPECT_EQ(s.owner.pressed, (std::vector<std::string>{"front", "back"}));
    // Hidden, it lets the click through as well, even when enabled again.
    s.front->setHidden(true);
    s.front->setEnabled(true);
    uitest::click(*s.front);
    EXPECT_EQ(s.owner.pressed, (std::vector<std::string>{"front", "back", "back"}));
}

TEST(UiDriving, PerformClickTakesThePressAndReleasePath) {
    Stacked s;
    // A real release outside the button sends nothing; performClick releases at the centre.
    s.front->performClick();
    EXPECT_EQ(s.owner.pressed, std::vector<std::string>{"front"});
    // A checkbox advances its state before the action, as under the mouse.
    auto* box = ui::Button::checkBox("Remember", Rect(0, 0, 100, 20));
    s.owner.view()->addSubview(box);
    std::vector<int> states;
    struct Seen : QObject {
        std::vector<int>* states;
        void onBox(ui::Control* c) { states->push_back(static_cast<ui::Button*>(c)->state()); }
    } seen;
    seen.states = &states;
    box->setTargetAction(&seen, &Seen::onBox);
    box->performClick();
    box->performClick();
    // The checkbox goes 0 to 1 to 0, and the action sees the new state each time; once disabled,
    // neither state nor action changes.
    EXPECT_EQ(states, (std::vector<int>{1, 0}));
    box->setEnabled(false);
    box->performClick();
    EXPECT_EQ(states, (std::vector<int>{1, 0}));
}

TEST(UiDriving, ClickRowReachesRowsOutOfViewAndTheAreaBelowTheLast) {
    uitest::app();
    // Rows both owns the action and supplies 40 labels; the window is never shown.
    struct Rows : Owner, ui::TableViewDataSource, ui::TableViewDelegate {
        int count = 40;
        int numberOfRowsInTableView(ui::TableView&) override { return count; }
        ui::View* viewForTableColumn(ui::TableView&, const std::string&, int row) override {
            return ui::TextField::labelWithString("row " + std::to_string(row));
        }
    } rows;
    ui::Window window(Rect(0, 0, 200, 200));
    auto* table = new ui::TableView(Rect(0, 0, 200, 200));
    table->addTableColumn("Name");
    table->setRowHeight(30);
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    // The explicit Owner argument matches onRow, a member of Owner, and rows converts to Owner*.
    table->setTargetAction<Owner>(&rows, &Owner::onRow);
    window.setContentView(table);
    // Forty 30-point rows in 200 points leave about six in view, so rows 39 and 17 need scrolling,
    // and the final 0 scrolls back.
    for (int row : {0, 3, 39, 17, 0}) uitest::clickRow(*table, row);
    EXPECT_EQ(rows.rows, (std::vector<int>{0, 3, 39, 17, 0}));

    rows.rows.clear();
    rows.count = 4;
    table->reloadData();
    // With 4 rows, row 4 is past the end and reports -1, as does a click below the last row.
    uitest::clickRow(*table, 4);
    uitest::clickBelowLastRow(*table);
    uitest::clickRow(*table, 3);
    EXPECT_EQ(rows.rows, (std::vector<int>{-1, -1, 3}));
}

TEST(UiDriving, TypingGoesThroughTheEditorsKeys) {
    uitest::app();
    ui::Window window(Rect(0, 0, 200, 100));
    auto* root = new ui::View(Rect(0, 0, 200, 100));
    auto* field = new ui::TextField(Rect(10, 10, 180, 24));
    auto* label = ui::TextField::labelWithString("fixed", Rect(10, 50, 180, 24));
    root->addSubview(field);
    root->addSubview(label);
    window.setContentView(root);
    field->setStringValue("ab");
    // Typed text is appended after the existing "ab", including the accented character.
    uitest::typeText(*field, "cd é");
    EXPECT_EQ(field->stringValue(), "abcd é");
    // Backspace removes the last character, the é.
    uitest::pressKey(*field, Qt::Key_Backspace);
    EXPECT_EQ(field->stringValue(), "abcd ");
    uitest::clearAndType(*field, "xy");
    EXPECT_EQ(field->stringValue(), "xy");
    // Clearing with an empty string leaves the field empty.
    uitest::clearAndType(*field, "");
    EXPECT_EQ(field->stringValue(), "");
    // A disabled field takes no keys, as for a person.
    field->setEnabled(false);
    uitest::typeText(*field, "zz");
    EXPECT_EQ(field->stringValue(), "");
}

TEST(UiDriving, AlertRecorderAnswersFromItsScriptThenWithTheFirstButton) {
    uitest::app();
    // runModal returns the chosen button's code: 1000 for the first, 1001 for the second, 1002 for
    // the third, as the checks below show.
    auto runAlert = [](const std::string& message, std::vector<std::string> buttons) {
        ui::Alert alert;
        alert.setMessageText(message);
        alert.setInformativeText("info " + message);
        alert.setAlertStyle(ui::AlertStyle::Critical);
        for (const auto& b : buttons) alert.addButtonWithTitle(b);
        return alert.runModal();
    };
    {
        // While in scope, the recorder answers alerts from its script instead of showing a dialog.
        uitest::AlertRecorder alerts;
        alerts.answer(ui::AlertSecondButtonReturn);
        alerts.answerButton("Exit");
        // Three scripted answers used in order: a code, a button by title (Exit is second, giving
        // 1001), and a function of the alert.
        alerts.answerWith([](ui::Alert& a) { return a.messageText() == "third" ? 1002L : 0L; });
        EXPECT_EQ(runAlert("first", {"Retry", "Exit"}), 1001);
        EXPECT_EQ(runAlert("second", {"Retry", "Exit"}), 1001);
        EXPECT_EQ(runAlert("third", {"A", "B", "C"}), 1002);
        EXPECT_EQ(runAlert("fourth", {}), 1000);  // the script is used up: the first button
        EXPECT_EQ(alerts.pendingAnswers(), 0u);
        ASSERT_EQ(alerts.count(), 4u);
        EXPECT_EQ(alerts.shown()[0].message, "first");
        EXPECT_EQ(alerts.shown()[0].informative, "info first");
        EXPECT_EQ(alerts.shown()[0].style, ui::AlertStyle::Critical);
        // An alert with no buttons is recorded with a single "OK".
        EXPECT_EQ(alerts.last().buttons, std::vector<std::string>{"OK"});
    }
    // Gone with the recorder: the real dialog shows again.
    bool dialogShown = false;
    // With the recorder gone, a real dialog shows; the hook clicks its Exit button, giving 1001.
    uitest::whenAlertShown([&](QWidget& shown) {
        dialogShown = true;
        for (auto* b : shown.findChildren<QPushButton*>())
            if (b->text() == "Exit") b->click();
    });
    EXPECT_EQ(runAlert("real", {"Retry", "Exit"}), 1001);
    EXPECT_TRUE(dialogShown);
}
