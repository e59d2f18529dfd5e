#include "Controllers/LoginViewController.h"

#include <QPalette>

#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"
#include "controls/VerticallyAlignedTextFieldCell.h"

namespace MainStoryboard {
namespace {

using namespace SceneKit;

constexpr double kMargin = 40;
constexpr double kFieldWidth = kWidth - 2 * kMargin;

// An input field on the panel colour; its text sits centred in the field's height.
template <class Field, class Cell>
Field* inputField(const std::string& placeholder, double y) {
    auto* field = new Field(ui::Rect{kMargin, y, kFieldWidth, 36}, std::make_unique<Cell>());
    field->setPlaceholderString(placeholder);
    field->setBezeled(false);
    field->setBordered(false);
    field->setDrawsBackground(true);
    field->setBackgroundColor(kPanel);
    field->setTextColor(kText);
    field->setFont(ui::Font(14));
    return field;
}

// A text-only button that reads as a link.
controls::FlatButton* linkButton(const std::string& title, const ui::Rect& frame) {
    auto* b = new controls::FlatButton(frame);
    b->setTitle(title);
    b->setFont(ui::Font(12));
    b->setBorderWidth(0);
    b->setButtonColor(ui::Color::clearColor());
    b->setActiveButtonColor(ui::Color::clearColor());
    b->setBorderColor(ui::Color::clearColor());
    b->setActiveBorderColor(ui::Color::clearColor());
    b->setTextColor(kAccent);
    b->setActiveTextColor(kText);
    b->awakeFromNib();
    return b;
}

}  // namespace

ui::View* buildLoginScreen(LoginViewController& controller) {
    auto* root = rootView();
    root->addSubview(label("Zephyrmont", ui::Rect{0, 520, kWidth, 40}, 30, true, kText, ui::TextAlignment::Center));
    root->addSubview(label("Sign in to your account", ui::Rect{0, 490, kWidth, 20}, 13, false, kMutedText,
                           ui::TextAlignment::Center));

    root->addSubview(label("Username", ui::Rect{kMargin, 440, kFieldWidth, 16}, 11, false, kMutedText));
    auto* username =
        inputField<ui::TextField, controls::VerticallyAlignedTextFieldCell>("Username", 400);
    root->addSubview(username);
    controller.UsernameTextField = username;

    root->addSubview(label("Password", ui::Rect{kMargin, 370, kFieldWidth, 16}, 11, false, kMutedText));
    auto* password =
        inputField<ui::SecureTextField, controls::VerticallyAlignedSecureTextFieldCell>("Password", 330);
    root->addSubview(password);
    controller.PasswordTextField = password;

    auto* remember = ui::Button::checkBox("Remember me", ui::Rect{kMargin, 292, kFieldWidth, 22});
    remember->setFont(ui::Font(12));
    // The check box's title is drawn by the widget style in the widget's own palette.
    QPalette palette = remember->palette();
    palette.setColor(QPalette::WindowText, SceneKit::kMutedText.toQColor());
    palette.setColor(QPalette::ButtonText, SceneKit::kMutedText.toQColor());
    remember->setPalette(palette);
    remember->setState(ui::StateOn);
    root->addSubview(remember);
    controller.RememberMeNSButton = remember;

    auto* login = flatButton("Login", ui::Rect{kMargin, 230, kFieldWidth, 42});
    login->setTargetAction(&controller, &LoginViewController::onLoginClicked);
    login->setKeyEquivalent("\r");  // Return in the form signs in
    root->addSubview(login);
    controller.LoginFlatButton = login;

    auto* forgot = linkButton("Forgot password", ui::Rect{kMargin, 180, kFieldWidth / 2, 24});
    forgot->setTargetAction(&controller, &LoginViewController::onForgetPassword);
    root->addSubview(forgot);
    auto* purchase = linkButton("Purchase", ui::Rect{kMargin + kFieldWidth / 2, 180, kFieldWidth / 2, 24});
    purchase->setTargetAction(&controller, &LoginViewController::onPurchaseClicked);
    root->addSubview(purchase);

    auto* version = versionLabel();
    root->addSubview(version);
    controller.VersionTextField = version;
    return root;
}

}  // namespace MainStoryboard
