// The real program, started in this process as root starts it, against the demo provider: the
// panel found over dnsmasq, the sign-in typed into the login page, the service and server picked
// from the lists, and real tunnels: the "shadow" wrapper over ss-local against a real ss-server,
// and the real openvpn against an openvpn server in a namespace of its own, with traffic through
// each. Every test case runs in a private network of its own, so nothing reaches beyond it.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Controllers/ApplicationMain.h"
#include "Controllers/ConnectViewController.h"
#include "Controllers/LoginViewController.h"
#include "Controllers/MainViewController.h"
#include "Controllers/MenuController.h"
#include "Controllers/PageActions.h"
#include "Controllers/ServersListViewController.h"
#include "Controllers/ServicesListViewController.h"
#include "Controllers/TavixWindowController.h"
#include "DesktopSession.h"
#include "LoopbackHttpTarget.h"
#include "PrivateNetwork.h"
#include "ProgramScript.h"
#include "Provider.h"
#include "controls/FlatButton.h"
#include "core/StaticContext.h"
#include "drivers/OpenVPN.h"
#include "drivers/Shadowsocks.h"
#include "platform/Dispatch.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "support/ForkedProgram.h"
#include "support/TestEnv.h"
#include "ui/Application.h"
#include "ui/Color.h"
#include "ui/Timer.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

namespace {

constexpr int kProxyPort = 51080;

TavixWindowController* windowController() {
    const auto windows = ui::Window::allWindows();
    return windows.empty() ? nullptr : dynamic_cast<TavixWindowController*>(windows.front()->windowController());
}

// The page the window shows, when it is of class T.
template <class T>
std::shared_ptr<T> shown() {
    auto* controller = windowController();
    return controller ? std::dynamic_pointer_cast<T>(controller->contentViewController()) : nullptr;
}

// A button among the page's own views, by its title ("" for the icon-only menu and back buttons).
controls::FlatButton* button(ui::ViewController& page, const std::string& title) {
    for (ui::View* view : page.view()->subviews()) {
        if (auto* b = dynamic_cast<controls::FlatButton*>(view); b && b->title() == title) return b;
    }
    ADD_FAILURE() << "no button \"" << title << "\" on page " << page.identifier();
    return nullptr;
}

bool acceptsOnLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool ping(const std::string& address) {
    return platform::runToCompletion({"/usr/bin/ping", "-n", "-c", "1", "-W", "2", address}).has_value();
}

// A field of /proc/<pid>/status, without its name; empty when there is none.
std::string processField(pid_t pid, const std::string& name) {
    const std::string status = testsupport::readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("\n" + name);
    if (at == std::string::npos) return {};
    const auto from = status.find_first_not_of(" \t", at + 1 + name.size());
    return status.substr(from, status.find('\n', from) - from);
}

// The signals waiting for the process, its own and its thread group's, as a mask.
unsigned long long pendingSignals(pid_t pid) {
    return std::stoull("0" + processField(pid, "SigPnd:"), nullptr, 16) | std::stoull("0" + processField(pid, "ShdPnd:"), nullptr, 16);
}

// A GET through the program's SOCKS proxy; the body, or why it failed.
std::string fetchThroughProxy(const std::string& url) {
    return platform::runToCompletion({"/usr/bin/curl", "-sS", "--max-time", "30", "--socks5",
                                      "127.0.0.1:" + std::to_string(kProxyPort), url})
        .value_or("(the request through the proxy failed)");
}

// What the proxy stand-in holds for a network service.
std::string proxyState(const std::string& service) {
    return platform::runToCompletion({platform::env::standinsDir() + "/networksetup", "-getsocksfirewallproxy", service})
        .value_or("(unreadable)");
}

// The desktop's own proxy mode, as gsettings reads it.
std::string desktopProxyMode() {
    const auto mode = platform::runToCompletion({"/usr/bin/gsettings", "get", "org.gnome.system.proxy", "mode"});
    return mode ? mode->substr(0, mode->find('\n')) : "(unreadable)";
}

using Script = e2e::ProgramScript;

// Stops what the drivers started when the test ends, however it ends.
struct DriverProcessesStopped {
    bool armed = false;  // once the program may have started them
    ~DriverProcessesStopped() {
        if (!armed) return;
        for (const auto& process : {Shadowsocks::shared().process, OpenVPN::shared().process}) {
            if (!process || !process->isRunning()) continue;
            process->terminate();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (process->isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
            if (process->isRunning()) process->signal(SIGKILL);
        }
    }
};

class ProgramTunnels : public ::testing::Test {
protected:
    void SetUp() override {
        // First of all: the namespace is only ours if no thread exists yet.
        // Mounts too: a desktop user of the test's own lives in them.
        const auto network = e2e::enterPrivateNetwork({.privateMounts = true});
        if (!network.skipReason.empty()) GTEST_SKIP() << network.skipReason;
        ASSERT_TRUE(network.entered) << network.error;
        const auto missing = e2e::ShadowsocksServer::missingTools();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_EQ(::access("/usr/bin/curl", X_OK), 0) << "curl is missing (scripts/setup installs it)";

        env = std::make_unique<testsupport::IsolatedEnv>();
        // The program's own tools and stand-ins from the build; the proxy stand-in keeps its
        // state here, away from any desktop session.
        ::unsetenv("ZEPHYRMONT_TOOLS_DIR");
        ::unsetenv("ZEPHYRMONT_ASSETS_DIR");
        ::unsetenv("ZEPHYRMONT_STANDINS_DIR");
        ::unsetenv("XDG_RUNTIME_DIR");  // the reopen socket goes into the private temporary folder
        testsupport::setEnv("XDG_STATE_HOME", env->root() + "/state");
        // The connected time and the page's timer run on one clock that moves only when told.
        ui::Timer::useManualClock();
        Controllers::setClock([] { return ui::Timer::now(); });
    }

