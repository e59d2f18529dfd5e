#include "Controllers/SplashScreenViewController.h"

#include <cctype>

#include "Controllers/PageActions.h"
#include "core/HttpClient.h"
#include "core/SharedPreferences.h"
#include "core/UserParser.h"
#include "drivers/ProcessHelper.h"
#include "drivers/ProcessHelperExecutor.h"
#include "platform/Dispatch.h"
#include "platform/Environment.h"
#include "platform/Output.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace {

bool isRootAnswer(const std::optional<std::string>& output) {
    if (!output || output->size() != 5) return false;
    static constexpr char root[] = "root\n";
    for (std::size_t i = 0; i < 5; ++i) {
        if (std::tolower(static_cast<unsigned char>((*output)[i])) != root[i]) return false;
    }
    return true;
}

const char* kindName(std::uint16_t type) {
    switch (type) {
    case platform::dns::AAAA: return "aaaa";
    case platform::dns::A: return "a";
    case platform::dns::SRV: return "srv";
    case platform::dns::MX: return "mx";
    default: return "other";
    }
}

void terminateApplication() {
    if (auto* application = ui::Application::shared()) application->terminate();
}

bool terminating() {
    const auto* application = ui::Application::shared();
    return application && application->isTerminating();
}

}  // namespace

std::shared_ptr<SplashScreenViewController> SplashScreenViewController::self() {
    return std::static_pointer_cast<SplashScreenViewController>(shared_from_this());
}

void SplashScreenViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    startUp();
}

void SplashScreenViewController::startUp() {
    // whoami is waited for on a thread of its own, so the window paints meanwhile.
    platform::globalBackground().async([controller = self()]() mutable {
        const bool root = isRootAnswer(ProcessHelper::execute({"/usr/bin/whoami"}));
        platform::MainQueue::async([controller = std::move(controller), root] { controller->rootCheckEnded(root); });
    });
}

void SplashScreenViewController::rootCheckEnded(bool root) {
    // The program is ending: no relaunch, no discovery.
    if (terminating()) return;
    if (!root) {
        requestPrivileges();
        return;
    }
    // So the login request after discovery finds the HTTP library loaded. Loading it holds the
    // dynamic loader and the address space for a while; the window's first paint goes first.
    if (ui::Window* window = view()->window()) window->afterFirstPaint([] { HttpClient::prepare(); });
    else HttpClient::prepare();
    // The rest of the start-up, the script's removal included, follows when discovery ends.
    resolveApiHosts();
}

void SplashScreenViewController::requestPrivileges() {
    if (ProcessHelper::Executor::ensure()) {
        ProcessHelper::Executor::relaunch();
        return;
    }
    ui::Alert alert;
    alert.setMessageText("Invalid Credentials");
    alert.setInformativeText("Password required for VPN Connection");
    alert.setAlertStyle(ui::AlertStyle::Critical);
    alert.runModal();
    ProcessHelper::Executor::remove();
    terminateApplication();
}

std::vector<std::string> SplashScreenViewController::baseUrlsFrom(const std::vector<platform::dns::Answer>& answers) {
    std::vector<std::string> urls;
    for (const auto& answer : answers) {
        if (answer.type != platform::dns::TXT) {
            platform::printLine(kindName(answer.type));
            continue;
        }
        for (const auto& [key, value] : answer.txt) {
            if (key.rfind("mchost", 0) != 0) continue;
            // The DNS client drops the "=" padding; strict decoding skips anything else.
            if (auto url = HttpClient::base64DecodePaddedText(value)) urls.push_back(std::move(*url));
        }
    }
    return urls;
}

void SplashScreenViewController::resolveApiHosts() {
    const auto resolver = platform::env::resolver();
    const std::string name = platform::env::panelDnsName();
    // A silent resolver keeps the lookup for up to 30 s: it waits on a thread of its own, so the
    // window paints, quits and answers a second start meanwhile.
    platform::globalBackground().async([controller = self(), resolver, name]() mutable {
        auto result = platform::dns::queryTxt(resolver.address, resolver.port, name);
        platform::MainQueue::async([controller = std::move(controller), result = std::move(result)] {
            controller->discoveryEnded(result);
        });
    });
}

void SplashScreenViewController::discoveryEnded(const platform::dns::Result& result) {
    // The program is ending: no request, no page, no alert.
    if (terminating()) return;
    // Failures and time-outs are not reported: the default endpoint serves instead.
    std::vector<std::string> urls;
    if (result.ok()) urls = baseUrlsFrom(result.answers);
    if (urls.empty()) urls.push_back(platform::env::defaultEndpoint());
    // One step, so the account check's thread never sees the list half built.
    HttpClient::baseUrls.replace(std::move(urls));
    checkStoredCredentials();
    // The login request is on its way; the password script has done its work.
    ProcessHelper::Executor::remove();
}

void SplashScreenViewController::checkStoredCredentials() {
    const std::string username = SharedPreferences::shared().getText("USERNAME");
    const std::string password = SharedPreferences::shared().getText("PASSWORD");
    HttpClient::getJson(HttpClient::loginUrl(username, password),
                        [controller = self()](std::optional<platform::Json> json, std::optional<std::string> error) {
                            controller->handleCredentialCheck(std::move(json), std::move(error));
                        });
}

void SplashScreenViewController::handleCredentialCheck(std::optional<platform::Json> json,
                                                       std::optional<std::string> error) {
    if (error || !json) {
        ui::Alert alert;
        alert.setMessageText("Error");
        alert.setInformativeText(error ? *error : "No response");
        alert.addButtonWithTitle("Retry");
        alert.addButtonWithTitle("Exit");
        alert.setAlertStyle(ui::AlertStyle::Critical);
        const long response = alert.runModal();
        if (response == ui::AlertFirstButtonReturn) checkStoredCredentials();
        else if (response == ui::AlertSecondButtonReturn) terminateApplication();
        return;
    }
    const bool valid = UserParser::parse((*json)["User"]) == UserState::Valid;
    Controllers::requestPage(valid ? Pages::Main : Pages::Login);
}
