#include "Controllers/MainViewController.h"

#include <charconv>
#include <memory>

#include "Controllers/PageActions.h"
#include "Controllers/Tunnels.h"
#include "core/DataAdapter.h"
#include "core/HttpClient.h"
#include "core/NotificationKeys.h"
#include "core/StaticContext.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "drivers/SystemVPN.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/TextDecoding.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Color.h"
#include "ui/Image.h"

namespace {

bool equalsIgnoringCase(const std::string& text, const std::string& lowerLiteral) {
    return platform::lowercased(text) == lowerLiteral;
}

std::optional<ui::Image> serviceIcon(const std::string& service) {
    const auto name = DataAdapter::getServiceIcon(service);
    return name ? ui::Image::named(*name) : std::nullopt;
}

// The driver a service name chooses, by its lower-cased name; null for any other name.
VPNControlProtocol* driverOf(const std::string& serviceName) {
    const std::string service = platform::lowercased(serviceName);
    if (service == "openvpn") return &OpenVPN::shared();
    if (service == "cisco") return &OpenConnect::shared();
    if (service == "vpn connect") return &ShadowsocksR::shared();
    if (service == "shadowsocks") return &Shadowsocks::shared();
    if (service == "l2tp") return &SystemVPN::shared();
    return nullptr;
}

void terminateApplication() {
    if (auto* app = ui::Application::shared()) app->terminate();
}

bool terminating() {
    const auto* app = ui::Application::shared();
    return app && app->isTerminating();
}

}  // namespace

void MainViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    statusObserver_ = platform::defaultCenter().addObserver(
        NotificationKeys::ChangeStatus, [this](const platform::Notification& n) { statusChanged(n); });
    if (VersionTextField) VersionTextField->setStringValue(Controllers::versionText());
    showSelection();
    followStartedTunnel();
    checkForUpdate();
    // A required update that ended the application leaves nothing more to show.
    if (terminating()) return;
    showServerMessage();
}

void MainViewController::onConnectClicked(ui::Control*) { toggleConnection(); }
void MainViewController::onMenuClicked(ui::Control*) { requestPage(Pages::Menu); }
void MainViewController::onServersClicked(ui::Control*) { requestPage(Pages::Servers); }
void MainViewController::onServicesClicked(ui::Control*) { requestPage(Pages::Services); }

void MainViewController::statusChanged(const platform::Notification&) { refreshStatus(); }

void MainViewController::toggleConnection() {
    switch (StaticContext::connectionState) {
    case 1:
    case 2:
        if (StaticContext::activeVpn) StaticContext::activeVpn->disconnect();
        return;
    case 0:
        startConnection();
        return;
    default:
        return;
    }
}

void MainViewController::followStartedTunnel() {
    VPNControlProtocol* active = StaticContext::activeVpn;
    if (!active || StaticContext::connectionState == 2) return;
    const bool pendingProfile = profilePending_ && active == &OpenVPN::shared();
    if (!pendingProfile && !Controllers::hasTunnel(*active)) return;
    if (driverOf(StaticContext::selectedService) == active) {
        showConnecting();
        return;
    }
    // Another service was chosen while this one was coming up: it goes, so the page's
    // "Connect Now" is true.
    ++starts_;
    profilePending_ = false;
    active->disconnect();
}

void MainViewController::startConnection() {
    const std::string service = platform::lowercased(StaticContext::selectedService);
    const platform::Json& server = StaticContext::selectedServer;
    const std::uint64_t start = ++starts_;
    profilePending_ = false;
    // At most one tunnel: another driver's tool stops before this one starts.
    if (VPNControlProtocol* driver = driverOf(service)) Controllers::stopTunnelsExcept(driver);
    if (service == "openvpn") {
        StaticContext::activeVpn = &OpenVPN::shared();
        profilePending_ = true;
        auto page = std::static_pointer_cast<MainViewController>(shared_from_this());
        HttpClient::getText(server["Profile"].text(),
                            [page, start](std::optional<std::string> profile, std::optional<std::string> error) {
                                page->handleProfileDownload(std::move(profile), std::move(error), start);
                            });
    } else if (service == "cisco") {
        StaticContext::activeVpn = &OpenConnect::shared();
        OpenConnect::shared().connect(server["Address"].text());
    } else if (service == "vpn connect") {
        StaticContext::activeVpn = &ShadowsocksR::shared();
        const std::string address = server["Address"].text();
        const std::string port = server["Port"].text();
        const std::string password = server["Password"].text();
        const std::string encryption = server["Encryption"].text();
        const std::string obfs = server["Obfs"].text();
        const std::string protocol = server["Protocol"].text();
        ShadowsocksR::shared().connect(address, port, password, encryption, obfs, protocol);
    } else if (service == "shadowsocks") {
        StaticContext::activeVpn = &Shadowsocks::shared();
        const std::string address = server["Address"].text();
        const std::string port = server["Port"].text();
        const std::string password = server["Password"].text();
        const std::string encryption = server["Encryption"].text();
        Shadowsocks::shared().connect(address, port, password, encryption);
    } else if (service == "l2tp") {
        StaticContext::activeVpn = &SystemVPN::shared();
        const std::string address = server["Address"].text();
        const std::string secret = server["Secret"].text();
        SystemVPN::shared().connect(address, secret);
    }
    showConnecting();
}

