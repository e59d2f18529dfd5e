#include "controls/CircularButton.h"

#include "ui/GraphicsContext.h"

namespace controls {

CircularButton::CircularButton(const ui::Rect& frame) : ui::Button(frame) {}

void CircularButton::setFillColor(std::optional<ui::Color> color) {
    fillColor_ = color;
    setNeedsDisplay(true);
}

void CircularButton::drawRect(const ui::Rect& dirtyRect) {
    auto* context = ui::GraphicsContext::current();
    if (!context) return;
    if (fillColor_) ui::setFill(*fillColor_);
    // Without a colour the oval takes whatever fill colour the context holds.
    context->fillOvalInRect(dirtyRect);
}

}  // namespace controls
