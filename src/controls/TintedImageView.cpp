#include "controls/TintedImageView.h"

#include "controls/ImageTinted.h"

namespace controls {

void TintedImageView::setFillColor(std::optional<ui::Color> color) {
    if (!color) return;
    if (const auto shown = image()) setImage(tinted(*shown, *color));
    fillColor_ = color;
}

}  // namespace controls
