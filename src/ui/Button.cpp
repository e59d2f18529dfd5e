/*
 * Draws and handles a button whose look follows its type: a Switch is painted as the style's check
 * box, and the other types as push buttons, flat when unbordered. mouseDown starts tracking and
 * highlights the button. mouseDragged keeps the highlight only while the pointer is inside.
 * mouseUp, when released inside, advances the state and then sends the action. The Space key and
 * performClick both start a press through performClick, and a focus ring follows keyboard focus.
 */
#include "ui/Button.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/FocusRing.h"
#include "ui/GraphicsContext.h"

namespace ui {

Button::Button(const Rect& frame) : Control(frame) {
    // Tab reaches every button; a click does not take the focus from a field.
    setFocusPolicy(Qt::TabFocus);
}

void Button::focusInEvent(QFocusEvent* event) {
    Control::focusInEvent(event);
    // The ring is made on the first focus and kept for later ones; each time focus returns it is
    // shown again around the current rect.
    if (!ring_) ring_ = new FocusRing(this);
    ring_->showAround(rect());
}

void Button::focusOutEvent(QFocusEvent* event) {
    Control::focusOutEvent(event);
    if (ring_) ring_->hide();
}

void Button::keyPressEvent(QKeyEvent* event) {
    // Space presses the focused button; other keys go on to the window (Return: its default button).
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
        performClick();
        return;
    }
    Control::keyPressEvent(event);
}

Button* Button::checkBox(const std::string& title, const Rect& frame) {
    auto* b = new Button(frame);
    b->setButtonType(ButtonType::Switch);
    b->setTitle(title);
    return b;
}

void Button::setTitle(const std::string& title) {
    title_ = title;
    update();
}

void Button::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    update();
}

void Button::setAlternateImage(std::optional<Image> image) {
    alternateImage_ = std::move(image);
    update();
}

void Button::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    update();
}

void Button::setState(int state) {
    // Any value is folded into the three states: 5 becomes StateOn (1), and -3 becomes StateMixed
    // (-1).
    if (state < 0) state = StateMixed;
    if (state > 0) state = StateOn;
    state_ = state;
    update();
}

void Button::setButtonType(ButtonType type) {
    type_ = type;
    update();
}

void Button::setBordered(bool b) {
    bordered_ = b;
    update();
}

void Button::advanceState() {
    // A momentary button keeps its state; the others cycle Off to On, then to Mixed when allowed
    // or else to Off, and Mixed always goes to Off.
    if (type_ == ButtonType::MomentaryPushIn) return;
    if (state_ == StateOff) setState(StateOn);
    else if (state_ == StateOn) setState(allowsMixedState_ ? StateMixed : StateOff);
    else setState(StateOff);
}

void Button::performClick() {
    if (!isEnabled()) return;
    // A press and release at the centre, handled as a mouse's are: a subclass that tracks the
    // mouse itself, or sends to its target only, behaves here exactly as it does for a person.
    sendClick(*this, QRectF(rect()).center());
}

void Button::mouseDown(const MouseEvent&) {
    if (!isEnabled()) return;
    tracking_ = true;
    highlighted_ = true;
    update();
}

void Button::mouseDragged(const MouseEvent& event) {
    if (!tracking_) return;
    const bool inside = bounds().contains(event.locationInView);
    if (inside != highlighted_) {
        highlighted_ = inside;
        update();
    }
}

void Button::mouseUp(const MouseEvent& event) {
    if (!tracking_) return;
    tracking_ = false;
    highlighted_ = false;
    update();
    // Released outside the bounds, the press is cancelled: no state change and no action.
    if (!bounds().contains(event.locationInView)) return;
    // The state moves before sendAction, so a target reading state() sees the new value.
    advanceState();
    sendAction();
}

void Button::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    // Without a current context, as when called outside a paint pass, nothing is drawn.
    if (!context) return;
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = rect();
    option.text = QString::fromStdString(title_);
    option.state.setFlag(QStyle::State_Enabled, isEnabled());
    option.state.setFlag(QStyle::State_Sunken, highlighted_);
    if (image_ && imagePosition_ != ImagePosition::NoImage) {
        // The alternate image stands in only while the state is On and one is set; otherwise the
        // main image shows.
        const auto& img = (state_ == StateOn && alternateImage_) ? *alternateImage_ : *image_;
        option.icon = QIcon(QPixmap::fromImage(img.pixels()));
        option.iconSize = QSize(static_cast<int>(img.size().width), static_cast<int>(img.size().height));
        if (imagePosition_ == ImagePosition::ImageOnly) option.text.clear();
    }
    context->painter().setFont(font().toQFont());
    option.fontMetrics = QFontMetrics(font().toQFont());
    if (type_ == ButtonType::Switch) {
        // The mixed state is drawn as the style's no-change mark; bordering and the pushed-in look
        // below apply only to push buttons.
        option.state |= state_ == StateOn ? QStyle::State_On : state_ == StateMixed ? QStyle::State_NoChange : QStyle::State_Off;
        style()->drawControl(QStyle::CE_CheckBox, &option, &context->painter(), this);
        return;
    }
    if (!bordered_) option.features |= QStyleOptionButton::Flat;
    // Only PushOnPushOff shows On as pressed in; a momentary button looks sunken only while
    // highlighted.
    if (state_ == StateOn && type_ == ButtonType::PushOnPushOff) option.state |= QStyle::State_On;
    style()->drawControl(QStyle::CE_PushButton, &option, &context->painter(), this);
}

}  // namespace ui
