#include "Controllers/LoginViewController.h"

#include "Controllers/PageActions.h"
#include "core/HttpClient.h"
#include "core/SharedPreferences.h"
#include "core/UserParser.h"
#include "ui/Alert.h"

namespace {

long showAlert(const std::string& message, const std::string& informative, ui::AlertStyle style,
               std::initializer_list<const char*> buttons) {
    ui::Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    for (const char* title : buttons) alert.addButtonWithTitle(title);
    alert.setAlertStyle(style);
    return alert.runModal();
}

}  // namespace

void LoginViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto& preferences = SharedPreferences::shared();
    if (UsernameTextField) UsernameTextField->setStringValue(preferences.getText("_USERNAME"));
    if (PasswordTextField) PasswordTextField->setStringValue(preferences.getText("_PASSWORD"));
    if (VersionTextField) VersionTextField->setStringValue(Controllers::versionText());
}

void LoginViewController::onForgetPassword(ui::Control*) { openSettingsUrl("ForgetAccountUrl"); }

void LoginViewController::onLoginClicked(ui::Control*) { login(); }

void LoginViewController::onPurchaseClicked(ui::Control*) { openSettingsUrl("ShopUrl"); }

void LoginViewController::login() {
    RequestContext context;
    context.page = std::static_pointer_cast<LoginViewController>(shared_from_this());
    context.username = UsernameTextField ? UsernameTextField->stringValue() : std::string();
    context.password = PasswordTextField ? PasswordTextField->stringValue() : std::string();
    send(std::move(context));
}

void LoginViewController::send(RequestContext context) {
    const std::string url = HttpClient::loginUrl(context.username, context.password);
    HttpClient::getJson(url, [context = std::move(context)](std::optional<platform::Json> json, std::optional<std::string> error) {
        context.page->handleLoginResponse(std::move(json), std::move(error), context);
    });
}

void LoginViewController::handleLoginResponse(std::optional<platform::Json> json, std::optional<std::string> error,
                                              const RequestContext& context) {
    if (error || !json) {
        const long response = showAlert("Error", error ? *error : "No response", ui::AlertStyle::Critical,
                                        {"Retry", "Close"});
        // The retry sends what the failed request sent, not what the fields hold now.
        if (response == ui::AlertFirstButtonReturn) send(context);
        return;
    }
    switch (UserParser::parse((*json)["User"])) {
    case UserState::Valid: {
        auto& preferences = SharedPreferences::shared();
        preferences.setValue(context.username, "USERNAME");
        preferences.setValue(context.password, "PASSWORD");
        // Read now, not when the login was sent.
        if (RememberMeNSButton && RememberMeNSButton->state() == ui::StateOn) {
            preferences.setValue(context.username, "_USERNAME");
            preferences.setValue(context.password, "_PASSWORD");
        }
        Controllers::requestPage(Pages::Main);
        return;
    }
    case UserState::Invalid:
        showAlert("Error", "Invalid Username / Password", ui::AlertStyle::Critical, {});
        return;
    case UserState::Expired:
        if (showAlert("", "Your Account has expired", ui::AlertStyle::Informational, {"Recharge", "Close"}) ==
            ui::AlertFirstButtonReturn) {
            openSettingsUrl("ShopUrl");
        }
        return;
    case UserState::Locked:
        if (showAlert("", "Your Account has locked", ui::AlertStyle::Informational, {"More Information", "Close"}) ==
            ui::AlertFirstButtonReturn) {
            openSettingsUrl("LockedUrl");
        }
        return;
    case UserState::Disabled:
        showAlert("", "Your Account has disabled", ui::AlertStyle::Critical, {});
        return;
    }
}

void LoginViewController::openSettingsUrl(const std::string& key) { Controllers::openSettingsUrl(key); }
