#include "controls/FlatButton.h"

#include <cmath>

#include "controls/LayerAnimateColor.h"
#include "ui/Window.h"

namespace controls {

using ui::Color;
using ui::ImagePosition;
using ui::Rect;

FlatButton::FlatButton(const Rect& frame) : ui::Button(frame) { setupLayers(); }

void FlatButton::setupLayers() {
    setWantsLayer(true);
    if (auto* l = layer()) l->setMasksToBounds(false);
    containerLayer_->setMasksToBounds(false);
    if (auto* l = layer()) {
        l->setCornerRadius(4.0);
        l->setBorderWidth(1.0);
        l->setDelegate(this);
    }
    titleLayer_->setDelegate(this);
    if (ui::Window* w = window()) titleLayer_->setContentsScale(w->backingScaleFactor());
    iconLayer_->setDelegate(this);
    alternateIconLayer_->setDelegate(this);
    iconLayer_->setMasksToBounds(true);
    alternateIconLayer_->setMasksToBounds(true);
    containerLayer_->setShadowOffset({0, 0});
    containerLayer_->setShadowColor(Color::clearColor());
    containerLayer_->setFrame({0, 0, bounds().width(), bounds().height()});
    containerLayer_->addSublayer(iconLayer_);
    containerLayer_->addSublayer(alternateIconLayer_);
    containerLayer_->addSublayer(titleLayer_);
    if (auto* l = layer()) l->addSublayer(containerLayer_);
    setupTitle();
    setupImage();
}

void FlatButton::setupTitle() {
    const ui::Font f = font();
    titleLayer_->setString(title());
    titleLayer_->setFont(f);
    titleLayer_->setFontSize(f.pointSize());
    layoutLayers();
}

void FlatButton::setupImage() {
    const auto img = image();
    if (!img) return;
    auto mask = ui::Layer::layer();
    Rect rect(0, 0, img->size().width, img->size().height);
    mask->setContents(img->cgImageForProposedRect(rect));
    iconLayer_->setFrame(rect);
    mask->setFrame(rect);
    iconLayer_->setMask(mask);
    if (const auto alt = alternateImage()) {
        auto altMask = ui::Layer::layer();
        Rect altRect(0, 0, alt->size().width, alt->size().height);
        altMask->setContents(alt->cgImageForProposedRect(altRect));
        alternateIconLayer_->setFrame(altRect);
        altMask->setFrame(altRect);
        alternateIconLayer_->setMask(altMask);
    }
    layoutLayers();
}

void FlatButton::layoutLayers() {
    const double W = bounds().width();
    const double H = bounds().height();
    const ui::Size text = ui::sizeOfText(title(), font());
    const double tw = text.width;
    const double th = text.height;
    const Rect icon = iconLayer_->frame();
    const double iw = icon.width();
    const double ih = icon.height();
    // std::round rounds halves away from zero.
    const double hGap = std::round((W - (tw + iw)) / 3);
    const double vGap = std::round((H - (th + ih)) / 3);

    double ix = icon.x(), iy = icon.y(), tx = 0, ty = 0;
    switch (imagePosition()) {
        case ImagePosition::ImageLeft:
            ix = hGap;
            iy = std::round((H - ih) * 0.5);
            tx = W - tw - 6;
            ty = std::round((H - th) * 0.5);
            break;
        case ImagePosition::ImageRight:
            ix = W - iw - hGap;
            iy = std::round((H - ih) * 0.5);
            tx = 2;
            ty = std::round((H - th) * 0.5);
            break;
        case ImagePosition::ImageBelow:
            ix = std::round((W - iw) * 0.5);
            iy = H - vGap - ih;
            tx = std::round((W - tw) * 0.5);
            ty = 2;
            break;
        case ImagePosition::ImageAbove:
            ix = std::round((W - iw) * 0.5);
            iy = vGap;
            tx = std::round((W - tw) * 0.5);
            ty = H - th - 2;
            break;
        default:
            tx = std::round((W - tw) * 0.5);
            ty = std::round((H - th) * 0.5);
            break;
    }
    iconLayer_->setFrame({ix, iy, iw, ih});
    alternateIconLayer_->setFrame({ix, iy, iw, ih});
    titleLayer_->setFrame({tx, ty, tw, th});
}

void FlatButton::removeAnimations() {
    if (auto* l = layer()) {
        l->removeAllAnimations();
        for (const auto& sub : l->sublayers()) sub->removeAllAnimations();
    }
}

void FlatButton::applyState(bool on) {
    removeAnimations();
    const double duration = on ? onAnimationDuration_ : offAnimationDuration_;
    const Color background = on ? activeButtonColor_ : buttonColor_;
    const Color text = on ? activeTextColor_ : textColor_;
    const Color icon = on ? activeIconColor_ : iconColor_;
    const Color border = on ? activeBorderColor_ : borderColor_;
    if (auto* l = layer()) {
        animateColor(*l, background, "backgroundColor", duration);
        animateColor(*l, border, "borderColor", duration);
    }
    titleLayer_->setForegroundColor(text);
    if (alternateImage()) {
        animateColor(*iconLayer_, on ? Color::clearColor() : iconColor_, "backgroundColor", duration);
        animateColor(*alternateIconLayer_, on ? activeIconColor_ : Color::clearColor(), "backgroundColor", duration);
    } else {
        animateColor(*iconLayer_, icon, "backgroundColor", duration);
    }
    if (glowRadius_ > 0 && glowOpacity_ > 0) {
        animateColor(*containerLayer_, on ? activeIconColor_ : Color::clearColor(), "shadowColor", duration);
    }
}

void FlatButton::setOn(bool on) {
    const int wanted = on ? ui::StateOn : ui::StateOff;
    if (state() == wanted) return;
    setState(wanted);
    applyState(state() == ui::StateOn);
}

bool FlatButton::acceptsFirstMouse(const ui::MouseEvent*) const { return true; }

void FlatButton::setMomentary(bool value) {
    momentary_ = value;
    reapplyLook();
}

void FlatButton::setGlowRadius(double value) {
    glowRadius_ = value;
    containerLayer_->setShadowRadius(value);
    reapplyLook();
}

void FlatButton::setGlowOpacity(float value) {
    glowOpacity_ = value;
    containerLayer_->setShadowOpacity(value);
    reapplyLook();
}

void FlatButton::setCornerRadius(double value) {
    cornerRadius_ = value;
    if (auto* l = layer()) l->setCornerRadius(value);
}

void FlatButton::setBorderWidth(double value) {
    borderWidth_ = value;
    if (auto* l = layer()) l->setBorderWidth(value);
}

#define ZM_COLOR_SETTER(Name, member)          \
    void FlatButton::Name(const Color& c) { \
        member = c;                            \
        reapplyLook();                         \
    }
ZM_COLOR_SETTER(setBorderColor, borderColor_)
ZM_COLOR_SETTER(setActiveBorderColor, activeBorderColor_)
ZM_COLOR_SETTER(setButtonColor, buttonColor_)
ZM_COLOR_SETTER(setActiveButtonColor, activeButtonColor_)
ZM_COLOR_SETTER(setIconColor, iconColor_)
ZM_COLOR_SETTER(setActiveIconColor, activeIconColor_)
ZM_COLOR_SETTER(setTextColor, textColor_)
ZM_COLOR_SETTER(setActiveTextColor, activeTextColor_)
#undef ZM_COLOR_SETTER

void FlatButton::setTitle(const std::string& title) {
    ui::Button::setTitle(title);
    setupTitle();
}

void FlatButton::setFont(const ui::Font& font) {
    ui::Button::setFont(font);
    setupTitle();
}

void FlatButton::setFrame(const Rect& frame) {
    ui::Button::setFrame(frame);
    layoutLayers();
}

void FlatButton::setImage(std::optional<ui::Image> image) {
    ui::Button::setImage(std::move(image));
    setupImage();
}

void FlatButton::setAlternateImage(std::optional<ui::Image> image) {
    ui::Button::setAlternateImage(std::move(image));
    setupImage();
}

void FlatButton::setEnabled(bool enabled) {
    ui::Button::setEnabled(enabled);
    setAlphaValue(isEnabled() ? 1.0 : 0.5);
}

void FlatButton::layout() {
    ui::Button::layout();
    layoutLayers();
}

void FlatButton::viewDidChangeBackingProperties() {
    ui::Window* w = window();
    if (!w) return;
    const double scale = w->backingScaleFactor();
    titleLayer_->setContentsScale(scale);
    if (auto* l = layer()) l->setContentsScale(scale);
    iconLayer_->setContentsScale(scale);
}

void FlatButton::drawRect(const Rect&) {}

void FlatButton::awakeFromNib() {
    ui::Button::awakeFromNib();
    addTrackingArea({bounds(), ui::TrackingMouseEnteredAndExited | ui::TrackingActiveAlways | ui::TrackingInVisibleRect, this});
}

ui::View* FlatButton::hitTest(ui::Point pointInSuperview) {
    if (!isEnabled()) return nullptr;
    return ui::Button::hitTest(pointInSuperview);
}

void FlatButton::mouseDown(const ui::MouseEvent&) {
    if (!isEnabled()) return;
    mouseDown_ = true;
    flip();
}

void FlatButton::mouseEntered(const ui::MouseEvent&) {
    if (mouseDown_) flip();
}

void FlatButton::mouseExited(const ui::MouseEvent&) {
    if (!mouseDown_) return;
    flip();
    mouseDown_ = false;
}

void FlatButton::mouseUp(const ui::MouseEvent&) {
    if (!mouseDown_) return;
    mouseDown_ = false;
    if (momentary_) flip();
    sendActionToTarget();
}

// The button tracks the pointer only through its tracking area.
void FlatButton::mouseDragged(const ui::MouseEvent&) {}

}  // namespace controls