    void startProvider(bool openVpn) {
        provider = std::make_unique<e2e::Provider>(e2e::Provider::Options{demobackend::Account{}, openVpn, "panel.e2e.test"});
        ASSERT_TRUE(provider->ready()) << provider->error();
        provider->pointProgramHere();
        driversStopped.armed = true;
    }

    static void advanceClock(double seconds) { ui::Timer::advanceManualClock(seconds); }

    static void expectIdleLook(MainViewController& page, const std::string& when) {
        EXPECT_EQ(page.StatusText->stringValue(), "Connect Now") << when;
        EXPECT_EQ(page.ConnectCircularButton->fillColor(), ui::Color::whiteColor()) << when;
    }
    static void expectConnectingLook(MainViewController& page, const std::string& when) {
        EXPECT_EQ(page.StatusText->stringValue(), "Connecting") << when;
        EXPECT_EQ(page.ConnectCircularButton->fillColor(), ui::Color::named("connectingColor")) << when;
    }

    // The demo account typed into the login page once it shows, and Login pressed.
    static bool signInOnTheLoginPage() {
        auto login = shown<LoginViewController>();
        if (!login || !login->view()->isVisible()) return false;
        uitest::clearAndType(*login->UsernameTextField, "demo");
        uitest::clearAndType(*login->PasswordTextField, "demo");
        uitest::click(*login->LoginFlatButton);
        return true;
    }

    // Sign-in typed into the login page, then the service and the server picked from their lists.
    void signInAndChoose(const std::string& service, const std::string& server) {
        script.add("the login page", signInOnTheLoginPage);
        script.add("the main page after sign-in", [] {
            auto main = shown<MainViewController>();
            if (!main) return false;
            // The first service and its first server until a person picks others.
            EXPECT_EQ(main->ServiceNameNSTextField->stringValue(), "Shadowsocks");
            EXPECT_EQ(main->ServerNameNSTextField->stringValue(), "Frankfurt");
            expectIdleLook(*main, "after sign-in");
            uitest::click(*main->ServiceNameNSTextField);  // anywhere on the service card
            return true;
        });
        script.add("the services list", [service] {
            auto list = shown<ServicesListViewController>();
            if (!list) return false;
            const auto& names = list->Services;
            const auto row = std::find(names.begin(), names.end(), service);
            if (row == names.end()) {
                ADD_FAILURE() << "no service " << service << " in the list";
                return true;
            }
            uitest::clickRow(*list->ServicesList, static_cast<int>(row - names.begin()));
            return true;
        });
        script.add("the main page with the service", [service] {
            auto main = shown<MainViewController>();
            if (!main) return false;
            EXPECT_EQ(main->ServiceNameNSTextField->stringValue(), service);
            uitest::click(*main->ServerNameNSTextField);  // anywhere on the server card
            return true;
        });
        script.add("the servers list", [server] {
            auto list = shown<ServersListViewController>();
            if (!list) return false;
            const auto& servers = list->serverList;
            const auto row = std::find_if(servers.begin(), servers.end(),
                                          [&](const platform::Json& s) { return s["ServerName"].text() == server; });
            if (row == servers.end()) {
                ADD_FAILURE() << "no server " << server << " in the list";
                return true;
            }
            uitest::clickRow(*list->serversNSTableView, static_cast<int>(row - servers.begin()));
            return true;
        });
        script.add("the main page with the server", [service, server] {
            auto main = shown<MainViewController>();
            if (!main) return false;
            EXPECT_EQ(main->ServiceNameNSTextField->stringValue(), service);
            EXPECT_EQ(main->ServerNameNSTextField->stringValue(), server);
            EXPECT_TRUE(main->CountryNSImageView->image().has_value()) << "the server's flag";
            EXPECT_TRUE(main->ServiceNSImageView->image().has_value()) << "the service's icon";
            return true;
        });
    }

