#include "ui/TableView.h"

#include "ui/FocusRing.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace ui {
namespace {
// Rows go downwards from the top, so the row area measures from its top edge.
class FlippedView : public View {
public:
    bool isFlipped() const override { return true; }
};

// Rows made beyond the visible ones on each side, so a small scroll shows rows already made;
// made rows further out than twice that go.
constexpr int kMarginRows = 4;
}  // namespace

TableView::TableView(const Rect& frame) : Control(frame) {
    clip_ = new FlippedView;
    addSubview(clip_);
    scroller_ = new QScrollBar(Qt::Vertical, this);
    scroller_->setVisible(false);
    QObject::connect(scroller_, &QScrollBar::valueChanged, this, [this] { tile(); });
    setFocusPolicy(Qt::TabFocus);
    layout();
}

TableView::~TableView() = default;

void TableView::addTableColumn(const std::string& identifier) { columns_.push_back(identifier); }

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    layout();
}

void TableView::registerCellView(const std::string& identifier, std::function<View*()> make) {
    prototypes_[identifier] = std::move(make);
}

View* TableView::makeViewWithIdentifier(const std::string& identifier, QObject*) {
    auto it = prototypes_.find(identifier);
    if (it == prototypes_.end() || !it->second) return nullptr;
    View* v = it->second();
    if (v) v->awakeFromNib();
    return v;
}

void TableView::reloadData() {
    loaded_ = true;
    while (!rows_.empty()) dropRow(rows_.begin());
    rowCount_ = dataSource_ ? std::max(0, dataSource_->numberOfRowsInTableView(*this)) : 0;
    if (keyRow_ >= rowCount_) keyRow_ = rowCount_ - 1;
    layout();
}

