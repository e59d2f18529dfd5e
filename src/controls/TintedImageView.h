#pragma once
// An image view that recolours the image it shows in a settable colour.
#include <optional>

#include "ui/Color.h"
#include "ui/ImageView.h"

namespace controls {

class TintedImageView : public ui::ImageView {
public:
    explicit TintedImageView(const ui::Rect& frame = {}) : ui::ImageView(frame) {}

    std::optional<ui::Color> fillColor() const { return fillColor_; }
    // Nothing for no colour; otherwise tints the image shown now (an image set later is shown
    // as it is) and keeps the colour.
    void setFillColor(std::optional<ui::Color> color);

private:
    std::optional<ui::Color> fillColor_;
};

}  // namespace controls