    // Connect pressed on the main page: the connecting look at once.
    void pressConnect(const std::string& when) {
        script.add("connect pressed " + when, [when] {
            auto main = shown<MainViewController>();
            if (!main) return false;
            expectIdleLook(*main, "before connect " + when);
            uitest::click(*main->ConnectCircularButton);
            expectConnectingLook(*main, "connect " + when);
            return true;
        });
    }

    // The connected page a CONNECTED report brought, for the server and service picked.
    void seeConnectedPage(const std::string& when, const std::string& service, const std::string& server,
                          std::shared_ptr<ConnectViewController>& page) {
        script.add("the connected page " + when, [when, service, server, &page] {
            auto connected = shown<ConnectViewController>();
            if (!connected) return false;
            EXPECT_NE(connected, page) << "a new connection gets a new page";
            page = connected;
            EXPECT_EQ(StaticContext::connectionState, 2);
            EXPECT_EQ(connected->ServiceName()->stringValue(), service);
            EXPECT_EQ(connected->ServerName()->stringValue(), server);
            EXPECT_TRUE(connected->ServerIcon()->image().has_value()) << "the server's flag";
            // The time counts from the report, on the page's half-second timer.
            advanceClock(0.5);
            EXPECT_EQ(connected->TimerText()->stringValue(), "00:00:00");
            advanceClock(61);
            EXPECT_EQ(connected->TimerText()->stringValue(), "00:01:01");
            return true;
        });
    }

    // Disconnect pressed on the connected page; the tunnel then reports its end.
    void pressDisconnect(const std::string& when, std::shared_ptr<ConnectViewController>& page) {
        script.add("disconnect pressed " + when, [&page] {
            if (shown<ConnectViewController>() != page) return false;
            if (auto* disconnect = button(*page, "Disconnect")) uitest::click(*disconnect);
            return true;
        });
    }

    // The driver points the system proxy at the tunnel after the tool reports.
    void waitForSystemProxy(const std::string& when) {
        script.add("the system proxy set " + when, [] {
            return proxyState("Ethernet").find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080") == 0 &&
                   proxyState("Wi-Fi").find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080") == 0;
        });
    }

    // Back on a new main page with the idle look, once the status broadcast has been handled.
    void backOnMainPage(const std::string& when) {
        auto main = std::make_shared<std::shared_ptr<MainViewController>>();
        script.add("the main page " + when, [main] {
            *main = shown<MainViewController>();
            return *main && StaticContext::connectionState == 0;
        });
        script.add("the idle look " + when, [main, when] {
            EXPECT_EQ(shown<MainViewController>(), *main);
            expectIdleLook(**main, when);
            return true;
        });
    }

    // The program in a copy of this process the test can end or kill: signed in, Shadowsocks
    // connected and the desktop pointed at the tunnel; it runs on until it is told to end.
    // pointAtDesktop runs once the provider has set the program up. tool: the wrapper's pid.
    std::unique_ptr<testsupport::ForkedProgram> connectedProgram(pid_t& tool, const std::function<void()>& pointAtDesktop) {
        auto program = std::make_unique<testsupport::ForkedProgram>([&](testsupport::ForkedProgram& self) {
            startProvider(false);
            if (!provider || !provider->ready()) {
                self.report("no provider");
                ::_exit(1);
            }
            pointAtDesktop();
            signInAndChoose("Shadowsocks", "Berlin");
            pressConnect("");
            waitForSystemProxy("");
            bool told = false;
            script.add("the tool named to the test", [&] {
                if (!told) self.report(std::to_string(Shadowsocks::shared().process->pid()));
                told = true;
                return false;  // the program runs on until it is ended
            });
            script.runProgram();
            self.report("the program ended by itself at: " + script.pending());
            ::_exit(1);
        });
        const std::string line = program->readLine();
        const bool named = !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
        EXPECT_TRUE(named) << "the program did not connect: " << line;
        tool = named ? std::stoi(line) : 0;
        return program;
    }