void TableView::dropRow(std::map<int, View*>::iterator it) {
    View* view = it->second;
    rows_.erase(it);
    // A row may be handling the very event that made it go (a click whose action reloads).
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void TableView::showEvent(QShowEvent* event) {
    Control::showEvent(event);
    if (!loaded_) reloadData();
}

void TableView::wheelEvent(QWheelEvent* event) {
    if (scroller_->maximum() > 0) QCoreApplication::sendEvent(scroller_, event);
    else event->ignore();
}

View* TableView::viewAtRow(int row) {
    if (row < 0 || row >= rowCount_) return nullptr;
    View* view = rowView(row);
    view->setFrame({0, rowHeight_ * row - scrollOffset(), rowsWidth(), rowHeight_});
    return view;
}

View* TableView::rowView(int row) {
    if (auto it = rows_.find(row); it != rows_.end()) return it->second;
    const std::string column = columns_.empty() ? std::string() : columns_.front();
    View* cell = delegate_ ? delegate_->viewForTableColumn(*this, column, row) : nullptr;
    if (!cell) cell = new View;
    clip_->addSubview(cell);
    rows_.emplace(row, cell);
    return cell;
}

double TableView::scrollOffset() const { return scroller_->value(); }

double TableView::rowsWidth() const {
    const double bar = scroller_->isVisibleTo(this) ? scroller_->sizeHint().width() : 0.0;
    return std::max(0.0, frame().width() - bar);
}

void TableView::updateScroller() {
    const double height = frame().height();
    const double content = rowHeight_ * rowCount_;
    const int maximum = std::max(0, static_cast<int>(std::ceil(content - height)));
    const QSignalBlocker quiet(scroller_);  // tiled once by the caller
    scroller_->setVisible(maximum > 0);
    scroller_->setRange(0, maximum);
    scroller_->setPageStep(std::max(1, static_cast<int>(height)));
    scroller_->setSingleStep(std::max(1, static_cast<int>(rowHeight_)));
    const int barWidth = scroller_->sizeHint().width();
    scroller_->setGeometry(static_cast<int>(frame().width()) - barWidth, 0, barWidth, static_cast<int>(height));
}

void TableView::layout() {
    if (!clip_ || !scroller_) return;
    updateScroller();
    clip_->setFrame({0, 0, rowsWidth(), frame().height()});
    tile();
}

void TableView::tile() {
    if (rowHeight_ <= 0 || rowCount_ == 0) {
        while (!rows_.empty()) dropRow(rows_.begin());
        return;
    }
    const double offset = scrollOffset();
    const int firstShown = static_cast<int>(std::floor(offset / rowHeight_));
    const int lastShown = static_cast<int>(std::floor((offset + frame().height()) / rowHeight_));
    const int first = std::max(0, firstShown - kMarginRows);
    const int last = std::min(rowCount_ - 1, lastShown + kMarginRows);
    for (auto it = rows_.begin(); it != rows_.end();) {
        const int row = it->first;
        auto next = std::next(it);
        if (row < first - kMarginRows || row > last + kMarginRows) dropRow(it);
        it = next;
    }
    for (int row = first; row <= last; ++row) rowView(row);
    const double width = rowsWidth();
    for (auto& [row, view] : rows_) view->setFrame({0, rowHeight_ * row - offset, width, rowHeight_});
    placeRing();
}

void TableView::placeRing() {
    if (!ring_) return;
    if (!hasFocus() || keyRow_ < 0 || keyRow_ >= rowCount_) {
        ring_->hide();
        return;
    }
    const double top = rowHeight_ * keyRow_ - scrollOffset();
    ring_->showAround(QRect(0, static_cast<int>(std::lround(top)), static_cast<int>(rowsWidth()), static_cast<int>(rowHeight_)));
}

void TableView::focusInEvent(QFocusEvent* event) {
    Control::focusInEvent(event);
    if (!ring_) ring_ = new FocusRing(this);
    if (keyRow_ < 0 && rowCount_ > 0) keyRow_ = std::min(rowCount_ - 1, static_cast<int>(std::ceil(scrollOffset() / rowHeight_)));
    placeRing();
}

void TableView::focusOutEvent(QFocusEvent* event) {
    Control::focusOutEvent(event);
    placeRing();
}

void TableView::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (!plain || rowCount_ == 0 || !isEnabled()) return Control::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        const int step = event->key() == Qt::Key_Down ? 1 : -1;
        keyRow_ = std::clamp(keyRow_ < 0 ? 0 : keyRow_ + step, 0, rowCount_ - 1);
        scrollRowToVisible(keyRow_);
        tile();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (keyRow_ < 0) break;
        scrollRowToVisible(keyRow_);
        const Rect r = rectOfRow(keyRow_);
        sendClick(*this, convertToQt({r.x() + r.width() / 2, r.y() + r.height() / 2}));
        return;
    }
    default:
        break;
    }
    Control::keyPressEvent(event);
}

Rect TableView::rectOfRow(int row) const {
    if (row < 0 || row >= rowCount_) return {};
    const double top = rowHeight_ * row - scrollOffset();
    return {0, frame().height() - top - rowHeight_, rowsWidth(), rowHeight_};
}

void TableView::scrollRowToVisible(int row) {
    if (row < 0 || row >= rowCount_) return;
    const double top = rowHeight_ * row;
    const double offset = scrollOffset();
    if (top < offset) scroller_->setValue(static_cast<int>(std::floor(top)));
    else if (top + rowHeight_ > offset + frame().height())
        scroller_->setValue(static_cast<int>(std::ceil(top + rowHeight_ - frame().height())));
}

int TableView::rowAtPoint(Point p) const {
    // From the table's bottom-left point to the top of the rows, scrolled.
    const double fromTop = frame().height() - p.y + scrollOffset();
    if (p.x < 0 || p.x >= rowsWidth() || p.y < 0 || p.y > frame().height() || rowHeight_ <= 0) return -1;
    const int row = static_cast<int>(std::floor(fromTop / rowHeight_));
    return row < rowCount_ ? row : -1;
}

void TableView::mouseDown(const MouseEvent& event) {
    if (!isEnabled()) return;
    pressed_ = true;
    pressedRow_ = rowAtPoint(event.locationInView);
}

void TableView::mouseUp(const MouseEvent& event) {
    if (!pressed_) return;
    pressed_ = false;
    const int row = rowAtPoint(event.locationInView);
    clickedRow_ = row == pressedRow_ ? row : -1;
    sendAction();
}

}  // namespace ui
