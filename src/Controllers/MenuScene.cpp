#include "Controllers/MenuController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

using namespace SceneKit;

namespace {

// A wide menu entry: the title centred, an icon at the left edge and a chevron at the right;
// both sit inside the button, so a click on them presses it.
controls::FlatButton* menuEntry(const std::string& title, const std::string& iconName, double top,
                                ui::Color tint = ui::Color::white(0.85)) {
    constexpr double width = kWidth - 2 * kMargin;
    auto* entry = flatButton(title, fromTop(kMargin, top, width, 56));
    entry->setCornerRadius(14);
    entry->setFont(ui::Font(15, true));
    auto* picture = new controls::TintedImageView(ui::Rect{18, 16, 24, 24});
    picture->setImage(icon(iconName, 24));
    picture->setFillColor(tint);
    entry->addSubview(picture);
    auto* chevron = new controls::TintedImageView(ui::Rect{width - 36, 18, 20, 20});
    chevron->setImage(icon("chevron", 20));
    chevron->setFillColor(kMutedText);
    entry->addSubview(chevron);
    return entry;
}

}  // namespace

ui::View* buildMenuScreen(MenuController& controller) {
    auto* root = rootView();
    auto* back = backButton();
    back->setTargetAction(&controller, &MenuController::onBackClicked);
    root->addSubview(back);
    root->addSubview(pageTitle("Menu"));

    auto* badge = panel(fromTop((kWidth - 88) / 2, 92, 88, 88), kPanel, 44);
    auto* shield = new controls::TintedImageView(ui::Rect{20, 20, 48, 48});
    shield->setImage(icon("shield", 48));
    shield->setFillColor(kAccent);
    badge->addSubview(shield);
    root->addSubview(badge);
    root->addSubview(label("Zephyrmont", fromTop(0, 192, kWidth, 24), 18, true, kText, ui::TextAlignment::Center));
    root->addSubview(label("Help, news and your account", fromTop(0, 218, kWidth, 18), 12, false, kMutedText,
                           ui::TextAlignment::Center));

    auto* website = menuEntry("Website", "globe", 262);
    website->setTargetAction(&controller, &MenuController::onWebsiteClicked);
    root->addSubview(website);
    auto* support = menuEntry("Support", "support", 330);
    support->setTargetAction(&controller, &MenuController::onSupportClicked);
    root->addSubview(support);
    auto* telegram = menuEntry("Telegram", "send", 398);
    telegram->setTargetAction(&controller, &MenuController::onTelegramClicked);
    root->addSubview(telegram);

    auto* logout = menuEntry("Log Out", "logout", 500, kDanger);
    makeDestructive(*logout);
    logout->setTargetAction(&controller, &MenuController::onLogoutClicked);
    root->addSubview(logout);

    root->addSubview(versionLabel());
    return root;
}

}  // namespace MainStoryboard
