#pragma once
// Text fields and labels. A cell decides where inside the field the text goes; secure fields
// hide what is typed.
#include <memory>
#include <optional>
#include <string>

#include "ui/Color.h"
#include "ui/Control.h"

class QLineEdit;
class QString;

namespace ui {

class FocusRing;

// A tooltip that shows the text exactly as it is, never as rich text.
QString plainTextToolTip(const std::string& text);

class TextFieldCell {
public:
    TextFieldCell() = default;
    explicit TextFieldCell(const std::string& text) : text_(text) {}
    virtual ~TextFieldCell() = default;

    // The rectangle inside `bounds` where the text is drawn: the bounds less the border and
    // bezel insets.
    virtual Rect drawingRectForBounds(const Rect& bounds) const;

    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool b) { bezeled_ = b; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; }
    const std::string& initialText() const { return text_; }

    static constexpr double kBezelInset = 2.0;

private:
    std::string text_;
    bool bezeled_ = false;
    bool bordered_ = false;
};

class SecureTextFieldCell : public TextFieldCell {
public:
    using TextFieldCell::TextFieldCell;
};

enum class TextAlignment { Left, Center, Right };

class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {}, std::unique_ptr<TextFieldCell> cell = nullptr);
    ~TextField() override;

    // A label: not editable, no bezel, no background.
    static TextField* labelWithString(const std::string& text, const Rect& frame = {});

    std::string stringValue() const;
    void setStringValue(const std::string& text);
    std::string placeholderString() const { return placeholder_; }
    void setPlaceholderString(const std::string& text);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isBezeled() const { return cell_->isBezeled(); }
    void setBezeled(bool bezeled);
    bool isBordered() const { return cell_->isBordered(); }
    void setBordered(bool bordered);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& c);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment a);
    void setFont(const Font& font) override;
    void setEnabled(bool enabled) override;

    TextFieldCell& cell() const { return *cell_; }
    void setCell(std::unique_ptr<TextFieldCell> cell);

    virtual bool isSecure() const { return false; }
    // The editor widget while the field is editable (for focus and tests), else nullptr.
    QLineEdit* editor() const { return editor_; }

    // The text as a label draws it: cut to its width and ended with "…" when it does not fit
    // (the whole text is then its tooltip). An editable field shows its whole text.
    std::string displayedText() const;

    void drawRect(const Rect& dirtyRect) override;
    void layout() override;

protected:
    // The focus ring shows around the field while its editor has the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A label never makes the line editor an editable field needs.
    TextField(const Rect& frame, std::unique_ptr<TextFieldCell> cell, bool editable);
    void syncEditor();
    void updateFullTextTip();

    std::unique_ptr<TextFieldCell> cell_;
    QLineEdit* editor_ = nullptr;
    FocusRing* ring_ = nullptr;
    std::string text_;
    std::string placeholder_;
    bool editable_ = true;
    bool drawsBackground_ = true;
    Color backgroundColor_ = Color::whiteColor();
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Left;
};

class SecureTextField : public TextField {
public:
    explicit SecureTextField(const Rect& frame = {}, std::unique_ptr<TextFieldCell> cell = nullptr);
    bool isSecure() const override { return true; }
};

}  // namespace ui
