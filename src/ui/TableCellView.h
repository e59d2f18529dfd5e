#pragma once
// The base of row views in tables: a plain view that a table places in one row.
#include "ui/View.h"

namespace ui {

class TableCellView : public View {
public:
    explicit TableCellView(const Rect& frame = {}) : View(frame) {}
};

}  // namespace ui
