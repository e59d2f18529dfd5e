#include "Controllers/WatchGuardService.h"

#include <thread>

#include "Controllers/PageActions.h"
#include "core/HttpClient.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "core/VPNControlProtocol.h"
#include "platform/Dispatch.h"
#include "platform/Output.h"

WatchGuardService& WatchGuardService::shared() {
    // Never destroyed: its loop runs until the process ends.
    static WatchGuardService* instance = new WatchGuardService();
    return *instance;
}

void WatchGuardService::start() {
    started = true;
    const std::string username = SharedPreferences::shared().getText("USERNAME");
    const std::string password = SharedPreferences::shared().getText("PASSWORD");
    const auto interval = interval_;
    Sleeper sleeper = sleeper_ ? sleeper_ : Sleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    platform::globalBackground().async([this, username, password, interval, sleeper] {
        for (;;) {
            // The reply is not awaited: a slow one never delays the next check.
            HttpClient::getJson(HttpClient::loginUrl(username, password),
                                [this](std::optional<platform::Json> json, std::optional<std::string> error) {
                                    handleCheckResponse(std::move(json), std::move(error));
                                });
            sleeper(interval);
        }
    });
}

void WatchGuardService::handleCheckResponse(std::optional<platform::Json> json, std::optional<std::string> error) {
    if (!error && json && (*json)["User"]["Status"].optionalText() == std::optional<std::string>("OK")) {
        platform::printLine("WatchGuardService : Status OK");
        return;
    }
    ++failed;
    checkFailures();
}

void WatchGuardService::checkFailures() {
    if (failed < 3) return;
    if (StaticContext::activeVpn) StaticContext::activeVpn->disconnect();
    auto& preferences = SharedPreferences::shared();
    preferences.setValue(std::string(), "USERNAME");
    preferences.setValue(std::string(), "PASSWORD");
    Controllers::requestPage(Pages::Splash);
}
