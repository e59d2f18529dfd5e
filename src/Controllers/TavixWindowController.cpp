#include "Controllers/TavixWindowController.h"

#include <any>
#include <iostream>
#include <string>

#include "Controllers/MainStoryboard.h"
#include "Controllers/PageActions.h"
#include "Controllers/SceneKit.h"
#include "Controllers/WatchGuardService.h"
#include "core/NotificationKeys.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/ResolveService.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "drivers/SystemVPN.h"
#include "platform/Dispatch.h"
#include "ui/Storyboard.h"
#include "ui/Window.h"

namespace {

const char* identifierOf(Pages page) {
    switch (page) {
    case Pages::Splash: return "SplashScreen";
    case Pages::Login: return "LoginScreen";
    case Pages::Main: return "MainScreen";
    case Pages::Connected: return "ConnectedScreen";
    case Pages::Services: return "ServicesScreen";
    case Pages::Servers: return "ServersScreen";
    case Pages::Menu: return "MenuScreen";
    case Pages::Back: break;
    }
    return nullptr;
}

void printLine(const std::string& line) { std::cout << line << std::endl; }

void disconnectActiveDriver() {
    if (StaticContext::activeVpn) StaticContext::activeVpn->disconnect();
}

}  // namespace

TavixWindowController::TavixWindowController() = default;
TavixWindowController::~TavixWindowController() = default;

std::shared_ptr<TavixWindowController> TavixWindowController::self() {
    return std::static_pointer_cast<TavixWindowController>(shared_from_this());
}

void TavixWindowController::loadWindow() {
    auto* window = new ui::Window(ui::Rect{0, 0, SceneKit::kWidth, SceneKit::kHeight});
    window->setTitle("Zephyrmont");
    // One size for every page.
    window->setFixedContentSize(ui::Size{SceneKit::kWidth, SceneKit::kHeight});
    setWindow(window);
}

void TavixWindowController::windowDidLoad() {
    ui::WindowController::windowDidLoad();

    // The splash page starts its work as soon as its view loads, inside this call.
    show(instantiate(Pages::Splash));

    pageObserver_ = platform::defaultCenter().addObserver(
        NotificationKeys::ChangePage, [this](const platform::Notification& n) { performPageChange(n); });

    // Asking for each shared driver creates it, and creating a driver installs its tools.
    OpenVPN::shared().EventHandler = driverEventHandler();
    OpenConnect::shared().EventHandler = driverEventHandler();
    ShadowsocksR::shared().EventHandler = driverEventHandler();
    Shadowsocks::shared().EventHandler = driverEventHandler();
    SystemVPN::shared().EventHandler = driverEventHandler();

    ResolveService::shared().resolveDefaultRoute();
}

VPNEventHandler TavixWindowController::driverEventHandler() {
    auto controller = self();
    return [controller](VPNStatus status) { controller->onVpnStatusChanged(status); };
}

void TavixWindowController::performPageChange(const platform::Notification& notification) {
    changePage(notification);
}

std::shared_ptr<ui::ViewController> TavixWindowController::instantiate(Pages page) const {
    MainStoryboard::registerScenes();
    return ui::Storyboard(MainStoryboard::name).instantiateControllerWithIdentifier(identifierOf(page));
}

void TavixWindowController::show(std::shared_ptr<ui::ViewController> controller) {
    setContentViewController(std::move(controller));
}

void TavixWindowController::changePage(const platform::Notification& notification) {
    const auto entry = notification.userInfo.find(NotificationKeys::PageName);
    if (entry == notification.userInfo.end()) return;
    const Pages* requested = std::any_cast<Pages>(&entry->second);
    if (!requested) return;

    switch (const Pages page = *requested) {
    case Pages::Back:
        // Only the menu asks for Back, after a Menu request saved a page; with nothing saved
        // there is nothing to go back to.
        if (oldViewController) show(oldViewController);
        return;
    case Pages::Menu: {
        oldViewController = contentViewController();
        auto menu = instantiate(page);
        currentPage = page;
        show(std::move(menu));
        return;
    }
    case Pages::Main: {
        auto main = instantiate(page);
        currentPage = page;
        if (!WatchGuardService::shared().started) WatchGuardService::shared().start();
        show(std::move(main));
        return;
    }
    default: {
        auto next = instantiate(page);
        currentPage = page;
        show(std::move(next));
        return;
    }
    }
}

void TavixWindowController::onVpnStatusChanged(VPNStatus status) {
    platform::MainQueue::async([controller = self(), status] { controller->handleVpnStatus(status); });
}

void TavixWindowController::handleVpnStatus(VPNStatus status) {
    switch (status) {
    case VPNStatus::CONNECTING:
        printLine("Connecting");
        StaticContext::connectionState = 1;
        break;
    case VPNStatus::CONNECTED:
        printLine("Connected");
        StaticContext::connectionState = 2;
        // Stored before the page request, so the new connected page counts from it.
        SharedPreferences::shared().setValue(Controllers::secondsSince1970(), "CONNECTED_TIME");
        Controllers::requestPage(Pages::Connected);
        break;
    case VPNStatus::DISCONNECTED:
    case VPNStatus::ERROR:
        disconnectActiveDriver();
        printLine("Disconnected");
        StaticContext::connectionState = 0;
        if (currentPage == Pages::Connected) Controllers::requestPage(Pages::Main);
        break;
    }
    platform::defaultCenter().post(NotificationKeys::ChangeStatus);
    printLine("=>>>>>>>>>>> " + std::string(toString(status)) + " <<<<<<<<<<<=");
}
