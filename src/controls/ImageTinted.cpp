#include "controls/ImageTinted.h"

#include "ui/GraphicsContext.h"

namespace controls {

ui::Image tinted(const ui::Image& image, const ui::Color& color) {
    ui::Image copy = image.copy();
    copy.lockFocus();
    ui::setFill(color);
    if (auto* context = ui::GraphicsContext::current()) {
        context->fillRect({0, 0, copy.size().width, copy.size().height}, QPainter::CompositionMode_SourceAtop);
    }
    copy.unlockFocus();
    return copy;
}

}  // namespace controls