    std::unique_ptr<testsupport::IsolatedEnv> env;
    std::unique_ptr<e2e::Provider> provider;
    DriverProcessesStopped driversStopped;  // goes before the provider's servers
    uitest::AlertRecorder alerts;
    Script script;
};

TEST_F(ProgramTunnels, ShadowsocksConnectsCarriesTrafficKeepsItsPageUnderTheMenuAndDisconnects) {
    ASSERT_NO_FATAL_FAILURE(startProvider(false));
    ASSERT_FALSE(acceptsOnLoopback(kProxyPort)) << "something already listens on the proxy port";
    e2e::LoopbackHttpTarget target("hello through the program's tunnel");
    std::shared_ptr<ConnectViewController> page;
    // An earlier build's wrapper left in the temporary folder, root's own in the mode an install
    // gives: this build's goes over it, or no tunnel would come up.
    testsupport::writeFile(env->tmpDir() + "/shadow", "#!/bin/sh\necho an earlier build >&2\nexit 1\n", 0755);

    signInAndChoose("Shadowsocks", "Berlin");
    pressConnect("the first time");
    seeConnectedPage("of the first connection", "Shadowsocks", "Berlin", page);
    waitForSystemProxy("of the first connection");
    script.add("traffic through the proxy", [&] {
        EXPECT_TRUE(Shadowsocks::shared().process->isRunning());
        EXPECT_EQ(fetchThroughProxy(target.url()), "hello through the program's tunnel");
        EXPECT_EQ(target.requests(), 1);
        return true;
    });
    pressDisconnect("the first time", page);
    backOnMainPage("after the first connection");
    script.add("the tunnel gone", [] {
        EXPECT_FALSE(Shadowsocks::shared().process->isRunning());
        EXPECT_FALSE(acceptsOnLoopback(kProxyPort));
        EXPECT_EQ(proxyState("Ethernet").find("Enabled: No"), 0u);
        EXPECT_EQ(proxyState("Wi-Fi").find("Enabled: No"), 0u);
        // The selection stays for the next connection.
        EXPECT_EQ(shown<MainViewController>()->ServerNameNSTextField->stringValue(), "Berlin");
        return true;
    });

    // A second connection, this time with the menu opened over its page.
    std::weak_ptr<ConnectViewController> firstPage;
    script.add("the first page released", [&] {
        firstPage = page;
        return true;
    });
    pressConnect("the second time");
    seeConnectedPage("of the second connection", "Shadowsocks", "Berlin", page);
    script.add("the first connection's page gone", [&] { return firstPage.expired(); });
    waitForSystemProxy("of the second connection");
    script.add("the menu opened", [&] {
        if (auto* menu = button(*page, "")) uitest::click(*menu);
        return true;
    });
    script.add("the menu page", [&] {
        auto menu = shown<MenuController>();
        if (!menu) return false;
        // The connected page keeps counting under the menu.
        advanceClock(60);
        EXPECT_EQ(page->TimerText()->stringValue(), "00:02:01");
        if (auto* back = button(*menu, "")) uitest::click(*back);
        return true;
    });
    script.add("the same connected page after Back", [&] {
        EXPECT_EQ(shown<ConnectViewController>(), page);
        advanceClock(1);
        EXPECT_EQ(page->TimerText()->stringValue(), "00:02:02");
        EXPECT_EQ(fetchThroughProxy(target.url()), "hello through the program's tunnel");
        return true;
    });
    pressDisconnect("after Back", page);
    // Back restored the connected page with its page state, so its stop shows the main page.
    backOnMainPage("after the second connection");
    script.add("the tunnel of the second connection gone", [&] {
        if (Shadowsocks::shared().process->isRunning()) return false;
        EXPECT_FALSE(acceptsOnLoopback(kProxyPort));
        EXPECT_EQ(proxyState("Ethernet").find("Enabled: No"), 0u);
        EXPECT_EQ(proxyState("Wi-Fi").find("Enabled: No"), 0u);
        EXPECT_EQ(windowController()->currentPage, Pages::Main);
        return true;
    });

    EXPECT_EQ(script.runProgram(), 0);
    EXPECT_EQ(script.pending(), "none");
    EXPECT_EQ(alerts.count(), 0u) << (alerts.count() ? alerts.last().message + ": " + alerts.last().informative : "");
}

// The program killed with a Shadowsocks tunnel up (SIGKILL, as a crash or the out-of-memory killer
// ends it): with no new start, the desktop's proxy is as it was before the connect and nothing
// listens on the proxy's port, so the browser neither loses the web nor sends it to whoever takes
// the port next.
TEST_F(ProgramTunnels, AKilledProgramLeavesTheDesktopProxyAsItWas) {
    ASSERT_EQ(::access("/usr/bin/gsettings", X_OK), 0) << "gsettings is missing (scripts/setup installs it)";
    ASSERT_TRUE(testsupport::ForkedProgram::adoptOrphans());
    // A desktop whose settings are a file of this test's own, with the user's proxy mode "auto".
    testsupport::setEnv("GSETTINGS_BACKEND", "keyfile");
    ASSERT_TRUE(platform::runToCompletion({"/usr/bin/gsettings", "set", "org.gnome.system.proxy", "mode", "auto"}));
    ASSERT_EQ(desktopProxyMode(), "'auto'");
    ASSERT_FALSE(acceptsOnLoopback(kProxyPort)) << "something already listens on the proxy port";

    // The program, in a copy of this process the test can kill. The provider keeps the program
    // away from any desktop; this one is the test's own.
    pid_t tool = 0;
    auto program = connectedProgram(tool, [] { testsupport::setEnv("GSETTINGS_BACKEND", "keyfile"); });
    ASSERT_GT(tool, 0);
    EXPECT_EQ(desktopProxyMode(), "'manual'");
    EXPECT_EQ(proxyState("Ethernet").find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080"), 0u);
    EXPECT_TRUE(acceptsOnLoopback(kProxyPort));

    ASSERT_EQ(::kill(program->pid(), SIGKILL), 0);
    ASSERT_TRUE(testsupport::ForkedProgram::waitForChild(program->pid()));
    // The tool is this test's orphan now; once it is gone, it has done all it will do.
    ASSERT_TRUE(testsupport::ForkedProgram::waitForChild(tool)) << "the shadow tool outlived the program";
    EXPECT_EQ(desktopProxyMode(), "'auto'");
    EXPECT_EQ(proxyState("Ethernet").find("Enabled: No"), 0u) << proxyState("Ethernet");
    EXPECT_EQ(proxyState("Wi-Fi").find("Enabled: No"), 0u) << proxyState("Wi-Fi");
    EXPECT_FALSE(acceptsOnLoopback(kProxyPort)) << "the proxy's port is still open";
}

// The processes that descend from pid, nearest first.
std::vector<pid_t> descendantsOf(pid_t pid) {
    std::vector<pid_t> found{pid};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& child : testsupport::childProcesses(found[i])) found.push_back(child.pid);
    }
    found.erase(found.begin());
    return found;
}

// Waits, within the generous bound, until pid has ended (reaped when it is the test's child).
bool ended(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The program as root for a desktop user (sudo's SUDO_UID), whose session has a real bus and
// keeps its settings in dconf, with the user's own proxy mode "auto". The session can end before
// the program does, as at logout or shutdown, and the machine can go down with everything: the
// desktop then still points at the program's proxy, which nothing serves. The user's next login
// (the autostart entry, run by dex as a desktop runs it) or the program's next start puts it back.
class DesktopProxy : public ProgramTunnels {
protected:
    void SetUp() override {
        ProgramTunnels::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(::access("/usr/bin/dex", X_OK), 0) << "dex is missing (scripts/setup installs it)";
        ASSERT_EQ(::access("/usr/bin/dbus-daemon", X_OK), 0) << "dbus-daemon is missing (scripts/setup installs it)";
        // The bus forks away, and a killed program leaves its tools: the test reaps them.
        ASSERT_TRUE(testsupport::ForkedProgram::adoptOrphans());
        desktop = std::make_unique<e2e::DesktopSession>();
        ASSERT_TRUE(desktop->ready()) << desktop->error();
        ASSERT_TRUE(desktop->startBus());
        ASSERT_TRUE(desktop->set("org.gnome.system.proxy", "mode", "'auto'"));
        ASSERT_EQ(mode(), "'auto'");
        // The autostart entry names the stand-in the program runs: one the user can reach.
        const std::string standins = desktop->reachableByTheUser(platform::env::standinsDir());
        ASSERT_FALSE(standins.empty());
        testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", standins);
        // Root's own settings folder, as the demo's "sudo env" sets it: never the desktop's.
        testsupport::setEnv("XDG_CONFIG_HOME", env->configDir());
        ASSERT_FALSE(acceptsOnLoopback(kProxyPort)) << "something already listens on the proxy port";
    }

    std::string mode() const { return desktop->get("org.gnome.system.proxy", "mode"); }

    // The program connected for the desktop user, who sees the desktop pointed at the tunnel.
    std::unique_ptr<testsupport::ForkedProgram> connectedProgram(pid_t& tool) {
        auto program = ProgramTunnels::connectedProgram(tool, [this] { desktop->pointProgramHere(); });
        if (tool > 0) {
            EXPECT_EQ(mode(), "'manual'") << "the desktop was not pointed at the tunnel";
            EXPECT_EQ(desktop->get("org.gnome.system.proxy.socks", "port"), "51080");
            EXPECT_THAT(desktop->autostartEntries(), testing::ElementsAre("zephyrmont-socks-proxy.desktop"));
        }
        return program;
    }

    // The session ends first, then the program gets SIGTERM (the end of a logout or shutdown):
    // the program stops its tunnel, but the desktop cannot be reached any more.
    void sessionEndsBeforeTheProgram() {
        pid_t tool = 0;
        auto program = connectedProgram(tool);
        ASSERT_GT(tool, 0);
        desktop->end();
        ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
        ASSERT_TRUE(ended(program->pid()));
        ASSERT_TRUE(ended(tool)) << "the shadow tool outlived the program";
        EXPECT_FALSE(acceptsOnLoopback(kProxyPort));
        // The desktop still has the proxy: so does the record.
        for (const char* service : {"Ethernet", "Wi-Fi"}) {
            EXPECT_EQ(proxyState(service).find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080"), 0u) << proxyState(service);
        }
    }

    std::unique_ptr<e2e::DesktopSession> desktop;
};

TEST_F(DesktopProxy, TheSessionEndingBeforeTheProgramLeavesTheProxyToTheNextLogin) {
    ASSERT_NO_FATAL_FAILURE(sessionEndsBeforeTheProgram());

    ASSERT_TRUE(desktop->startBus());  // the next login
    EXPECT_EQ(mode(), "'manual'");     // nothing reached the desktop meanwhile
    EXPECT_TRUE(desktop->runAutostart());
    EXPECT_EQ(mode(), "'auto'");
    EXPECT_EQ(desktop->get("org.gnome.system.proxy.socks", "host"), "''");
    EXPECT_EQ(desktop->get("org.gnome.system.proxy.socks", "port"), "0");
    EXPECT_THAT(desktop->autostartEntries(), testing::IsEmpty()) << "the entry did its work and stays";
    EXPECT_FALSE(acceptsOnLoopback(kProxyPort));
}

// Power loss, or the out-of-memory killer taking the whole process group: nothing of the program
// runs again, not even the wrapper's release.
TEST_F(DesktopProxy, AKilledProcessTreeLeavesTheProxyToTheNextLogin) {
    pid_t tool = 0;
    auto program = connectedProgram(tool);
    ASSERT_GT(tool, 0);
    std::vector<pid_t> tree{program->pid()};
    for (const pid_t pid : descendantsOf(program->pid())) tree.push_back(pid);
    ASSERT_NE(std::find(tree.begin(), tree.end(), tool), tree.end());
    // Held still first, so none of them sees another go.
    for (const pid_t pid : tree) ::kill(pid, SIGSTOP);
    for (const pid_t pid : tree) ::kill(pid, SIGKILL);
    for (const pid_t pid : tree) EXPECT_TRUE(ended(pid)) << pid;
    desktop->end();

    ASSERT_TRUE(desktop->startBus());
    EXPECT_EQ(mode(), "'manual'");
    EXPECT_FALSE(acceptsOnLoopback(kProxyPort));
    EXPECT_TRUE(desktop->runAutostart());
    EXPECT_EQ(mode(), "'auto'");
    EXPECT_THAT(desktop->autostartEntries(), testing::IsEmpty());
}

// The program's next start puts back what the ended session did not take, without a login.
TEST_F(DesktopProxy, TheNextStartPutsAPendingRestoreBack) {
    ASSERT_NO_FATAL_FAILURE(sessionEndsBeforeTheProgram());
    ASSERT_TRUE(desktop->startBus());
    ASSERT_EQ(mode(), "'manual'");

    testsupport::ForkedProgram next([&](testsupport::ForkedProgram& self) {
        startProvider(false);
        desktop->pointProgramHere();
        bool told = false;
        // The account is remembered: the program signs in by itself.
        script.add("the main page", [&] {
            if (!told && shown<MainViewController>()) {
                self.report("started");
                told = true;
            }
            return false;  // runs on until the test ends it
        });
        script.runProgram();
        ::_exit(0);
    });
    ASSERT_EQ(next.readLine(), "started");
    EXPECT_EQ(mode(), "'auto'");
    EXPECT_THAT(desktop->autostartEntries(), testing::IsEmpty());
    EXPECT_EQ(proxyState("Ethernet").find("Enabled: No"), 0u) << proxyState("Ethernet");
    EXPECT_EQ(proxyState("Wi-Fi").find("Enabled: No"), 0u) << proxyState("Wi-Fi");
    ASSERT_EQ(::kill(next.pid(), SIGTERM), 0);
    EXPECT_TRUE(ended(next.pid()));
}

// At most one tunnel tool, with the real tools: OpenVPN still trying when another service is
// chosen ends; a late report of a tool that is not the active one leaves the Shadowsocks tunnel
// as it is; log-out ends the tunnel, and so does the end of the program.
TEST_F(ProgramTunnels, OneTunnelToolAtATimeAndNoneOutlivesLogOutOrTheEnd) {
    const auto missing = e2e::OpenVpnServerInNamespace::missingTools();
    ASSERT_TRUE(missing.empty()) << missing;
    ASSERT_NO_FATAL_FAILURE(startProvider(true));
    e2e::LoopbackHttpTarget target("hello through the program's tunnel");
    const pid_t server = provider->openVpn()->serverPid();
    std::shared_ptr<ConnectViewController> page;
    pid_t openVpnClient = 0;
    pid_t shadowTool = 0;
    const auto gone = [](pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0; };

    signInAndChoose("OpenVPN", "New York");
    // A server that never answers: the client goes on trying.
    script.add("the OpenVPN server silenced", [&] { return ::kill(server, SIGSTOP) == 0; });
    pressConnect("with OpenVPN");
    script.add("openvpn trying", [&] {
        if (!OpenVPN::shared().process || !OpenVPN::shared().process->isRunning()) return false;
        openVpnClient = OpenVPN::shared().process->pid();
        // Held still, so it cannot give up on its own and a stop stays pending where it shows.
        ::kill(openVpnClient, SIGSTOP);
        return true;
    });
    script.add("openvpn held", [&] {
        if (processField(openVpnClient, "State:").rfind("T", 0) != 0) return false;
        uitest::click(*shown<MainViewController>()->ServiceNameNSTextField);
        return true;
    });
    script.add("Shadowsocks chosen while OpenVPN comes up", [&] {
        auto list = shown<ServicesListViewController>();
        if (!list) return false;
        const auto row = std::find(list->Services.begin(), list->Services.end(), "Shadowsocks") - list->Services.begin();
        uitest::clickRow(*list->ServicesList, static_cast<int>(row));
        // The new page stopped the tool at once: SIGTERM waits for it.
        EXPECT_TRUE(pendingSignals(openVpnClient) & (1ull << (SIGTERM - 1))) << "openvpn was not told to stop";
        ::kill(openVpnClient, SIGCONT);
        return true;
    });
    script.add("openvpn gone and the page idle", [&] {
        auto main = shown<MainViewController>();
        if (!main || !gone(openVpnClient) || StaticContext::connectionState != 0) return false;
        EXPECT_EQ(main->ServiceNameNSTextField->stringValue(), "Shadowsocks");
        return main->StatusText->stringValue() == "Connect Now";
    });
    script.add("the OpenVPN server back", [&] { return ::kill(server, SIGCONT) == 0; });
    pressConnect("with Shadowsocks");
    seeConnectedPage("of Shadowsocks", "Shadowsocks", "Frankfurt", page);
    waitForSystemProxy("of Shadowsocks");
    script.add("a failing OpenVPN that is not the active driver", [&] {
        shadowTool = Shadowsocks::shared().process->pid();
        // Its end reports DISCONNECTED from a driver that is not the active one.
        OpenVPN::shared().connect("this is no profile\n");
        return true;
    });
    script.add("its report changed nothing", [&] {
        if (OpenVPN::shared().process->isRunning()) return false;
        // Reports are handled in turn: a later report of the active tunnel's own comes after it.
        EXPECT_EQ(shown<ConnectViewController>(), page);
        EXPECT_EQ(StaticContext::connectionState, 2);
        EXPECT_EQ(StaticContext::activeVpn, &Shadowsocks::shared());
        EXPECT_TRUE(Shadowsocks::shared().process->isRunning());
        EXPECT_EQ(fetchThroughProxy(target.url()), "hello through the program's tunnel");
        if (auto* menu = button(*page, "")) uitest::click(*menu);
        return true;
    });
    script.add("log out", [&] {
        auto menu = shown<MenuController>();
        if (!menu) return false;
        if (auto* logOut = button(*menu, "Log Out")) uitest::click(*logOut);
        return true;
    });
    script.add("the tunnel gone with the account", [&] {
        if (!gone(shadowTool) || StaticContext::connectionState != 0) return false;
        EXPECT_FALSE(acceptsOnLoopback(kProxyPort));
        return true;
    });
    script.add("signed in again", signInOnTheLoginPage);
    pressConnect("after signing in again");
    script.add("connected again", [&] {
        if (!shown<ConnectViewController>() || !Shadowsocks::shared().process->isRunning()) return false;
        shadowTool = Shadowsocks::shared().process->pid();
        return true;
    });

    // The script ends the program through terminate, with the tunnel up.
    EXPECT_EQ(script.runProgram(), 0);
    EXPECT_EQ(script.pending(), "none");
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    while (!gone(shadowTool) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone(shadowTool)) << "ss-local outlived the program";
    EXPECT_FALSE(OpenVPN::shared().process->isRunning());
    EXPECT_EQ(alerts.count(), 0u) << (alerts.count() ? alerts.last().message + ": " + alerts.last().informative : "");
}

TEST_F(ProgramTunnels, OpenVpnDownloadsTheProfileConnectsCarriesAPingAndDisconnects) {
    const auto missing = e2e::OpenVpnServerInNamespace::missingTools();
    ASSERT_TRUE(missing.empty()) << missing;
    ASSERT_EQ(::access("/usr/bin/ping", X_OK), 0) << "ping is missing (scripts/setup installs iputils-ping)";
    ASSERT_NO_FATAL_FAILURE(startProvider(true));
    const std::string far = e2e::OpenVpnServerInNamespace::tunnelServerAddress;
    // Before the tunnel, its far end is unreachable.
    EXPECT_FALSE(ping(far));
    std::shared_ptr<ConnectViewController> page;
    const auto profileRequests = [&] {
        std::size_t count = 0;
        for (const auto& request : provider->backend().requests()) {
            if (request.path == demobackend::DemoBackend::profilePath) ++count;
        }
        return count;
    };

    signInAndChoose("OpenVPN", "New York");
    pressConnect("");
    seeConnectedPage("", "OpenVPN", "New York", page);
    script.add("the profile came from the provider", [&] {
        EXPECT_EQ(profileRequests(), 1u);
        EXPECT_THAT(e2e::interfacesHere(), HasSubstr("tun"));
        return true;
    });
    script.add("a ping through the tunnel", [&] { return ping(far); });
    pressDisconnect("", page);
    backOnMainPage("after the tunnel");
    script.add("the tunnel gone", [&] {
        if (OpenVPN::shared().process->isRunning()) return false;
        EXPECT_THAT(e2e::interfacesHere(), Not(HasSubstr("tun")));
        EXPECT_FALSE(ping(far));
        return true;
    });

    const int status = script.runProgram();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(script.pending(), "none") << "server:\n" << provider->openVpn()->log();
    EXPECT_EQ(alerts.count(), 0u) << (alerts.count() ? alerts.last().message + ": " + alerts.last().informative : "");

    // The machine's own network never saw the link, the tunnel or their addresses.
    const std::string machine = e2e::machineNetworkState();
    ASSERT_THAT(machine, HasSubstr("127.0.0.1")) << "the machine's network could not be read";
    EXPECT_THAT(machine, Not(HasSubstr("zmt-veth")));
    EXPECT_THAT(machine, Not(HasSubstr("10.199.")));
    const pid_t server = provider->openVpn()->serverPid();
    provider.reset();
    EXPECT_NE(::kill(server, 0), 0) << "the openvpn server outlived the test";
    EXPECT_THAT(e2e::interfacesHere(), Not(HasSubstr("zmt-veth")));
}

}  // namespace
