#include "ui/Control.h"

#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {

Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    setPassesClicksThrough(!enabled);
    update();
}

void Control::setFont(const Font& font) {
    font_ = font;
    update();
}

bool Control::sendActionToTarget() {
    if (!action_ || !target_) return false;
    return action_(*target_, this);
}

bool Control::sendAction() {
    if (!action_) return false;
    if (target_) return action_(*target_, this);
    for (View* v = this; v; v = v->superview()) {
        if (ViewController* c = v->viewController(); c && action_(*c, this)) return true;
    }
    if (Window* w = window(); w && w->windowController()) return action_(*w->windowController(), this);
    return false;
}

View* Control::hitTest(Point pointInSuperview) {
    if (!isEnabled()) return nullptr;
    return View::hitTest(pointInSuperview);
}

}  // namespace ui
