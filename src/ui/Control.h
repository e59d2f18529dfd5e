#pragma once
// Controls: views with an enabled flag, a font and target/action.
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "ui/Font.h"
#include "ui/View.h"

namespace ui {

class Control : public View {
public:
    // Calls the action on a target; answers false when the target is not of the action's class.
    using Action = std::function<bool(QObject& target, Control* sender)>;

    explicit Control(const Rect& frame = {});

    virtual bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);

    virtual Font font() const { return font_; }
    virtual void setFont(const Font& font);

    QObject* target() const { return target_; }
    void setTarget(QObject* target) { target_ = target; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }

    // A member function of the target's class as the action.
    template <class T>
    void setAction(void (T::*method)(Control*)) {
        action_ = [method](QObject& target, Control* sender) {
            auto* t = dynamic_cast<T*>(&target);
            if (!t) return false;
            (t->*method)(sender);
            return true;
        };
    }
    template <class T>
    void setTargetAction(T* target, void (T::*method)(Control*)) {
        setTarget(target);
        setAction(method);
    }

    // Sends the action to the target; without a target, to the first controller up the view tree
    // (then the window's controller) that takes it. True when someone took it.
    bool sendAction();
    // Sends the action to the target only; nothing without one.
    bool sendActionToTarget();

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // A disabled control lets clicks through to what lies behind it.
    View* hitTest(Point pointInSuperview) override;

private:
    bool enabled_ = true;
    Font font_;
    QPointer<QObject> target_;
    Action action_;
    int tag_ = 0;
};

}  // namespace ui
