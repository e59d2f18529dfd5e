#include "controls/VerticallyAlignedTextFieldCell.h"

namespace controls {

ui::Rect verticallyCentredBand(const ui::Rect& bounds) {
    const double y = (bounds.height() - 22.0) * 0.5;
    return {0, y, bounds.width(), 22.0};
}

ui::Rect VerticallyAlignedTextFieldCell::drawingRectForBounds(const ui::Rect& bounds) const {
    return ui::TextFieldCell::drawingRectForBounds(verticallyCentredBand(bounds));
}

ui::Rect VerticallyAlignedSecureTextFieldCell::drawingRectForBounds(const ui::Rect& bounds) const {
    return ui::SecureTextFieldCell::drawingRectForBounds(verticallyCentredBand(bounds));
}

}  // namespace controls
