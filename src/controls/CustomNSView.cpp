#include "controls/CustomNSView.h"

namespace controls {

std::optional<ui::Color> CustomNSView::backgroundColor() const {
    if (auto* l = layer()) return l->backgroundColor();
    return std::nullopt;
}

void CustomNSView::setBackgroundColor(std::optional<ui::Color> color) {
    setWantsLayer(true);
    if (auto* l = layer()) l->setBackgroundColor(color);
}

}  // namespace controls
