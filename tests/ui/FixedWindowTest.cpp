#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using ui::Rect;

namespace {

struct AppFirst {
    AppFirst() { uitest::app(); }
};

class Rows : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<int> clicks;
    int numberOfRowsInTableView(ui::TableView&) override { return 40; }
    ui::View* viewForTableColumn(ui::TableView&, const std::string&, int row) override {
        return ui::TextField::labelWithString("row " + std::to_string(row));
    }
    void onRow(ui::Control* sender) { clicks.push_back(static_cast<ui::TableView*>(sender)->clickedRow()); }
};

// A page laid out from its own size: a header strip and a table filling the rest.
class ListPage : public ui::View {
public:
    ui::TableView* table = new ui::TableView;
    explicit ListPage(const Rect& frame) : ui::View(frame) {
        addSubview(table);
        layout();
    }
    void layout() override { table->setFrame(Rect(0, 0, frame().width(), std::max(0.0, frame().height() - 40))); }
};

// The text of the row drawn at a point of the window (top-down window coordinates).
std::string rowDrawnAt(ui::Window& window, QPoint p) {
    QWidget* w = window.childAt(p);
    auto* label = dynamic_cast<ui::TextField*>(w);
    return label ? label->stringValue() : std::string("nothing");
}

}  // namespace

TEST(FixedWindow, EveryContentViewTakesTheWindowsSize) {
    AppFirst app;
    ui::Window window(Rect(0, 0, 300, 300));
    window.setFixedContentSize({320, 480});
    EXPECT_EQ(window.size(), QSize(320, 480));
    for (Rect frame : {Rect(0, 0, 480, 640), Rect(0, 0, 100, 50), Rect(0, 0, 320, 480), Rect()}) {
        auto* view = new ui::View(frame);
        window.setContentView(view);
        EXPECT_EQ(window.size(), QSize(320, 480));
        EXPECT_EQ(view->frame(), Rect(0, 0, 320, 480));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(600, 700);  // as a window manager would on a drag
    EXPECT_EQ(window.size(), QSize(320, 480));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

// The desktop offers only what a fixed-size window does: no maximise, still minimise and close;
// also when the size is fixed after the window is shown.
TEST(FixedWindow, TitleBarOffersNoMaximise) {
    AppFirst app;
    for (bool shownFirst : {false, true}) {
        ui::Window window(Rect(0, 0, 300, 300));
        if (shownFirst) window.show();
        window.setFixedContentSize({400, 640});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (Qt::WindowFlags flags : {window.windowFlags(), window.windowHandle()->flags()}) {
            EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint)) << shownFirst;
            EXPECT_FALSE(flags.testFlag(Qt::WindowFullscreenButtonHint)) << shownFirst;
            EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << shownFirst;
            EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << shownFirst;
            EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << shownFirst;
        }
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.size(), QSize(400, 640));
    }
}

// After a relayout while scrolled, a click on the row drawn at the top once reported another row:
// the rows had moved, the scroll position had not.
TEST(FixedWindow, ATableRelaidOutWhileScrolledReportsTheRowDrawnWhereTheClickLands) {
    AppFirst app;
    ui::Window window(Rect(0, 0, 300, 300));
    window.setFixedContentSize({300, 300});
    Rows rows;
    auto* page = new ListPage(Rect(0, 0, 480, 640));  // laid out at another size first
    rows.setView(page);  // owned by its controller, so it survives being swapped out
    page->table->setRowHeight(30);
    page->table->setDataSource(&rows);
    page->table->setDelegate(&rows);
    page->table->setTargetAction(&rows, &Rows::onRow);
    window.setContentView(page);
    uitest::showWindowOf(*page);
    page->table->scrollRowToVisible(25);

    // Away and back, then a relayout of the page while the table stays scrolled.
    auto* other = new ui::View(Rect(0, 0, 200, 100));
    window.setContentView(other);
    window.setContentView(page);
    page->setFrame(Rect(0, 0, 300, 280));
    page->setFrame(Rect(0, 0, 300, 300));
    EXPECT_EQ(window.size(), QSize(300, 300));

    const int tableTop = 40;  // under the header strip
    for (int y : {tableTop + 5, tableTop + 100, 295}) {
        const std::string drawn = rowDrawnAt(window, QPoint(100, y));
        ASSERT_NE(drawn, "nothing") << y;
        rows.clicks.clear();
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, y));
        ASSERT_EQ(rows.clicks.size(), 1u);
        EXPECT_EQ("row " + std::to_string(rows.clicks[0]), drawn) << "clicked at " << y;
    }
    window.setContentView(nullptr);
    delete page;
}
