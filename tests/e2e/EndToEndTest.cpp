// The real program, started in this process as root would start it: discovery through dnsmasq,
// the stored account refused by the backend fixture, the login page typed into as a person
// does, sign-in to the main page with the watchdog started and the settings written, then a
// real SIGTERM that ends the program through terminate and stops the active tunnel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>

#include "AppWorld.h"
#include "Controllers/ApplicationMain.h"
#include "Controllers/LoginViewController.h"
#include "Controllers/TavixWindowController.h"
#include "Controllers/WatchGuardService.h"
#include "core/StaticContext.h"
#include "core/VPNControlProtocol.h"
#include "platform/Dispatch.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using namespace std::chrono_literals;

namespace {

TavixWindowController* windowController() {
    const auto windows = ui::Window::allWindows();
    return windows.empty() ? nullptr : dynamic_cast<TavixWindowController*>(windows.front()->windowController());
}

// Steps run one after the other on the program's own loop; each is retried until it answers true.
class Script {
public:
    void add(std::string name, std::function<bool()> step) { steps_.push_back({std::move(name), std::move(step)}); }
    void start() {
        // Owned by the application, so it goes with it.
        timer_ = new QTimer(QCoreApplication::instance());
        QObject::connect(timer_, &QTimer::timeout, [this] {
            while (next_ < steps_.size() && steps_[next_].second()) ++next_;
        });
        timer_->start(20);
    }
    std::string pending() const { return next_ < steps_.size() ? steps_[next_].first : "none"; }

private:
    std::vector<std::pair<std::string, std::function<bool()>>> steps_;
    std::size_t next_ = 0;
    QTimer* timer_ = nullptr;
};

TEST(EndToEnd, RootStartDiscoversSignsInAndSigtermStopsTheTunnel) {
    apptest::World world;
    world.backend.handle("/api/mac", [](const backendfixture::SeenRequest& request) {
        const auto user = request.params.find("username");
        const auto password = request.params.find("password");
        const bool valid = user != request.params.end() && user->second == "alice" && password->second == "s3 cret";
        return backendfixture::Reply(200, backendfixture::envelope(apptest::replyJson(valid ? "ok" : "invalid")));
    });
    apptest::Dnsmasq dns({"panel.zephyrmont.test,mchost=" + apptest::txtValue(world.loginUrl())});
    ASSERT_TRUE(dns.ready());
    world.useResolver(dns.port());
    // Nothing may fall back: the default endpoint leads nowhere.
    testsupport::setEnv("ZEPHYRMONT_DEFAULT_ENDPOINT", "http://127.0.0.1:9/none");
    WatchGuardService::shared().setInterval(std::chrono::hours(1));

    apptest::CountingDriver driver;
    std::shared_ptr<LoginViewController> login;
    Script script;
    script.add("login page shown", [&] {
        auto* controller = windowController();
        if (!controller || controller->currentPage != Pages::Login) return false;
        login = std::dynamic_pointer_cast<LoginViewController>(controller->contentViewController());
        return login && login->view()->isVisible();
    });
    script.add("typed and clicked", [&] {
        EXPECT_EQ(world.logins().size(), 1u);  // the stored (empty) account
        uitest::clearAndType(*login->UsernameTextField, "alice");
        uitest::clearAndType(*login->PasswordTextField, "s3 cret");
        uitest::click(*login->LoginFlatButton);
        return true;
    });
    script.add("main page asked for", [&] { return windowController()->currentPage == Pages::Main; });
    script.add("watchdog checked", [&] {
        EXPECT_TRUE(WatchGuardService::shared().started);
        EXPECT_EQ(windowController()->contentViewController()->identifier(), "MainScreen");
        // Sign-in, then the watchdog's first check with the same account.
        return world.logins().size() >= 3;
    });
    script.add("settings written, tunnel up, SIGTERM", [&] {
        const std::string settings = testsupport::readFile(world.env.configDir() + "/zephyrmont/defaults.json");
        EXPECT_THAT(settings, testing::HasSubstr("\"alice\""));
        StaticContext::activeVpn = &driver;
        ::kill(::getpid(), SIGTERM);
        return true;
    });
    // The program's loop is running once its first main-queue item runs.
    platform::MainQueue::async([&] { script.start(); });

    static char name[] = "zephyrmont";
    static char* argv[] = {name, nullptr};
    const int status = Controllers::applicationMain(1, argv);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(script.pending(), "none");
    EXPECT_EQ(driver.disconnects, 1);
    const auto logins = world.logins();
    ASSERT_GE(logins.size(), 3u);
    EXPECT_EQ(logins[0].username, "");
    EXPECT_EQ(logins[1].username, "alice");
    EXPECT_EQ(logins[1].password, "s3 cret");
    EXPECT_EQ(logins[2].username, "alice");
    StaticContext::activeVpn = nullptr;
}

}  // namespace