void MainViewController::handleProfileDownload(std::optional<std::string> profile, std::optional<std::string> error,
                                               std::uint64_t start) {
    // A later connect, or another service chosen meanwhile, replaced this start.
    if (start != starts_) return;
    profilePending_ = false;
    if (error) {
        ui::Alert alert;
        alert.setMessageText("Error");
        alert.setInformativeText("Unable to download profile");
        alert.setAlertStyle(ui::AlertStyle::Critical);
        alert.runModal();
        return;
    }
    OpenVPN::shared().connect(profile.value_or(std::string()));
}

void MainViewController::showConnecting() {
    if (ConnectCircularButton) ConnectCircularButton->setFillColor(ui::Color::named("connectingColor"));
    if (StatusText) StatusText->setStringValue("Connecting");
}

void MainViewController::showIdle() {
    if (ConnectCircularButton) ConnectCircularButton->setFillColor(ui::Color::whiteColor());
    if (StatusText) StatusText->setStringValue("Connect Now");
}

void MainViewController::refreshStatus() {
    auto page = std::static_pointer_cast<MainViewController>(shared_from_this());
    // A press between the broadcast and this turn started a tunnel the broadcast knew nothing of
    // (the end of the one before, say): the press's look stays.
    platform::MainQueue::async([page, start = starts_] {
        if (start == starts_) page->applyConnectionState();
    });
}

void MainViewController::applyConnectionState() {
    switch (StaticContext::connectionState) {
    case 1: showConnecting(); return;
    case 0: showIdle(); return;
    default: return;  // connected: the window shows the connected page
    }
}

void MainViewController::requestPage(Pages page) { Controllers::requestPage(page); }

void MainViewController::showSelection() {
    if (StaticContext::selectedService.empty()) {
        const auto names = DataAdapter::getServiceNames();
        StaticContext::selectedService = names.empty() ? std::string() : names.front();
    }
    if (StaticContext::selectedCountry.empty()) {
        const auto countries = DataAdapter::getCountries(StaticContext::selectedService);
        if (!countries.empty()) StaticContext::selectedCountry = countries.front();
    }
    if (StaticContext::selectedServer.isNull()) {
        const auto servers = DataAdapter::getServers(StaticContext::selectedService, StaticContext::selectedCountry);
        if (!servers.empty()) StaticContext::selectedServer = servers.front();
    }

    const std::string& service = StaticContext::selectedService;
    const platform::Json& server = StaticContext::selectedServer;
    if (ServiceNameNSTextField) ServiceNameNSTextField->setStringValue(service);
    if (ServiceRecommendationNSTextField)
        ServiceRecommendationNSTextField->setHidden(!DataAdapter::getService(service)["Recommended"].boolean());
    if (ServiceNSImageView) ServiceNSImageView->setImage(serviceIcon(service));
    const auto flag = ui::Image::named(server["_gid"].text());
    if (ServerNameNSTextField) ServerNameNSTextField->setStringValue(server["ServerName"].text());
    if (ServerRecommendationNSTextView) ServerRecommendationNSTextView->setHidden(!server["Recommended"].boolean());
    if (CountryNSImageView) CountryNSImageView->setImage(flag);
}

std::optional<std::int64_t> MainViewController::parseVersion(const std::string& text) {
    std::size_t digitsFrom = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) digitsFrom = 1;
    if (digitsFrom == text.size()) return std::nullopt;
    for (std::size_t i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    // from_chars takes a "-" but no "+", and reports values outside the range.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

void MainViewController::checkForUpdate() {
    if (StaticContext::updateShown) return;
    if (!StaticContext::apiResponse) return;
    const auto settings = (*StaticContext::apiResponse)["Settings"].plainMap();
    if (!settings) return;
    const auto latest = settings->text("MacVersion");
    const auto force = settings->text("MacForceUpdate");
    const auto appUrl = settings->text("MacAppUrl");
    const std::string build = platform::bundle::infoValue("CFBundleVersion");
    if (!latest || !force || !appUrl || build.empty()) return;
    const auto buildNumber = parseVersion(build);
    const auto latestNumber = parseVersion(*latest);
    if (!buildNumber || !latestNumber) return;
    if (*buildNumber >= *latestNumber) return;

    const bool required = equalsIgnoringCase(*force, "true");
    ui::Alert alert;
    alert.setMessageText("Update Available");
    alert.setInformativeText("New version is available,Download it now");
    alert.addButtonWithTitle("Download");
    alert.addButtonWithTitle(required ? "Exit" : "Cancel");
    alert.setAlertStyle(ui::AlertStyle::Informational);
    const long answer = alert.runModal();
    if (answer == ui::AlertFirstButtonReturn) {
        HttpClient::openUrl(*appUrl);
        if (required) {
            terminateApplication();
            return;
        }
    } else if (answer == ui::AlertSecondButtonReturn && required) {
        terminateApplication();
        return;
    }
    StaticContext::updateShown = true;
}

void MainViewController::showServerMessage() {
    if (StaticContext::messageShown) return;
    if (!StaticContext::apiResponse) return;
    const auto settings = (*StaticContext::apiResponse)["Settings"].plainMap();
    if (!settings) return;
    const auto title = settings->text("MacTitle");
    const auto message = settings->text("MacMessage");
    const auto url = settings->text("MacUrl");
    if (!title || !message) return;

    ui::Alert alert;
    alert.setMessageText(*title);
    alert.setInformativeText(*message);
    alert.setAlertStyle(ui::AlertStyle::Informational);
    if (!url || equalsIgnoringCase(*url, "null")) {
        alert.runModal();
    } else {
        alert.addButtonWithTitle("Open Url");
        alert.addButtonWithTitle("Close");
        if (alert.runModal() == ui::AlertFirstButtonReturn) HttpClient::openUrl(*url);
    }
    StaticContext::messageShown = true;
}
