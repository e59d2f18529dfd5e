#include "controls/LayerAnimateColor.h"

namespace controls {

void animateColor(ui::Layer& layer, const std::optional<ui::Color>& color, const std::string& keyPath, double duration) {
    if (const auto current = layer.valueForKey(keyPath); current && current == color) return;
    auto animation = ui::BasicAnimation::animationWithKeyPath(keyPath);
    animation.toValue = color;
    animation.fromValue = layer.valueForKey(keyPath);
    animation.duration = duration;
    animation.removedOnCompletion = false;
    animation.fillMode = ui::FillMode::Forwards;
    layer.addAnimation(animation, keyPath);
    layer.setValueForKey(keyPath, color);
}

}  // namespace controls
