#pragma once
// The row view of the services and servers lists: a title, a detail label used as the
// recommended badge, and an icon. The outlets are weak; the cell's own tree owns the controls.
#include <QPointer>

#include "ui/ImageView.h"
#include "ui/TableCellView.h"
#include "ui/TextField.h"

namespace controls {

class CommonViewCell : public ui::TableCellView {
public:
    explicit CommonViewCell(const ui::Rect& frame = {}) : ui::TableCellView(frame) {}

    ui::TextField* detailNSTextField() const { return detailNSTextField_; }
    void setDetailNSTextField(ui::TextField* field) { detailNSTextField_ = field; }
    ui::TextField* titleNSTextField() const { return titleNSTextField_; }
    void setTitleNSTextField(ui::TextField* field) { titleNSTextField_ = field; }
    ui::ImageView* iconNSImageView() const { return iconNSImageView_; }
    void setIconNSImageView(ui::ImageView* view) { iconNSImageView_ = view; }

private:
    QPointer<ui::TextField> detailNSTextField_;
    QPointer<ui::TextField> titleNSTextField_;
    QPointer<ui::ImageView> iconNSImageView_;
};

}  // namespace controls
