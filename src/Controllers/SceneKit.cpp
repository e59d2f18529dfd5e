#include "Controllers/SceneKit.h"

namespace SceneKit {

controls::CustomNSView* rootView() {
    auto* root = new controls::CustomNSView(ui::Rect{0, 0, kWidth, kHeight});
    root->setBackgroundColor(kBackground);
    return root;
}

ui::TextField* label(const std::string& text, const ui::Rect& frame, double size, bool bold, ui::Color color,
                     ui::TextAlignment alignment) {
    auto* field = ui::TextField::labelWithString(text, frame);
    field->setFont(ui::Font(size, bold));
    field->setTextColor(color);
    field->setAlignment(alignment);
    return field;
}

ui::TextField* versionLabel() {
    return label("", ui::Rect{0, 12, kWidth, 16}, 10, false, kMutedText, ui::TextAlignment::Center);
}

controls::FlatButton* flatButton(const std::string& title, const ui::Rect& frame) {
    auto* b = new controls::FlatButton(frame);
    b->setTitle(title);
    b->setFont(ui::Font(13, true));
    b->setButtonColor(kPanel);
    b->setActiveButtonColor(kAccent);
    b->setBorderColor(ui::Color::white(0.45));
    b->setActiveBorderColor(kAccent);
    b->setTextColor(ui::Color::white(0.85));
    b->setActiveTextColor(ui::Color::whiteColor());
    b->setIconColor(ui::Color::white(0.85));
    b->setActiveIconColor(ui::Color::whiteColor());
    b->awakeFromNib();
    return b;
}

}  // namespace SceneKit
