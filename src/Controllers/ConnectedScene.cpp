/*
 * Builds the connected page's view tree for a ConnectViewController and wires it to that
 * controller. Both the shield button and the Disconnect button target onDisconnectClicked. The
 * fields the controller fills later are handed over through its setters: the time, server and
 * service names, both icons, the version and the connect button. Any field not handed over here
 * makes the matching getter return null, and viewDidLoad and timer_tick then skip it.
 */
#include "Controllers/ConnectViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

using namespace SceneKit;

ui::View* buildConnectedScreen(ConnectViewController& controller) {
    auto* root = rootView();
    root->addSubview(brandTitle());
    auto* menu = menuButton();
    menu->setTargetAction(&controller, &ConnectViewController::onMenuClicked);
    root->addSubview(menu);

    // The shield in the connected colour; pressing it disconnects, like the button below.
    constexpr double ring = 212;
    constexpr double diameter = 176;
    // The halo is 212 wide and centred horizontally, with a corner radius of 106, so it draws as a
    // circle.
    auto* halo = panel(fromTop((kWidth - ring) / 2, 84, ring, ring), kRecommended.withAlpha(0.12), ring / 2);
    halo->layer()->setBorderColor(kRecommended.withAlpha(0.35));
    halo->layer()->setBorderWidth(1);
    root->addSubview(halo);
    // The 176 button sits (212 - 176) / 2 = 18 inside the halo on every side, so both are
    // concentric.
    auto* button = new controls::CircularButton(fromTop((kWidth - diameter) / 2, 84 + (ring - diameter) / 2, diameter, diameter));
    button->setFillColor(kRecommended);
    button->setTargetAction(&controller, &ConnectViewController::onDisconnectClicked);
    // The shield is placed in the button's own coordinates: (176 - 72) / 2 = 52 from each edge.
    auto* shield = new controls::TintedImageView(ui::Rect{(diameter - 72) / 2, (diameter - 72) / 2, 72, 72});
    shield->setImage(icon("shield", 72));
    shield->setFillColor(kBackground);
    button->addSubview(shield);
    root->addSubview(button);
    controller.setConnectButton(button);

    root->addSubview(label("Connected", fromTop(0, 312, kWidth, 26), 20, true, kRecommended, ui::TextAlignment::Center));
    // The "00:00:00" text shows until the first tick replaces it.
    auto* time = label("00:00:00", fromTop(0, 342, kWidth, 40), 32, true, kText, ui::TextAlignment::Center);
    time->setTargetAction(&controller, &ConnectViewController::TimerText);
    root->addSubview(time);
    controller.setTimerText(time);

    // Server and service, side by side on one card.
    constexpr double cardWidth = kWidth - 2 * kMargin;
    auto* card = panel(fromTop(kMargin, 400, cardWidth, 88));
    root->addSubview(card);
    // The card is split in half: server details on the left, service details from half + 8 on the
    // right.
    const double half = cardWidth / 2;
    card->addSubview(label("SERVER", ui::Rect{16, 60, half - 24, 14}, 10, true, kMutedText));
    auto* flag = new ui::ImageView(ui::Rect{16, 22, 32, 24});
    card->addSubview(flag);
    controller.setServerIcon(flag);
    auto* serverName = label("", ui::Rect{56, 24, half - 64, 20}, 14, true);
    card->addSubview(serverName);
    controller.setServerName(serverName);
    card->addSubview(label("SERVICE", ui::Rect{half + 8, 60, half - 24, 14}, 10, true, kMutedText));
    auto* serviceIcon = new ui::ImageView(ui::Rect{half + 8, 18, 32, 32});
    card->addSubview(serviceIcon);
    controller.setServiceIcon(serviceIcon);
    auto* serviceName = label("", ui::Rect{half + 48, 24, half - 56, 20}, 14, true);
    card->addSubview(serviceName);
    controller.setServiceName(serviceName);

    auto* disconnect = flatButton("Disconnect", fromTop(kMargin, 512, kWidth - 2 * kMargin, 52));
    disconnect->setCornerRadius(14);
    disconnect->setFont(ui::Font(15, true));
    makeDestructive(*disconnect);
    disconnect->setTargetAction(&controller, &ConnectViewController::onDisconnectClicked);
    root->addSubview(disconnect);

    auto* version = versionLabel();
    root->addSubview(version);
    controller.setVersionTextField(version);
    return root;
}

}  // namespace MainStoryboard
