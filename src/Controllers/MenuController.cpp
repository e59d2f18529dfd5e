#include "Controllers/MenuController.h"

#include <string>

#include "Controllers/PageActions.h"
#include "Controllers/Tunnels.h"
#include "core/SharedPreferences.h"

void MenuController::onBackClicked(ui::Control*) { Controllers::requestPage(Pages::Back); }
void MenuController::onWebsiteClicked(ui::Control*) { openSettingsUrl("WebsiteUrl"); }
void MenuController::onSupportClicked(ui::Control*) { openSettingsUrl("SupportUrl"); }
void MenuController::onTelegramClicked(ui::Control*) { openSettingsUrl("TelegramUrl"); }
void MenuController::onLogoutClicked(ui::Control*) { logout(); }

void MenuController::openSettingsUrl(const std::string& key) { Controllers::openSettingsUrl(key); }

void MenuController::logout() {
    // The tunnel runs on the account that signs out: it ends with it.
    Controllers::stopEveryTunnel();
    SharedPreferences::shared().setValue(std::string(), "USERNAME");
    SharedPreferences::shared().setValue(std::string(), "PASSWORD");
    Controllers::requestPage(Pages::Splash);
}
