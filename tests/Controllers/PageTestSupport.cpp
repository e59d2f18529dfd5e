#include "PageTestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <sys/stat.h>

#include "Controllers/FlagImages.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"
#include "ui/Storyboard.h"
#include <csignal>
#include <initializer_list>

#include "core/NotificationKeys.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "core/StaticContext.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

namespace pagetest {

PageWorld::PageWorld() {
    // Every system command the drivers and the start-up run, recorded and harmless.
    for (const char* tool : {"xattr", "pkill", "networksetup", "route", "chmod"}) world.addTool(tool);
    world.addTool("scutil", "[ \"$2\" = status ] && echo Disconnected\nexit 0\n");
    world.addTunnelAsset("openconnect.bin", "openconnect");
    world.addAsset("vpnc-script.script", "#!/bin/sh\n");
    world.addTunnelAsset("openvpn.bin", "openvpn");
    world.addTunnelAsset("shadow.bin", "shadow");
    world.addAsset("macosvpn.bin", "#!/bin/bash\n" + drivertest::recordCallSnippet());
    // A link opens as the desktop user (as under sudo), never as root: that user runs the fake
    // xdg-open and adds to the record.
    testsupport::setEnv("SUDO_UID", "65534");
    testsupport::setEnv("SUDO_GID", "65534");
    for (const std::string& folder : {world.env.root(), world.env.tmpDir()}) ::chmod(folder.c_str(), 0711);
    ::chmod(world.toolsDir().c_str(), 0755);
    ::chmod(world.logDir().c_str(), 0755);
    ::chmod((world.logDir() + "/calls.log").c_str(), 0666);
    uitest::app();
    Controllers::registerFlagImages();
}

PageWorld::~PageWorld() {
    // Tool processes still running end with the test.
    if (!windowController) return;
    for (TunnelProcessDriver* driver : std::initializer_list<TunnelProcessDriver*>{
             &OpenVPN::shared(), &OpenConnect::shared(), &Shadowsocks::shared(), &ShadowsocksR::shared()}) {
        if (driver->process) driver->process->signal(SIGTERM);
    }
}

void PageWorld::start() {
    // The splash page signs in on its own and asks for the next page when the backend answers;
    // these tests ask for their pages themselves, so a quiet page stands in for it.
    MainStoryboard::registerScenes();
    ui::Storyboard::registerScene(
        MainStoryboard::name, "SplashScreen", [] { return std::make_shared<ui::ViewController>(); },
        [](ui::ViewController&) -> ui::View* { return SceneKit::rootView(); });
    windowController = std::make_shared<TavixWindowController>();
    ui::Window* window = windowController->window();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
}

void PageWorld::setReply(const std::string& json) {
    auto parsed = platform::Json::parse(json);
    ASSERT_TRUE(parsed.has_value()) << json;
    StaticContext::apiResponse = *parsed;
}

std::string PageWorld::reply(const std::string& services, const std::string& settings) {
    return R"({"User":{"Status":"OK"},"Settings":)" + settings + R"(,"Services":)" + services + "}";
}

void PageWorld::request(Pages page) {
    platform::defaultCenter().post(NotificationKeys::ChangePage, {{NotificationKeys::PageName, page}});
}

std::shared_ptr<ui::ViewController> PageWorld::shown() const {
    return windowController ? windowController->contentViewController() : nullptr;
}

bool PageWorld::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    return QTest::qWaitFor(pred, static_cast<int>(bound.count()));
}

bool PageWorld::waitForTool(const std::string& name, std::size_t count) const {
    return runUntil([&] { return world.callsOf(name).size() >= count; });
}

std::vector<std::string> PageWorld::firstArguments(const std::string& name) const {
    std::vector<std::string> result;
    for (const auto& call : world.callsOf(name)) result.push_back(call.size() > 1 ? call[1] : "");
    return result;
}

void PageWorld::settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::MainQueue::drain();
    }
}

}  // namespace pagetest
