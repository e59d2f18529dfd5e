#pragma once
// Sign-in with a user name and password: the form filled from the remembered account, the login
// request with an alert for every account state, and links from the backend's "Settings".
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "controls/FlatButton.h"
#include "platform/Json.h"
#include "ui/Button.h"
#include "ui/TextField.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class LoginViewController : public ui::ViewController {
public:
    QPointer<ui::TextField> VersionTextField;
    QPointer<controls::FlatButton> LoginFlatButton;
    QPointer<ui::Button> RememberMeNSButton;
    QPointer<ui::TextField> UsernameTextField;
    QPointer<ui::TextField> PasswordTextField;

    void viewDidLoad() override;

    void onForgetPassword(ui::Control* sender);
    void onLoginClicked(ui::Control* sender);
    void onPurchaseClicked(ui::Control* sender);

    void login();

    // What a request carries to its completion: the page, held until the completion has run,
    // and the credentials as they were read when the request was built.
    struct RequestContext {
        std::shared_ptr<LoginViewController> page;
        std::string username;
        std::string password;
    };
    void handleLoginResponse(std::optional<platform::Json> json, std::optional<std::string> error,
                             const RequestContext& context);
    void openSettingsUrl(const std::string& key);

private:
    static void send(RequestContext context);
};
