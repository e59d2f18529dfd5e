#pragma once
// Links to the provider's pages, Back, and log-out. Log-out stops the tunnels and forgets the
// signed-in account; the selection and the remembered login stay as they are.
#include "ui/Control.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class MenuController : public ui::ViewController {
public:
    void onBackClicked(ui::Control* sender);
    void onWebsiteClicked(ui::Control* sender);
    void onSupportClicked(ui::Control* sender);
    void onTelegramClicked(ui::Control* sender);
    void onLogoutClicked(ui::Control* sender);

    void openSettingsUrl(const std::string& key);
    void logout();
};
