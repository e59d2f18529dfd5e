/*
 * Drives a TableView through its data source and delegate with real mouse clicks and keys on a
 * shown window. Rows are built from a prototype registered per column identifier. Clicks reach the
 * target's action with clickedRow set, and without a target the click goes to the controller
 * owning the enclosing view. Fixture builds a 200 by 200 window with a table of 40-point rows,
 * shows it and reloads. A 20000-row list checks that the table asks only for rows near those in
 * view and lets far rows go.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/TableCellView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Rect;

namespace {

// Serves as page, data source and delegate at once: names supplies the rows and clicks records
// clickedRow from each action.
class ListController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<std::string> names{"alpha", "beta", "gamma"};
    std::vector<int> clicks;

    int numberOfRowsInTableView(ui::TableView&) override { return static_cast<int>(names.size()); }
    ui::View* viewForTableColumn(ui::TableView& table, const std::string& column, int row) override {
        // Asks the table for a cell made from the prototype registered under the column
        // identifier; the dynamic_cast skips filling any other kind of view.
        auto* cell = table.makeViewWithIdentifier(column, this);
        if (auto* label = dynamic_cast<ui::TextField*>(cell)) label->setStringValue(names[static_cast<std::size_t>(row)]);
        return cell;
    }
    // The sender is the table, so clickedRow gives the row hit by the click that fired the action.
    void onItemClicked(ui::Control* sender) { clicks.push_back(static_cast<ui::TableView*>(sender)->clickedRow()); }
};

// Base classes are built before member initializers run, so deriving from this makes the app exist
// before the fixture's window and table are made.
struct AppFirst {
    AppFirst() { uitest::app(); }
};

struct Fixture : AppFirst {
    ui::Window window{Rect(0, 0, 200, 200)};
    ListController controller;
    ui::TableView* table = new ui::TableView(Rect(0, 0, 200, 200));

    Fixture() {
        uitest::app();
        table->addTableColumn("NameCell");
        table->setRowHeight(40);
        table->registerCellView("NameCell", [] { return ui::TextField::labelWithString(""); });
        table->setDataSource(&controller);
        table->setDelegate(&controller);
        table->setTarget(&controller);
        table->setAction(&ListController::onItemClicked);
        window.setContentView(table);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));
        // Reloads after the window is exposed, loading the three names.
        table->reloadData();
    }
    void clickAt(int xFromLeft, int yFromTop) {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(xFromLeft, yFromTop));
    }
};

}  // namespace

TEST(TableView, RowsAreMadeByTheDelegateFromPrototypes) {
    Fixture f;
    ASSERT_EQ(f.table->numberOfRows(), 3);
    auto* second = dynamic_cast<ui::TextField*>(f.table->viewAtRow(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->stringValue(), "beta");
    // An identifier with no registered prototype gives nullptr; row 3 is one past the last of
    // three.
    EXPECT_EQ(f.table->makeViewWithIdentifier("Unknown"), nullptr);
    EXPECT_EQ(f.table->viewAtRow(3), nullptr);

    f.controller.names = {"one"};
    f.table->reloadData();
    EXPECT_EQ(f.table->numberOfRows(), 1);
}

TEST(TableView, ClicksReachTheActionWithClickedRow) {
    Fixture f;
    f.clickAt(50, 60);   // second row (rows go downwards from the top, 40 points each)
    f.clickAt(50, 10);   // first row
    f.clickAt(50, 180);  // below the last row: no row
    // With 40-point rows, y 60 / 40 gives row 1, y 10 gives row 0, and y 180 gives row 4, past the
    // three rows, reported as -1; afterwards clickedRow is back to -1.
    EXPECT_EQ(f.controller.clicks, (std::vector<int>{1, 0, -1}));
    EXPECT_EQ(f.table->clickedRow(), -1);
}

TEST(TableView, WithoutATargetTheClickGoesUpToTheOwningController) {
    Fixture f;
    ListController owner;
    auto* holder = new ui::View(Rect(0, 0, 200, 200));
    owner.setView(holder);
    // With no target the action goes upward: the table sits in holder, holder is owner's view, so
    // owner receives it; y 100 / 40 gives row 2.
    f.table->setTarget(nullptr);
    f.window.setContentView(holder);
    holder->addSubview(f.table);
    f.table->setFrame(Rect(0, 0, 200, 200));
    f.clickAt(50, 100);
    EXPECT_TRUE(f.controller.clicks.empty());
    EXPECT_EQ(owner.clicks, std::vector<int>{2});
    owner.setView(nullptr);
}

TEST(TableView, AsksForItsRowsWhenFirstShownWithoutBeingTold) {
    AppFirst app;
    ui::Window window(Rect(0, 0, 200, 200));
    ListController controller;
    auto* table = new ui::TableView(Rect(0, 0, 200, 200));
    table->addTableColumn("NameCell");
    table->setRowHeight(40);
    table->registerCellView("NameCell", [] { return ui::TextField::labelWithString(""); });
    table->setDataSource(&controller);
    table->setDelegate(&controller);
    // Before the window shows, the table has asked the data source nothing; appearing triggers the
    // first load without reloadData.
    EXPECT_EQ(table->numberOfRows(), 0);  // nothing asked before it appears
    window.setContentView(table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));
    ASSERT_EQ(table->numberOfRows(), 3);
    auto* third = dynamic_cast<ui::TextField*>(table->viewAtRow(2));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->stringValue(), "gamma");

    // Showing it again does not rebuild the rows.
    ui::View* first = table->viewAtRow(0);
    // Hiding and showing again keeps row 0's existing view.
    window.hide();
    window.show();
    EXPECT_EQ(table->viewAtRow(0), first);
}

namespace {
// A catalogue-sized list whose cells count themselves.
class BigList : public ui::TableViewDataSource, public ui::TableViewDelegate, public QObject {
public:
    // Counts live cells so the test can see rows far out of view being released.
    struct Cell : ui::TableCellView {
        static inline int alive = 0;
        ui::TextField* title = ui::TextField::labelWithString("");
        Cell() {
            ++alive;
            addSubview(title);
        }
        ~Cell() override { --alive; }
        // Insets the title 8 points on each side at the cell's full height.
        void layout() override { title->setFrame(Rect(8, 0, frame().width() - 16, frame().height())); }
    };
    int count = 20000;
    std::vector<int> asked;
    std::vector<int> clicks;
    int numberOfRowsInTableView(ui::TableView&) override { return count; }
    ui::View* viewForTableColumn(ui::TableView&, const std::string&, int row) override {
        asked.push_back(row);
        auto* cell = new Cell;
        cell->title->setStringValue("row " + std::to_string(row));
        return cell;
    }
    void onRow(ui::Control* sender) { clicks.push_back(static_cast<ui::TableView*>(sender)->clickedRow()); }
};

void oneTurn() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives "no row" for null or non-Cell views so a failed comparison shows what went wrong.
std::string titleOf(ui::View* row) {
    auto* cell = dynamic_cast<BigList::Cell*>(row);
    return cell ? cell->title->stringValue() : "no row";
}
}  // namespace

TEST(TableViewOnDemand, TwentyThousandRowsOpenAskingOnlyForTheRowsInView) {
    AppFirst app;
    ui::Window window(Rect(0, 0, 320, 480));
    // A fixed 480-point height with 44-point rows shows 480 / 44 = 10.9, so 11 rows.
    window.setFixedContentSize({320, 480});
    BigList list;
    auto* table = new ui::TableView(Rect(0, 0, 320, 480));
    table->setRowHeight(44);
    table->setDataSource(&list);
    table->setDelegate(&list);
    table->setTargetAction(&list, &BigList::onRow);
    window.setContentView(table);
    uitest::showWindowOf(*table);

    EXPECT_EQ(table->numberOfRows(), 20000);
    // 11 rows show in 480 points; a few more around them at most.
    EXPECT_GE(list.asked.size(), 11u);
    EXPECT_LT(list.asked.size(), 30u);
    // If no row is asked twice, a largest row of size - 1 means the rows asked were exactly 0 to n
    // - 1, a block from the top.
    EXPECT_EQ(*std::max_element(list.asked.begin(), list.asked.end()), static_cast<int>(list.asked.size()) - 1);
    EXPECT_EQ(titleOf(table->viewAtRow(0)), "row 0");
    EXPECT_EQ(titleOf(table->viewAtRow(19999)), "row 19999");  // made on request
    EXPECT_EQ(table->viewAtRow(20000), nullptr);

    list.asked.clear();
    // clickRow reaches rows far out of view; afterwards every row asked must be at or above 14900
    // and fewer than 120 asked in all.
    uitest::clickRow(*table, 15000);
    uitest::clickRow(*table, 14990);  // drawn already, a few rows up
    uitest::clickRow(*table, 19999);
    EXPECT_EQ(list.clicks, (std::vector<int>{15000, 14990, 19999}));
    EXPECT_LT(list.asked.size(), 120u);
    for (int row : list.asked) EXPECT_GE(row, 14900) << "asked for a row far from the ones shown";
    oneTurn();
    // After a turn, fewer than 60 cells remain alive out of all those made.
    EXPECT_LT(BigList::Cell::alive, 60) << "rows far out of view are let go";
}

// Tab reaches the list; the arrow keys move a ring from row to row (scrolling it into view) and
// Return picks the ringed row through the same action a click sends.
TEST(TableView, ArrowKeysMoveBetweenRowsAndReturnPicksOne) {
    Fixture f;
    f.controller.names.clear();
    for (int i = 0; i < 12; ++i) f.controller.names.push_back("row " + std::to_string(i));
    f.table->reloadData();
    // Tab focus puts the key ring on row 0.
    f.table->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(f.table->hasFocus());
    EXPECT_EQ(f.table->keyRow(), 0);
    uitest::pressKey(*f.table, Qt::Key_Down);
    uitest::pressKey(*f.table, Qt::Key_Down);
    uitest::pressKey(*f.table, Qt::Key_Up);
    uitest::pressKey(*f.table, Qt::Key_Down);
    // Down, down, up, down moves 0 to 1 to 2 to 1 to 2.
    EXPECT_EQ(f.table->keyRow(), 2);
    uitest::pressKey(*f.table, Qt::Key_Return);
    EXPECT_EQ(f.controller.clicks, std::vector<int>{2});

    // Down past the rows in view scrolls; it stops at the last row.
    for (int i = 0; i < 20; ++i) uitest::pressKey(*f.table, Qt::Key_Down);
    // Twenty more downs from row 2 stop at row 11; the 200-point table holds five 40-point rows,
    // so reaching it needs scrolling.
    EXPECT_EQ(f.table->keyRow(), 11);
    // rectOfRow measures y from the table's bottom; the checks require the row to lie fully within
    // the bounds, with half a point of slack.
    const ui::Rect last = f.table->rectOfRow(11);
    EXPECT_GE(last.y(), 0.0);
    EXPECT_LE(last.y() + last.height(), f.table->bounds().height() + 0.5);
    uitest::pressKey(*f.table, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.controller.clicks, (std::vector<int>{2, 11}));

    // The ring is drawn around the row the keys reached.
    const QImage picture = f.window.grab().toImage();
    // Converts the bottom-up row rectangle to a top-down pixel row, height - y - rowHeight, then
    // samples at x 1 mid-row, scaled by devicePixelRatio to device pixels.
    const int top = static_cast<int>(f.table->bounds().height() - last.y() - last.height());
    const QColor edge = picture.pixelColor(QPoint(1, top + static_cast<int>(last.height()) / 2) * picture.devicePixelRatio());
    // Expects a bluish ring pixel: blue above 200, red below 160.
    EXPECT_GT(edge.blue(), 200) << edge.name().toStdString();
    EXPECT_LT(edge.red(), 160) << edge.name().toStdString();
}
