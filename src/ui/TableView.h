#pragma once
// A one-column list: a data source counts the rows, a delegate makes each row's cell view (from
// registered prototypes by identifier), and a click on a row sends the action with clickedRow.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/Control.h"

class QScrollBar;
class QKeyEvent;
class QFocusEvent;

namespace ui {

class TableView;
class FocusRing;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInTableView(TableView& tableView) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    // The cell view for a row; the table owns it from then on. nullptr leaves the row empty.
    virtual View* viewForTableColumn(TableView& tableView, const std::string& columnIdentifier, int row) = 0;
};

class TableView : public Control {
public:
    explicit TableView(const Rect& frame = {});
    ~TableView() override;

    // Data source and delegate are not owned; the controller that sets them outlives its views.
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* d) { dataSource_ = d; }
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* d) { delegate_ = d; }

    void addTableColumn(const std::string& identifier);
    const std::vector<std::string>& tableColumns() const { return columns_; }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);

    // Cell prototypes by identifier; makeViewWithIdentifier builds a new one (nullptr if unknown).
    void registerCellView(const std::string& identifier, std::function<View*()> make);
    View* makeViewWithIdentifier(const std::string& identifier, QObject* owner = nullptr);

    // Counts the rows again and drops every row view made. A table that was never told to
    // reload does so when it first appears. Row views are made on demand: the delegate is asked
    // only for rows that come into view (and a few around them), and rows far out of view go.
    void reloadData();
    int numberOfRows() const { return rowCount_; }
    // The view of a row, made now if it was not; nullptr for a row that does not exist.
    View* viewAtRow(int row);
    // Where a row shows now (scrolled), in the table's own bottom-left coordinates; an empty
    // rectangle for a row that does not exist.
    Rect rectOfRow(int row) const;
    // Scrolls as little as needed to show the whole row.
    void scrollRowToVisible(int row);
    // The row at a point of the table's own bottom-left coordinates, or -1.
    int rowAtPoint(Point p) const;
    // The row the last click hit, or -1 when it hit no row.
    int clickedRow() const { return clickedRow_; }
    // The row the arrow keys have reached (ringed while the table has the focus), or -1.
    int keyRow() const { return keyRow_; }

    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void layout() override;

protected:
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Up and Down move between the rows; Return picks the row, as a click on it does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    View* rowView(int row);
    void dropRow(std::map<int, View*>::iterator it);
    void updateScroller();
    void tile();
    void placeRing();
    double scrollOffset() const;
    double rowsWidth() const;

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    std::vector<std::string> columns_;
    std::map<std::string, std::function<View*()>> prototypes_;
    double rowHeight_ = 44.0;
    QScrollBar* scroller_ = nullptr;
    View* clip_ = nullptr;  // the row area; rows outside it are cut off
    std::map<int, View*> rows_;  // the row views made, by row
    int rowCount_ = 0;
    int clickedRow_ = -1;
    bool loaded_ = false;
    int pressedRow_ = -1;
    bool pressed_ = false;
    int keyRow_ = -1;
    FocusRing* ring_ = nullptr;
};

}  // namespace ui
