#pragma once
// A button drawn as nothing but a filled oval in a settable colour.
#include <optional>

#include "ui/Button.h"
#include "ui/Color.h"

namespace controls {

class CircularButton : public ui::Button {
public:
    explicit CircularButton(const ui::Rect& frame = {});

    std::optional<ui::Color> fillColor() const { return fillColor_; }
    // Stores the colour and redraws the whole button.
    void setFillColor(std::optional<ui::Color> color);

    // An oval inscribed in the rectangle being drawn; no bezel, title or image.
    void drawRect(const ui::Rect& dirtyRect) override;

private:
    std::optional<ui::Color> fillColor_;
};

}  // namespace controls
