#pragma once
// A push or toggle button shown entirely through layers: a rounded, bordered background on the
// view's own layer, a title layer and two icon layers that show the image and the alternate
// image as colour-filled masks. It animates between an off look and an on look.
#include <memory>

#include "ui/Button.h"
#include "ui/Color.h"
#include "ui/Layer.h"

namespace controls {

class FlatButton : public ui::Button {
public:
    explicit FlatButton(const ui::Rect& frame = {});

    // The layer tree, built once at construction.
    const std::shared_ptr<ui::Layer>& containerLayer() const { return containerLayer_; }
    const std::shared_ptr<ui::ShapeLayer>& iconLayer() const { return iconLayer_; }
    const std::shared_ptr<ui::ShapeLayer>& alternateIconLayer() const { return alternateIconLayer_; }
    const std::shared_ptr<ui::TextLayer>& titleLayer() const { return titleLayer_; }
    bool isMouseDown() const { return mouseDown_; }

    bool momentary() const { return momentary_; }
    void setMomentary(bool value);
    double onAnimationDuration() const { return onAnimationDuration_; }
    void setOnAnimationDuration(double value) { onAnimationDuration_ = value; }
    double offAnimationDuration() const { return offAnimationDuration_; }
    void setOffAnimationDuration(double value) { offAnimationDuration_ = value; }
    double glowRadius() const { return glowRadius_; }
    void setGlowRadius(double value);
    float glowOpacity() const { return glowOpacity_; }
    void setGlowOpacity(float value);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double value);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double value);

    ui::Color borderColor() const { return borderColor_; }
    void setBorderColor(const ui::Color& c);
    ui::Color activeBorderColor() const { return activeBorderColor_; }
    void setActiveBorderColor(const ui::Color& c);
    ui::Color buttonColor() const { return buttonColor_; }
    void setButtonColor(const ui::Color& c);
    ui::Color activeButtonColor() const { return activeButtonColor_; }
    void setActiveButtonColor(const ui::Color& c);
    ui::Color iconColor() const { return iconColor_; }
    void setIconColor(const ui::Color& c);
    ui::Color activeIconColor() const { return activeIconColor_; }
    void setActiveIconColor(const ui::Color& c);
    ui::Color textColor() const { return textColor_; }
    void setTextColor(const ui::Color& c);
    ui::Color activeTextColor() const { return activeTextColor_; }
    void setActiveTextColor(const ui::Color& c);

    virtual void setupLayers();
    virtual void setupTitle();
    virtual void layoutLayers();
    virtual void setupImage();
    virtual void removeAnimations();
    virtual void applyState(bool on);
    virtual void setOn(bool on);
    // Takes the first click that activates the window.
    virtual bool acceptsFirstMouse(const ui::MouseEvent* event) const;

    // Measured from the top like the platform's buttons, so its layers are too: an image
    // "above" the title is drawn above it.
    bool isFlipped() const override { return true; }

    // Platform members with the button's additions.
    void setTitle(const std::string& title) override;
    void setFont(const ui::Font& font) override;
    void setFrame(const ui::Rect& frame) override;
    void setImage(std::optional<ui::Image> image) override;
    void setAlternateImage(std::optional<ui::Image> image) override;
    void setEnabled(bool enabled) override;
    void layout() override;
    void viewDidChangeBackingProperties() override;
    void drawRect(const ui::Rect& dirtyRect) override;
    void awakeFromNib() override;
    ui::View* hitTest(ui::Point pointInSuperview) override;
    void mouseDown(const ui::MouseEvent& event) override;
    void mouseEntered(const ui::MouseEvent& event) override;
    void mouseExited(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;
    void mouseDragged(const ui::MouseEvent& event) override;

private:
    void reapplyLook() { applyState(state() == ui::StateOn); }
    void flip() { setOn(state() != ui::StateOn); }

    std::shared_ptr<ui::Layer> containerLayer_ = ui::Layer::layer();
    std::shared_ptr<ui::ShapeLayer> iconLayer_ = ui::ShapeLayer::layer();
    std::shared_ptr<ui::ShapeLayer> alternateIconLayer_ = ui::ShapeLayer::layer();
    std::shared_ptr<ui::TextLayer> titleLayer_ = ui::TextLayer::layer();
    bool mouseDown_ = false;
    bool momentary_ = true;
    double onAnimationDuration_ = 0.0;
    double offAnimationDuration_ = 0.1;
    double glowRadius_ = 0;
    float glowOpacity_ = 0;
    double cornerRadius_ = 4.0;
    double borderWidth_ = 1.0;
    ui::Color borderColor_ = ui::Color::darkGrayColor();
    ui::Color activeBorderColor_ = ui::Color::whiteColor();
    ui::Color buttonColor_ = ui::Color::whiteColor();
    ui::Color activeButtonColor_ = ui::Color::whiteColor();
    ui::Color iconColor_ = ui::Color::grayColor();
    ui::Color activeIconColor_ = ui::Color::blackColor();
    ui::Color textColor_ = ui::Color::grayColor();
    ui::Color activeTextColor_ = ui::Color::grayColor();
};

}  // namespace controls
