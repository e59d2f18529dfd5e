#include "ui/TableView.h"

#include <QScrollArea>
#include <QScrollBar>

namespace ui {
namespace {
// Rows go downwards from the top, so the row area measures from its top edge.
class FlippedView : public View {
public:
    bool isFlipped() const override { return true; }
};
}  // namespace

TableView::TableView(const Rect& frame) : Control(frame) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    document_ = new FlippedView;
    scroll_->setWidget(document_);
    document_->setAutoFillBackground(false);  // setWidget turns it on; rows show what lies behind
    layout();
}

TableView::~TableView() = default;

void TableView::addTableColumn(const std::string& identifier) { columns_.push_back(identifier); }

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    placeRows();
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
    for (View* row : rows_) delete row;
    rows_.clear();
    const int count = dataSource_ ? std::max(0, dataSource_->numberOfRowsInTableView(*this)) : 0;
    const std::string column = columns_.empty() ? std::string() : columns_.front();
    for (int i = 0; i < count; ++i) {
        View* cell = delegate_ ? delegate_->viewForTableColumn(*this, column, i) : nullptr;
        if (!cell) cell = new View;
        document_->addSubview(cell);
        rows_.push_back(cell);
    }
    placeRows();
}

void TableView::showEvent(QShowEvent* event) {
    Control::showEvent(event);
    if (!loaded_) reloadData();
}

View* TableView::viewAtRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

void TableView::placeRows() {
    if (!scroll_) return;
    // The viewport learns its size late while hidden, so measure from the table's own frame.
    const double content = rowHeight_ * static_cast<double>(rows_.size());
    const double bar = content > frame().height() ? scroll_->verticalScrollBar()->sizeHint().width() : 0.0;
    const double width = std::max(0.0, frame().width() - bar);
    document_->setFrame({0, 0, width, rowHeight_ * static_cast<double>(rows_.size())});
    document_->resize(static_cast<int>(width), static_cast<int>(rowHeight_ * static_cast<double>(rows_.size())));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i]->setFrame({0, rowHeight_ * static_cast<double>(i), width, rowHeight_});
    }
}

void TableView::layout() {
    if (!scroll_) return;
    scroll_->setGeometry(rect());
    placeRows();
}

int TableView::rowAtPoint(Point p) const {
    // From the table's bottom-left point to the row area's top-left one, scrolled.
    const double fromTop = frame().height() - p.y + scroll_->verticalScrollBar()->value();
    if (p.x < 0 || p.x >= frame().width() || fromTop < 0 || rowHeight_ <= 0) return -1;
    const int row = static_cast<int>(fromTop / rowHeight_);
    return row < numberOfRows() ? row : -1;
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
