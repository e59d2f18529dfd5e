#pragma once
// Push buttons, toggles and check boxes with title, image, alternate image and a tri-state value.
#include <optional>
#include <string>

#include "ui/Control.h"
#include "ui/Image.h"

class QKeyEvent;
class QFocusEvent;

namespace ui {

// Cell states, with the original platform's values.
constexpr int StateMixed = -1;
constexpr int StateOff = 0;
constexpr int StateOn = 1;

// Image positions, with the original platform's values.
enum class ImagePosition : int {
    NoImage = 0,
    ImageOnly = 1,
    ImageLeft = 2,
    ImageRight = 3,
    ImageBelow = 4,
    ImageAbove = 5,
    ImageOverlaps = 6,
    ImageLeading = 7,
    ImageTrailing = 8,
};

class FocusRing;

enum class ButtonType { MomentaryPushIn, PushOnPushOff, Switch };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {});
    static Button* checkBox(const std::string& title, const Rect& frame = {});

    virtual std::string title() const { return title_; }
    virtual void setTitle(const std::string& title);

    virtual std::optional<Image> image() const { return image_; }
    virtual void setImage(std::optional<Image> image);
    virtual std::optional<Image> alternateImage() const { return alternateImage_; }
    virtual void setAlternateImage(std::optional<Image> image);

    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position);

    int state() const { return state_; }
    void setState(int state);
    bool allowsMixedState() const { return allowsMixedState_; }
    void setAllowsMixedState(bool allows) { allowsMixedState_ = allows; }

    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType type);
    bool isBordered() const { return bordered_; }
    void setBordered(bool b);

    // "\r" makes the button its window's default one: Return anywhere in the window presses it.
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const std::string& key) { keyEquivalent_ = key; }

    // A click made by program: a press and release at the centre, through the same handlers a
    // mouse click takes (nothing when disabled).
    void performClick();

    void drawRect(const Rect& dirtyRect) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseDragged(const MouseEvent& event) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void advanceState();

    std::string title_;
    std::optional<Image> image_;
    std::optional<Image> alternateImage_;
    ImagePosition imagePosition_ = ImagePosition::NoImage;
    int state_ = StateOff;
    bool allowsMixedState_ = false;
    ButtonType type_ = ButtonType::MomentaryPushIn;
    bool bordered_ = true;
    bool highlighted_ = false;
    bool tracking_ = false;
    std::string keyEquivalent_;
    FocusRing* ring_ = nullptr;
};

}  // namespace ui
