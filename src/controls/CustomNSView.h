#pragma once
// A plain view whose background colour lives in its layer.
#include <optional>

#include "ui/Color.h"
#include "ui/View.h"

namespace controls {

class CustomNSView : public ui::View {
public:
    explicit CustomNSView(const ui::Rect& frame = {}) : ui::View(frame) {}

    // The layer's background colour; nothing without a layer or colour.
    std::optional<ui::Color> backgroundColor() const;
    // Makes the view layer-backed, then sets (or, for nothing, clears) the layer's colour.
    void setBackgroundColor(std::optional<ui::Color> color);
};

}  // namespace controls
