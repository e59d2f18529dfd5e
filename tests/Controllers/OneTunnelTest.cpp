// One tunnel tool at a time, through the pages with the fake tools: a connect stops another
// driver's tool first, and that tool's late report changes nothing; choosing another service
// while one comes up stops its tool, or its profile download; log-out and the end of the program
// stop every tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "BackendFixture.h"

#include "Controllers/AppDelegate.h"
#include "Controllers/ConnectViewController.h"
#include "Controllers/MainViewController.h"
#include "Controllers/MenuController.h"
#include "Controllers/ServicesListViewController.h"
#include "PageTestSupport.h"
#include "controls/FlatButton.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/Shadowsocks.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;

namespace {

const char* kCatalogue = R"([
    {"name":"Cisco","countries":{"Japan":[{"ServerName":"Tokyo","_gid":"JP","Address":"10.0.0.1"}]}},
    {"name":"Shadowsocks","countries":{"Germany":[{"ServerName":"Berlin","_gid":"DE","Address":"127.0.0.1",
        "Port":"8388","Password":"pw","Encryption":"aes-256-gcm"}]}}])";

bool running(TunnelProcessDriver& driver) { return driver.process && driver.process->isRunning(); }

class OneTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
        SharedPreferences::shared().setValue(std::string("secret"), "PASSWORD");
        // The fake tools run here, so they are made executable for real.
        pages.world.addTool("chmod", "exec /bin/chmod \"$@\"\n");
        for (const char* tool : {"openconnect", "shadow"}) pages.world.setStays(tool);
        pages.start();
        PageWorld::setReply(PageWorld::reply(kCatalogue));
    }

    std::shared_ptr<MainViewController> mainWith(const std::string& service) {
        StaticContext::selectedService = service;
        StaticContext::selectedCountry.clear();
        StaticContext::selectedServer = platform::Json();
        return pages.open<MainViewController>(Pages::Main);
    }

    // The service card, then the service's row in the list: the new main page.
    std::shared_ptr<MainViewController> choose(MainViewController& main, const std::string& service) {
        uitest::click(*main.ServiceNameNSTextField);
        auto list = pages.shownAs<ServicesListViewController>();
        EXPECT_NE(list, nullptr) << "no services list";
        if (!list) return nullptr;
        const auto row = std::find(list->Services.begin(), list->Services.end(), service) - list->Services.begin();
        uitest::clickRow(*list->ServicesList, static_cast<int>(row));
        return pages.shownAs<MainViewController>();
    }

    // A connect pressed on the main page, its tool up.
    void connect(MainViewController& main, TunnelProcessDriver& driver) {
        uitest::click(*main.ConnectCircularButton);
        ASSERT_TRUE(PageWorld::runUntil([&] { return running(driver); })) << "the tool never started";
    }

    static std::string look(MainViewController& page) { return page.StatusText->stringValue(); }

    uitest::AlertRecorder alerts;
    PageWorld pages;
};

}  // namespace

