#include "Controllers/MainViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

using namespace SceneKit;

namespace {

// A tappable card: caption, a picture, a title, the recommended badge and a chevron. The
// picture and texts sit inside the button, so a click anywhere on the card presses it.
struct Card {
    controls::FlatButton* button;
    ui::ImageView* picture;
    ui::TextField* title;
    ui::TextField* badge;
};

Card makeCard(double top, const std::string& caption, ui::Size pictureSize) {
    constexpr double width = kWidth - 2 * kMargin;
    constexpr double height = 76;
    Card card{};
    card.button = cardButton(fromTop(kMargin, top, width, height));
    // Children of the flat button are measured from its top.
    card.button->addSubview(label(caption, ui::Rect{18, 12, 200, 14}, 10, true, kMutedText));
    card.picture = new ui::ImageView(ui::Rect{18, 32 + (32 - pictureSize.height) / 2, pictureSize.width, pictureSize.height});
    card.button->addSubview(card.picture);
    card.title = label("", ui::Rect{18 + pictureSize.width + 12, 38, width - pictureSize.width - 170, 20}, 15, true);
    card.button->addSubview(card.title);
    card.badge = recommendedBadge(ui::Rect{width - 140, 40, 96, 16});
    card.button->addSubview(card.badge);
    auto* chevron = new controls::TintedImageView(ui::Rect{width - 36, 36, 20, 20});
    chevron->setImage(icon("chevron", 20));
    chevron->setFillColor(kMutedText);
    card.button->addSubview(chevron);
    return card;
}

}  // namespace

ui::View* buildMainScreen(MainViewController& controller) {
    auto* root = rootView();

    root->addSubview(brandTitle());
    auto* menu = menuButton();
    menu->setTargetAction(&controller, &MainViewController::onMenuClicked);
    root->addSubview(menu);
    controller.MenuFlatbutton = menu;

    // The connect button: a soft ring around the circular button, the power icon on top.
    constexpr double diameter = 176;
    constexpr double ring = 212;
    auto* halo = panel(fromTop((kWidth - ring) / 2, 100, ring, ring), kPanel, ring / 2);
    halo->layer()->setBorderColor(kPanelBorder);
    halo->layer()->setBorderWidth(1);
    root->addSubview(halo);
    auto* connect = new controls::CircularButton(fromTop((kWidth - diameter) / 2, 100 + (ring - diameter) / 2, diameter, diameter));
    connect->setFillColor(ui::Color::whiteColor());
    connect->setTargetAction(&controller, &MainViewController::onConnectClicked);
    root->addSubview(connect);
    controller.ConnectCircularButton = connect;
    auto* power = new controls::TintedImageView(ui::Rect{(diameter - 64) / 2, (diameter - 64) / 2, 64, 64});
    power->setImage(icon("power", 64));
    power->setFillColor(kBackground);
    connect->addSubview(power);
    controller.imgConnectIcon = power;

    auto* status = label("Connect Now", fromTop(0, 330, kWidth, 28), 20, true, kText, ui::TextAlignment::Center);
    root->addSubview(status);
    controller.StatusText = status;
    root->addSubview(label("Tap the button to secure your connection", fromTop(0, 360, kWidth, 18), 12, false,
                           kMutedText, ui::TextAlignment::Center));

    Card service = makeCard(400, "SERVICE", ui::Size{32, 32});
    service.button->setTargetAction(&controller, &MainViewController::onServicesClicked);
    root->addSubview(service.button);
    controller.ServiceNSImageView = service.picture;
    controller.ServiceNameNSTextField = service.title;
    controller.ServiceRecommendationNSTextField = service.badge;

    Card server = makeCard(488, "SERVER", ui::Size{32, 24});
    server.button->setTargetAction(&controller, &MainViewController::onServersClicked);
    root->addSubview(server.button);
    controller.CountryNSImageView = server.picture;
    controller.ServerNameNSTextField = server.title;
    controller.ServerRecommendationNSTextView = server.badge;

    auto* version = versionLabel();
    root->addSubview(version);
    controller.VersionTextField = version;
    return root;
}

}  // namespace MainStoryboard
