#include "Controllers/TavixWindowController.h"

#include <any>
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
#include "platform/Output.h"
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

using platform::printLine;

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
    showNew(Pages::Splash, ++requests_);

    pageObserver_ = platform::defaultCenter().addObserver(
        NotificationKeys::ChangePage, [this](const platform::Notification& n) { performPageChange(n); });

    // Asking for each shared driver creates it, and creating a driver installs its tools.
    OpenVPN::shared().EventHandler = driverEventHandler(OpenVPN::shared());
    OpenConnect::shared().EventHandler = driverEventHandler(OpenConnect::shared());
    ShadowsocksR::shared().EventHandler = driverEventHandler(ShadowsocksR::shared());
    Shadowsocks::shared().EventHandler = driverEventHandler(Shadowsocks::shared());
    SystemVPN::shared().EventHandler = driverEventHandler(SystemVPN::shared());
}

VPNEventHandler TavixWindowController::driverEventHandler(VPNControlProtocol& driver) {
    auto controller = self();
    return [controller, from = &driver](VPNStatus status) { controller->onVpnStatusChanged(status, from); };
}

void TavixWindowController::performPageChange(const platform::Notification& notification) {
    changePage(notification);
}

std::shared_ptr<ui::ViewController> TavixWindowController::instantiate(Pages page) const {
    const char* identifier = identifierOf(page);
    if (!identifier) return nullptr;
    MainStoryboard::registerScenes();
    return ui::Storyboard(MainStoryboard::name).instantiateControllerWithIdentifier(identifier);
}

void TavixWindowController::install(std::shared_ptr<ui::ViewController> controller, std::uint64_t request) {
    if (!controller) return;
    controller->view();
    if (request != requests_) {
        // A newer page is shown already. This one goes on a later turn, not inside its own load.
        platform::MainQueue::async([unused = std::move(controller)] {});
        return;
    }
    setContentViewController(std::move(controller));
}

void TavixWindowController::showNew(Pages page, std::uint64_t request) {
    auto next = instantiate(page);
    currentPage = page;
    // Before the main page loads: its prompts run a loop of their own, or end the application.
    if (page == Pages::Main && !WatchGuardService::shared().started) WatchGuardService::shared().start();
    // Nothing needs the default route before a tunnel starts, and its tool slowed the start-up it
    // ran beside: it is looked up once the first page after the splash has painted.
    if (page != Pages::Splash && !routeLookedUp_) {
        routeLookedUp_ = true;
        window()->afterNextPaint([] { ResolveService::shared().resolveDefaultRouteInBackground(); });
    }
    install(std::move(next), request);
}

void TavixWindowController::changePage(const platform::Notification& notification) {
    const auto entry = notification.userInfo.find(NotificationKeys::PageName);
    if (entry == notification.userInfo.end()) return;
    const Pages* requested = std::any_cast<Pages>(&entry->second);
    if (!requested) return;
    const Pages page = *requested;

    if (page == Pages::Back) {
        // Only the menu asks for Back, after a Menu request saved a page; with nothing saved
        // there is nothing to go back to.
        if (!oldViewController) return;
        const auto request = ++requests_;
        // A connected page whose tunnel ended while the menu covered it would show a tunnel
        // that is not there.
        if (oldPage == Pages::Connected && StaticContext::connectionState != 2) {
            showNew(Pages::Main, request);
            return;
        }
        currentPage = oldPage;
        setContentViewController(oldViewController);
        return;
    }
    // A value outside the cases names no page.
    if (!identifierOf(page)) return;
    const auto request = ++requests_;
    if (page == Pages::Menu) {
        oldViewController = contentViewController();
        oldPage = currentPage;
    }
    showNew(page, request);
}

void TavixWindowController::onVpnStatusChanged(VPNStatus status, VPNControlProtocol* from) {
    platform::MainQueue::async([controller = self(), status, from] { controller->handleVpnStatus(status, from); });
}

void TavixWindowController::handleVpnStatus(VPNStatus status) { handleVpnStatus(status, StaticContext::activeVpn); }

void TavixWindowController::handleVpnStatus(VPNStatus status, VPNControlProtocol* from) {
    const std::string banner = "=>>>>>>>>>>> " + std::string(toString(status)) + " <<<<<<<<<<<=";
    if (StaticContext::activeVpn && from != StaticContext::activeVpn) {
        printLine(banner + " not from the active service: ignored");
        return;
    }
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
    printLine(banner);
}