TEST_F(OneTunnelTest, ChoosingAnotherServiceWhileOneComesUpStopsItsTool) {
    auto main = mainWith("Cisco");
    ASSERT_NO_FATAL_FAILURE(connect(*main, OpenConnect::shared()));
    EXPECT_EQ(look(*main), "Connecting");

    // The same service again: its tool goes on, and the new page says so.
    main = choose(*main, "Cisco");
    ASSERT_NE(main, nullptr);
    PageWorld::settle();
    EXPECT_TRUE(running(OpenConnect::shared()));
    EXPECT_EQ(look(*main), "Connecting");

    // Another service: the tool that was coming up ends, and the page's "Connect Now" is true.
    main = choose(*main, "Shadowsocks");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(PageWorld::runUntil([] { return !running(OpenConnect::shared()); }));
    ASSERT_TRUE(PageWorld::runUntil([&] { return StaticContext::connectionState == 0 && look(*main) == "Connect Now"; }));
    EXPECT_EQ(StaticContext::activeVpn, &OpenConnect::shared());
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(OneTunnelTest, ChoosingAnotherServiceWhileTheProfileDownloadsStartsNoOpenVpn) {
    backendfixture::Backend backend;
    std::atomic<bool> answer{false};
    std::atomic<bool> answered{false};
    backend.handle("/slow.ovpn", [&](const backendfixture::SeenRequest&) {
        while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        answered = true;
        return backendfixture::Reply(200, "client\n");
    });
    const std::string openVpn = R"({"name":"OpenVPN","countries":{"Netherlands":[{"ServerName":"Amsterdam",)"
                                R"("_gid":"NL","Profile":")" + backend.url("/slow.ovpn") + R"("}]}})";
    PageWorld::setReply(PageWorld::reply("[" + openVpn + "," + std::string(kCatalogue).substr(1)));
    auto main = mainWith("OpenVPN");
    uitest::click(*main->ConnectCircularButton);
    ASSERT_TRUE(PageWorld::runUntil([&] { return backend.requests().size() == 1; }));
    main = choose(*main, "Shadowsocks");
    ASSERT_NE(main, nullptr);
    answer = true;
    ASSERT_TRUE(PageWorld::runUntil([&] { return answered.load(); }));
    // The download's completion comes, and finds its connect replaced.
    PageWorld::runUntil([] { return OpenVPN::shared().process != nullptr; }, std::chrono::milliseconds(500));
    EXPECT_EQ(OpenVPN::shared().process, nullptr);
    EXPECT_EQ(look(*main), "Connect Now");
}

TEST_F(OneTunnelTest, AConnectStopsAnotherDriversToolFirstAndItsLateEndChangesNothing) {
    auto main = mainWith("Cisco");
    ASSERT_NO_FATAL_FAILURE(connect(*main, OpenConnect::shared()));
    const auto openConnect = OpenConnect::shared().process;
    // Another service on the same page (the list's own stop is the case above); its tool reports
    // the tunnel at once.
    StaticContext::selectedService = "Shadowsocks";
    StaticContext::selectedServer = (*StaticContext::apiResponse)["Services"].list()[1]["countries"]["Germany"].list()[0];
    pages.world.setToolOutput("shadow", "Starting DNS Cache CleanUp\n");
    uitest::click(*main->ConnectCircularButton);
    ASSERT_TRUE(PageWorld::runUntil([&] { return !openConnect->isRunning(); }));
    ASSERT_TRUE(PageWorld::runUntil([&] { return pages.shownAs<ConnectViewController>() != nullptr; }));
    const auto connected = pages.shown();
    // The stopped tool's DISCONNECTED came from a driver that is no longer the active one.
    PageWorld::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(StaticContext::activeVpn, &Shadowsocks::shared());
    EXPECT_EQ(StaticContext::connectionState, 2);
    EXPECT_EQ(pages.shown(), connected);
    EXPECT_EQ(pages.windowController->currentPage, Pages::Connected);
    EXPECT_TRUE(running(Shadowsocks::shared()));
}

TEST_F(OneTunnelTest, LogOutStopsTheTunnel) {
    auto main = mainWith("Cisco");
    ASSERT_NO_FATAL_FAILURE(connect(*main, OpenConnect::shared()));
    uitest::click(*main->MenuFlatbutton);
    auto menu = pages.shownAs<MenuController>();
    ASSERT_NE(menu, nullptr);
    for (ui::View* view : menu->view()->subviews()) {
        if (auto* b = dynamic_cast<controls::FlatButton*>(view); b && b->title() == "Log Out") uitest::click(*b);
    }
    EXPECT_EQ(pages.shown()->identifier(), "SplashScreen");
    ASSERT_TRUE(PageWorld::runUntil([] { return !running(OpenConnect::shared()); }));
}

// The pages never run two tools; a tool whose stop is still under way when the program ends
// stops all the same.
TEST_F(OneTunnelTest, TheEndStopsEveryDriversTool) {
    OpenConnect::shared().connect("10.0.0.1");
    Shadowsocks::shared().connect("127.0.0.1", "8388", "pw", "aes-256-gcm");
    ASSERT_TRUE(PageWorld::runUntil([] { return running(OpenConnect::shared()) && running(Shadowsocks::shared()); }));
    StaticContext::activeVpn = &Shadowsocks::shared();
    AppDelegate().applicationWillTerminate();
    EXPECT_TRUE(PageWorld::runUntil([] { return !running(OpenConnect::shared()) && !running(Shadowsocks::shared()); }));
}
