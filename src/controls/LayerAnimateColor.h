#pragma once
// Animates a colour property of a layer to a colour, leaving the model value at the target.
#include <optional>
#include <string>

#include "ui/Color.h"
#include "ui/Layer.h"

namespace controls {

// Nothing happens when the property already holds the colour. Otherwise a held (not removed,
// fill forwards) animation from the current model value is added under the key path, replacing
// the one before, and the model value becomes the colour.
void animateColor(ui::Layer& layer, const std::optional<ui::Color>& color, const std::string& keyPath, double duration);

}  // namespace controls
