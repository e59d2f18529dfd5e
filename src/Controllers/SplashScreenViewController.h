#pragma once
// The first page of every run: the root check, the relaunch as root, backend discovery over DNS
// (its wait on a thread of its own) and the stored-credential check, which leads to the main page
// or the login page.
#include <optional>
#include <string>
#include <vector>

#include "platform/DnsClient.h"
#include "platform/Json.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class SplashScreenViewController : public ui::ViewController {
public:
    void viewDidLoad() override;

    // The root check, with whoami waited for off the main thread; the rest follows on the main
    // queue.
    void startUp();
    void requestPrivileges();
    // Starts the lookup off the main thread; the rest follows on the main queue when it ends.
    void resolveApiHosts();
    void checkStoredCredentials();
    void handleCredentialCheck(std::optional<platform::Json> json, std::optional<std::string> error);

    // The base URLs the answers list, in answer order; prints the kind of every answer that is
    // not TXT.
    static std::vector<std::string> baseUrlsFrom(const std::vector<platform::dns::Answer>& answers);

private:
    std::shared_ptr<SplashScreenViewController> self();
    // Discovery for root, the relaunch for anyone else; nothing once the program ends.
    void rootCheckEnded(bool root);
    // The base URLs from the answers, then the login request; nothing once the program ends.
    void discoveryEnded(const platform::dns::Result& result);
};
