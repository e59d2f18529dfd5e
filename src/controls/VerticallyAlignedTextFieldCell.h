#pragma once
// Text field cells that draw their text in a band 22 points high, centred vertically and as wide
// as the field.
#include "ui/TextField.h"

namespace controls {

// The band for a cell of the given bounds: origin (0, (h - 22) / 2), size (w, 22); the bounds'
// origin plays no part and nothing is clamped.
ui::Rect verticallyCentredBand(const ui::Rect& bounds);

class VerticallyAlignedTextFieldCell : public ui::TextFieldCell {
public:
    using ui::TextFieldCell::TextFieldCell;
    ui::Rect drawingRectForBounds(const ui::Rect& bounds) const override;
};

class VerticallyAlignedSecureTextFieldCell : public ui::SecureTextFieldCell {
public:
    using ui::SecureTextFieldCell::SecureTextFieldCell;
    ui::Rect drawingRectForBounds(const ui::Rect& bounds) const override;
};

}  // namespace controls
