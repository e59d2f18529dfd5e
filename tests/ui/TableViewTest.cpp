#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Rect;

namespace {

class ListController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<std::string> names{"alpha", "beta", "gamma"};
    std::vector<int> clicks;

    int numberOfRowsInTableView(ui::TableView&) override { return static_cast<int>(names.size()); }
    ui::View* viewForTableColumn(ui::TableView& table, const std::string& column, int row) override {
        auto* cell = table.makeViewWithIdentifier(column, this);
        if (auto* label = dynamic_cast<ui::TextField*>(cell)) label->setStringValue(names[static_cast<std::size_t>(row)]);
        return cell;
    }
    void onItemClicked(ui::Control* sender) { clicks.push_back(static_cast<ui::TableView*>(sender)->clickedRow()); }
};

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
    EXPECT_EQ(f.controller.clicks, (std::vector<int>{1, 0, -1}));
    EXPECT_EQ(f.table->clickedRow(), -1);
}

TEST(TableView, WithoutATargetTheClickGoesUpToTheOwningController) {
    Fixture f;
    ListController owner;
    auto* holder = new ui::View(Rect(0, 0, 200, 200));
    owner.setView(holder);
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
    window.hide();
    window.show();
    EXPECT_EQ(table->viewAtRow(0), first);
}
