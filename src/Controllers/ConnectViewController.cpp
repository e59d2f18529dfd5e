/*
 * Fills the connected page from the selected server and service once its view loads, then keeps
 * the elapsed-time field current from "CONNECTED_TIME". viewDidLoad publishes the page as instance
 * and starts a repeating half-second timer that captures the page only weakly. Each tick goes
 * through timer_tick, which formats the difference with elapsedText. The timer stops either when
 * the destructor invalidates it or when a tick finds the page gone.
 */
#include "Controllers/ConnectViewController.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Controllers/PageActions.h"
#include "core/DataAdapter.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "core/VPNControlProtocol.h"
#include "ui/Image.h"

// Stops the timer as the page goes, rather than waiting for its next tick to find the weak page
// expired.
ConnectViewController::~ConnectViewController() {
    if (timer_) timer_->invalidate();
}

void ConnectViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // shared_from_this needs the page to be owned by a shared_ptr by the time its view loads.
    auto self = std::static_pointer_cast<ConnectViewController>(shared_from_this());
    instance = self;
    // The timer holds the page weakly: the page's owner decides how long it ticks.
    std::weak_ptr<ConnectViewController> page = self;
    timer_ = ui::Timer::scheduledTimer(0.5, true, [page](ui::Timer& timer) {
        if (auto p = page.lock()) p->timer_tick();
        else timer.invalidate();
    });

    const platform::Json& server = StaticContext::selectedServer;
    // The flag image is looked up by the server's "_gid" text.
    if (ServerIcon()) ServerIcon()->setImage(ui::Image::named(server["_gid"].text()));
    if (ServerName()) ServerName()->setStringValue(server["ServerName"].text());
    if (ServiceIcon()) {
        const auto iconName = DataAdapter::getServiceIcon(StaticContext::selectedService);
        // A service with no icon name clears the image instead of leaving an old one.
        ServiceIcon()->setImage(iconName ? ui::Image::named(*iconName) : std::nullopt);
    }
    if (ServiceName()) ServiceName()->setStringValue(StaticContext::selectedService);
    if (VersionTextField()) VersionTextField()->setStringValue(Controllers::versionText());
}

void ConnectViewController::onMenuClicked(ui::Control*) { Controllers::requestPage(Pages::Menu); }

void ConnectViewController::onDisconnectClicked(ui::Control*) {
    if (StaticContext::activeVpn) StaticContext::activeVpn->disconnect();
}

void ConnectViewController::TimerText(ui::Control*) {}

void ConnectViewController::timer_tick() {
    const double now = Controllers::secondsSince1970();
    // With "CONNECTED_TIME" unset, the default is now itself, so the field shows "00:00:00".
    const double connected = SharedPreferences::shared().getDouble("CONNECTED_TIME", now);
    const std::string text = elapsedText(now - connected);
    // Rewriting the same text would repaint the field for nothing.
    if (TimerText() && TimerText()->stringValue() != text) TimerText()->setStringValue(text);
}

// Example: 3725.9 s truncates to 3725, giving h 1, r 125, m 2, c 5, so the text is "01:02:05".
// Example: -61 s gives h 0, m -1, c -1, so the text is "00:-1:-1".
std::string ConnectViewController::elapsedText(double elapsedSeconds) {
    // 2^63 as a double: every finite value strictly inside (-2^63 - 1, 2^63) truncates into range.
    constexpr double limit = 9223372036854775808.0;
    // NaN, infinities and values outside the int64 range are rejected here, because casting them
    // would be undefined.
    if (!std::isfinite(elapsedSeconds) || elapsedSeconds >= limit || elapsedSeconds < -limit) return kOutOfRange;
    const auto s = static_cast<std::int64_t>(elapsedSeconds);  // toward zero
    const std::int64_t h = s / 3600;
    const std::int64_t r = s - 3600 * h;
    const std::int64_t m = r / 60;
    const std::int64_t c = r - 60 * m;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, h, m, c);
    return buffer;
}
