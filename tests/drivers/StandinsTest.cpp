// The command stand-ins and wrappers in tools/, run as programs. NetworkManager and gsettings are
// fakes first on PATH; "route" and "xattr" work on this machine for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>

#include "DriverTestSupport.h"
#include "LoopbackPorts.h"
#include "PrivateNetwork.h"
#include "platform/Process.h"

using drivertest::Call;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const std::string kTools = std::string(ZEPHYRMONT_SOURCE_DIR) + "/tools/";
// "route" as the build makes it, with this machine's byte order written in.
const std::string kBuiltRoute = std::string(ZEPHYRMONT_BINARY_DIR) + "/standins/route";

struct ToolRun {
    std::string output;  // standard output and error
    int status = -1;
};

ToolRun run(const std::vector<std::string>& argv, const std::optional<std::string>& input = std::nullopt) {
    std::vector<std::string> command{"/bin/bash", "-c", "\"$@\" 2>&1; echo \"exit=$?\"", "bash"};
    command.insert(command.end(), argv.begin(), argv.end());
    const auto output = platform::runToCompletion(command, input);
    ToolRun result;
    if (!output) return result;
    const auto marker = output->rfind("exit=");
    result.output = output->substr(0, marker);
    result.status = std::stoi(output->substr(marker + 5));
    return result;
}

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::setEnv("PATH", bin.path() + ":/usr/bin:/bin");
        testsupport::setEnv("XDG_STATE_HOME", world.env.root() + "/state");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("GSETTINGS_BACKEND");
        ::unsetenv("SUDO_UID");
    }

    // A fake on PATH: records its call, then runs body.
    void fake(const std::string& name, const std::string& body = "") {
        testsupport::writeFile(bin.file(name), "#!/bin/bash\n" + drivertest::recordCallSnippet() + body, 0755);
    }
    // nmcli: "connection show" prints nmcli.state and exits with nmcli.exit (default 0).
    void fakeNmcli(const std::string& state = "", int status = 0) {
        testsupport::writeFile(world.logDir() + "/nmcli.state", state);
        fake("nmcli", "[[ \" $* \" == *\" show \"* ]] || exit 0\ncat \"$FAKE_LOG_DIR/nmcli.state\"\nexit " +
                          std::to_string(status) + "\n");
    }
    void withoutNetworkManager() { testsupport::setEnv("PATH", bin.path()); }
    // A desktop session whose proxy setting is mode, host and port, through a gsettings that keeps
    // each setting in a file "gs.<schema>.<key>" of the log folder. Every "get" takes delay
    // seconds, which widens the time between a run's read and write of its state; while
    // "bus-gone" is in the log folder, the session cannot be reached.
    void fakeDesktop(const std::string& mode, const std::string& host = "''", const std::string& port = "0",
                     const std::string& delay = "0") {
        testsupport::setEnv("GSETTINGS_BACKEND", "memory");
        fake("gsettings", "file=\"$FAKE_LOG_DIR/gs.$2.$3\"\n"
                          "[ -e \"$FAKE_LOG_DIR/bus-gone\" ] && exit 1\n"
                          "if [ \"$1\" = get ]; then sleep " + delay + "; cat \"$file\"; fi\n"
                          "if [ \"$1\" = set ]; then printf '%s' \"$4\" > \"$file\"; fi\n");
        setDesktop("org.gnome.system.proxy", "mode", mode);
        setDesktop("org.gnome.system.proxy.socks", "host", host);
        setDesktop("org.gnome.system.proxy.socks", "port", port);
    }
    void setDesktop(const std::string& schema, const std::string& key, const std::string& value) {
        testsupport::writeFile(world.logDir() + "/gs." + schema + "." + key, value);
    }
    std::string desktop(const std::string& schema, const std::string& key) const {
        return testsupport::readFile(world.logDir() + "/gs." + schema + "." + key);
    }
    // Whether the proxy stand-in has the SOCKS proxy of service on.
    static bool proxyOn(const char* service) {
        return run({kTools + "networksetup", "-getsocksfirewallproxy", service}).output.rfind("Enabled: Yes\n", 0) == 0;
    }

    void endBus() { testsupport::writeFile(world.logDir() + "/bus-gone", ""); }
    void newBus() { std::filesystem::remove(world.logDir() + "/bus-gone"); }
    // The entry that puts the desktop's proxy back at the next login, as the desktop finds it.
    std::string autostartEntry() const { return world.env.root() + "/.config/autostart/zephyrmont-socks-proxy.desktop"; }

    drivertest::FakeWorld world;
    testsupport::ScratchDir bin;
};

// ---- route ----

TEST_F(StandinTest, RouteAnswersThisMachinesDefaultGateway) {
    const auto table = platform::runToCompletion(
        {"/bin/bash", "-c", "PATH=/usr/sbin:/sbin:/usr/bin:/bin ip -4 route show default"});
    if (!table) GTEST_SKIP() << "ip is not available";
    const ToolRun result = run({kBuiltRoute, "-n", "get", "default"});
    std::smatch via;
    if (std::regex_search(*table, via, std::regex("^default via ([0-9.]+)"))) {
        EXPECT_EQ(result.status, 0);
        EXPECT_THAT(result.output, HasSubstr("    gateway: " + via[1].str() + "\n"));
        // Exactly one "gateway: " line, as the route lookup requires.
        const std::regex gatewayLine("gateway: (.*)\n");
        EXPECT_EQ(std::distance(std::sregex_iterator(result.output.begin(), result.output.end(), gatewayLine),
                                std::sregex_iterator()),
                  1);
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.output, testing::Not(HasSubstr("gateway:")));
    }
}

// In a private network namespace with the routes given as "ip route add" arguments; route runs
// with the given PATH.
ToolRun routeInNamespace(const std::string& routes, const std::string& route = kBuiltRoute,
                         const std::string& path = "/usr/bin:/bin") {
    const std::string script =
        "set -e; PATH=/usr/sbin:/sbin:/usr/bin:/bin\n"
        "ip link add r0 type veth peer name r0p; ip link add r1 type veth peer name r1p\n"
        "for d in lo r0 r0p r1 r1p; do ip link set $d up; done\n"
        "ip addr add 10.1.0.2/24 dev r0; ip addr add 172.20.30.2/24 dev r1\n" +
        routes + "set +e; PATH=\"$1\" \"$0\" -n get default 2>&1; echo \"exit=$?\"";
    const auto output =
        platform::runToCompletion({"/usr/bin/unshare", "-n", "/bin/sh", "-c", script, route, path});
    ToolRun result;
    if (!output || output->rfind("exit=") == std::string::npos) return result;
    const auto marker = output->rfind("exit=");
    result.output = output->substr(0, marker);
    result.status = std::stoi(output->substr(marker + 5));
    return result;
}

// The built stand-in, also with nothing on PATH (its byte order is written in when it is built),
// and the copy in the sources, which finds the byte order itself.
TEST_F(StandinTest, RouteTakesTheDefaultRouteWithTheLowestMetric) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    const std::pair<std::string, std::string> rows[] = {
        {kBuiltRoute, "/usr/bin:/bin"}, {kBuiltRoute, "/nonexistent"}, {kTools + "route", "/usr/bin:/bin"}};
    for (const auto& [route, path] : rows) {
        SCOPED_TRACE(route + " with PATH " + path);
        const ToolRun result = routeInNamespace(
            "ip route add default via 10.1.0.1 dev r0 metric 200\n"
            "ip route add default via 172.20.30.254 dev r1 metric 100\n"
            "ip route add default via 10.1.0.9 dev r0 metric 300\n",
            route, path);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output,
                  "   route to: default\ndestination: default\n       mask: default\n"
                  "    gateway: 172.20.30.254\n  interface: r1\n");
    }
}

TEST_F(StandinTest, RouteWithoutADefaultRouteSaysNotInTable) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    const ToolRun result = routeInNamespace("ip route add 192.168.7.0/24 via 10.1.0.1 dev r0\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "route: writing to routing socket: not in table\n");
}

TEST_F(StandinTest, RouteRefusesOtherQuestions) {
    EXPECT_EQ(run({kBuiltRoute, "-n", "get", "10.0.0.1"}).status, 64);
    EXPECT_EQ(run({kBuiltRoute}).status, 64);
}

// ---- xattr ----

TEST_F(StandinTest, XattrClearsAttributesRecursively) {
    testsupport::ScratchDir tree;
    std::filesystem::create_directories(tree.file("app/Contents/bin"));
    testsupport::writeFile(tree.file("app/Contents/bin/tool"), "x");
    testsupport::writeFile(tree.file("top"), "x");
    const std::vector<std::string> tagged{tree.file("app"), tree.file("app/Contents"), tree.file("app/Contents/bin/tool"),
                                          tree.file("top")};
    for (const auto& path : tagged) {
        if (::setxattr(path.c_str(), "user.quarantine", "0081;x", 6, 0) != 0) {
            if (errno == ENOTSUP) GTEST_SKIP() << "no user attributes on this file system";
            FAIL() << path << ": " << std::strerror(errno);
        }
        ASSERT_EQ(::setxattr(path.c_str(), "user.other", "1", 1, 0), 0);
    }
    const auto attributes = [](const std::string& path) {
        char names[1024];
        const ssize_t n = ::listxattr(path.c_str(), names, sizeof names);
        std::vector<std::string> result;
        for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
            if (std::string(names + i).rfind("user.", 0) == 0) result.emplace_back(names + i);
        }
        return result;
    };

    // Without -r only the named path is cleared.
    EXPECT_EQ(run({kTools + "xattr", "-c", tree.file("top")}).status, 0);
    EXPECT_TRUE(attributes(tree.file("top")).empty());
    EXPECT_EQ(attributes(tree.file("app/Contents/bin/tool")).size(), 2u);

    const ToolRun result = run({kTools + "xattr", "-cvr", tree.file("app")});
    EXPECT_EQ(result.status, 0) << result.output;
    for (const auto& path : tagged) EXPECT_TRUE(attributes(path).empty()) << path;

    EXPECT_EQ(run({kTools + "xattr", "-cvr", tree.file("missing")}).status, 1);
}

// ---- networksetup ----

TEST_F(StandinTest, NetworksetupRecordsTheProxyOfEachService) {
    const std::string tool = kTools + "networksetup";
    EXPECT_EQ(run({tool, "-getsocksfirewallproxy", "Ethernet"}).output, "Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n");
    EXPECT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 0);
    EXPECT_EQ(run({tool, "-getsocksfirewallproxy", "Ethernet"}).output,
              "Enabled: Yes\nServer: 127.0.0.1\nPort: 51080\nAuthenticated Proxy Enabled: 0\n");
    EXPECT_THAT(run({tool, "-getsocksfirewallproxy", "Wi-Fi"}).output, HasSubstr("Enabled: No"));
    EXPECT_EQ(run({tool, "-setsocksfirewallproxystate", "Ethernet", "off"}).status, 0);
    EXPECT_EQ(run({tool, "-getsocksfirewallproxy", "Ethernet"}).output,
              "Enabled: No\nServer: 127.0.0.1\nPort: 51080\nAuthenticated Proxy Enabled: 0\n");
    EXPECT_EQ(run({tool, "-setsocksfirewallproxystate", "Ethernet", "maybe"}).status, 1);
    EXPECT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "0"}).status, 1);
    EXPECT_EQ(run({tool, "-bogus"}).status, 64);
    // No desktop session: gsettings is not asked.
    EXPECT_TRUE(world.callsOf("gsettings").empty());
}

TEST_F(StandinTest, NetworksetupSetsTheDesktopProxyWhileAnyServiceHasItAndRestoresIt) {
    fakeDesktop("'auto'");
    const std::string tool = kTools + "networksetup";
    const auto mode = [&] { return desktop("org.gnome.system.proxy", "mode"); };

    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 0);
    EXPECT_EQ(mode(), "manual");
    const auto sets = [&] {
        std::vector<Call> result;
        for (auto& call : world.callsOf("gsettings")) {
            if (call[1] == "set") result.push_back(call);
        }
        return result;
    };
    EXPECT_THAT(sets(), ElementsAre(ElementsAre("gsettings", "set", "org.gnome.system.proxy.socks", "host", "127.0.0.1"),
                                    ElementsAre("gsettings", "set", "org.gnome.system.proxy.socks", "port", "51080"),
                                    ElementsAre("gsettings", "set", "org.gnome.system.proxy", "mode", "manual")));
    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "51080"}).status, 0);
    ASSERT_EQ(run({tool, "-setsocksfirewallproxystate", "Ethernet", "off"}).status, 0);
    EXPECT_EQ(mode(), "manual");  // Wi-Fi still has it
    ASSERT_EQ(run({tool, "-setsocksfirewallproxystate", "Wi-Fi", "off"}).status, 0);
    EXPECT_EQ(mode(), "'auto'");  // as it was before
    const auto before = sets().size();
    ASSERT_EQ(run({tool, "-setsocksfirewallproxystate", "Wi-Fi", "off"}).status, 0);
    EXPECT_EQ(sets().size(), before);  // already off: nothing to put back
}

TEST_F(StandinTest, NetworksetupRunsAtTheSameTimeLoseNoService) {
    fakeDesktop("'none'", "''", "0", "0.3");
    const std::string tool = kTools + "networksetup";
    // Switching on and off come from two threads of the application and may overlap.
    const ToolRun both = run({"/bin/bash", "-c", "\"$1\" -setsocksfirewallproxy Ethernet 127.0.0.1 51080 & "
                                                 "\"$1\" -setsocksfirewallproxy Wi-Fi 127.0.0.1 51080 & wait",
                              "bash", tool});
    EXPECT_EQ(both.output, "");
    for (const char* service : {"Ethernet", "Wi-Fi"}) {
        EXPECT_THAT(run({tool, "-getsocksfirewallproxy", service}).output, testing::StartsWith("Enabled: Yes\n"))
            << service;
    }
    ASSERT_EQ(run({tool, "-setsocksfirewallproxystate", "Ethernet", "off"}).status, 0);
    ASSERT_EQ(run({tool, "-setsocksfirewallproxystate", "Wi-Fi", "off"}).status, 0);
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), "'none'");
}

TEST_F(StandinTest, NetworksetupPutsBackTheDesktopsOwnSocksProxy) {
    fakeDesktop("'manual'", "'socks.corp.example'", "1080");
    const std::string tool = kTools + "networksetup";
    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 0);
    EXPECT_EQ(desktop("org.gnome.system.proxy.socks", "host"), "127.0.0.1");
    EXPECT_EQ(desktop("org.gnome.system.proxy.socks", "port"), "51080");
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), "manual");
    ASSERT_EQ(run({tool, "-setsocksfirewallproxystate", "Ethernet", "off"}).status, 0);
    EXPECT_EQ(desktop("org.gnome.system.proxy.socks", "host"), "'socks.corp.example'");
    EXPECT_EQ(desktop("org.gnome.system.proxy.socks", "port"), "1080");
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), "'manual'");
}

// A proxy tool that ends releases the proxy it claimed: only while its claim holds, and only what
// points at its own address. The desktop goes back as it was once no service has the proxy on.
struct ReleaseCase {
    std::string name;
    std::vector<std::string> claims;      // in order
    std::vector<std::string> wifiProxy;   // Wi-Fi's host and port (Ethernet has 127.0.0.1:51080)
    std::string releasedBy;
    bool ethernetOn;
    bool wifiOn;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class NetworksetupRelease : public StandinTest, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(NetworksetupRelease, SwitchesOffOnlyWhatTheHolderStillHas) {
    const auto& row = GetParam();
    fakeDesktop("'auto'");
    const std::string tool = kTools + "networksetup";
    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 0);
    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Wi-Fi", row.wifiProxy[0], row.wifiProxy[1]}).status, 0);
    for (const auto& token : row.claims) ASSERT_EQ(run({tool, "-claimsocksfirewallproxy", token}).status, 0);

    EXPECT_EQ(run({tool, "-releasesocksfirewallproxy", row.releasedBy, "127.0.0.1", "51080"}).status, 0);
    EXPECT_EQ(proxyOn("Ethernet"), row.ethernetOn);
    EXPECT_EQ(proxyOn("Wi-Fi"), row.wifiOn);
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), row.ethernetOn || row.wifiOn ? "manual" : "'auto'");
    if (!row.ethernetOn) {
        // A late "on" of a program that died after its tool released the proxy does not stick.
        EXPECT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 1);
        EXPECT_FALSE(proxyOn("Ethernet"));
        EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), row.wifiOn ? "manual" : "'auto'");
        // A new tool's claim lets it on again, and the claim went with the release: a second
        // release of the first tool changes nothing.
        ASSERT_EQ(run({tool, "-claimsocksfirewallproxy", "tool-c"}).status, 0);
        ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 0);
        EXPECT_EQ(run({tool, "-releasesocksfirewallproxy", row.releasedBy, "127.0.0.1", "51080"}).status, 0);
        EXPECT_TRUE(proxyOn("Ethernet"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Releases, NetworksetupRelease,
    testing::Values(ReleaseCase{"TheHolder", {"tool-a"}, {"127.0.0.1", "51080"}, "tool-a", false, false},
                    ReleaseCase{"ANewerHolder", {"tool-a", "tool-b"}, {"127.0.0.1", "51080"}, "tool-a", true, true},
                    ReleaseCase{"NobodyClaimed", {}, {"127.0.0.1", "51080"}, "tool-a", true, true},
                    ReleaseCase{"AnotherAddress", {"tool-a"}, {"127.0.0.1", "3128"}, "tool-a", false, true}),
    [](const auto& p) { return p.param.name; });

// The session's bus ends before the tool (logout, shutdown): the desktop keeps our proxy, so the
// record keeps it on and the autostart entry stays, until a later try (the next start) reaches the
// desktop. That puts back only a desktop that still points at us, and never points it at us again.
struct PendingCase {
    std::string name;
    bool changedByItsUser;  // between the logout and the next start
    std::string mode, host;  // the desktop's afterwards
};

void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.name; }

class NetworksetupPending : public StandinTest, public testing::WithParamInterface<PendingCase> {};

TEST_P(NetworksetupPending, KeepsARestoreTheDesktopDidNotTakeForTheNextStart) {
    const auto& row = GetParam();
    fakeDesktop("'auto'");
    const std::string tool = kTools + "networksetup";
    ASSERT_EQ(run({tool, "-claimsocksfirewallproxy", "tool-a"}).status, 0);
    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 0);
    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Wi-Fi", "127.0.0.1", "51080"}).status, 0);
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), "manual");
    const std::string entry = testsupport::readFile(autostartEntry());
    EXPECT_THAT(entry, HasSubstr("\nExec=" + kTools + "networksetup -restoresocksfirewallproxyatlogin "));

    endBus();
    EXPECT_EQ(run({tool, "-setsocksfirewallproxystate", "Ethernet", "off"}).status, 0);  // Wi-Fi keeps it
    const ToolRun release = run({tool, "-releasesocksfirewallproxy", "tool-a", "127.0.0.1", "51080"});
    EXPECT_EQ(release.status, 1);
    EXPECT_THAT(release.output, HasSubstr("goes back at the next login or start"));
    // The desktop has one setting for both: the record says off for neither.
    EXPECT_TRUE(proxyOn("Ethernet")) << "the record says off while the desktop keeps our proxy";
    EXPECT_TRUE(proxyOn("Wi-Fi")) << "the record says off while the desktop keeps our proxy";
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), "manual");
    EXPECT_EQ(testsupport::readFile(autostartEntry()), entry);

    newBus();
    if (row.changedByItsUser) {
        setDesktop("org.gnome.system.proxy", "mode", "'manual'");
        setDesktop("org.gnome.system.proxy.socks", "host", "'socks.corp.example'");
    }
    const auto setsBefore = world.callsOf("gsettings").size();
    // The next start switches off every service the record has on.
    EXPECT_EQ(run({tool, "-setsocksfirewallproxystate", "Ethernet", "off"}).status, 0);
    EXPECT_EQ(run({tool, "-setsocksfirewallproxystate", "Wi-Fi", "off"}).status, 0);
    EXPECT_FALSE(proxyOn("Ethernet"));
    EXPECT_FALSE(proxyOn("Wi-Fi"));
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), row.mode);
    EXPECT_EQ(desktop("org.gnome.system.proxy.socks", "host"), row.host);
    EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
    if (row.changedByItsUser) {
        for (std::size_t i = setsBefore; i < world.callsOf("gsettings").size(); ++i) {
            EXPECT_NE(world.callsOf("gsettings")[i][1], "set") << "the user's own proxy was changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NextStarts, NetworksetupPending,
                         testing::Values(PendingCase{"StillPointsAtUs", false, "'auto'", "''"},
                                         PendingCase{"ChangedByItsUser", true, "'manual'", "'socks.corp.example'"}),
                         [](const auto& p) { return p.param.name; });

// At the next login the desktop runs the autostart entry (through dex, as a desktop runs it): it
// puts the setting back only while the desktop points at us and nothing of ours serves it, and
// goes once it has nothing more to do.
struct LoginCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> changedSince;  // key ("schema key"), value
    bool served;                                                    // our tunnel listens
    bool busGone;
    std::string mode, host;  // the desktop's afterwards
    bool entryStays;
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class NetworksetupAtLogin : public StandinTest, public testing::WithParamInterface<LoginCase> {
protected:
    void SetUp() override {
        // The proxy's port is this test's own in a network of its own.
        const auto network = e2e::enterPrivateNetwork({.tunnelDevices = false});
        if (!network.skipReason.empty()) GTEST_SKIP() << network.skipReason;
        ASSERT_TRUE(network.entered) << network.error;
        if (::access("/usr/bin/dex", X_OK) != 0) FAIL() << "dex is missing (scripts/setup installs it)";
        StandinTest::SetUp();
    }
};

TEST_P(NetworksetupAtLogin, PutsTheProxyBackOnlyWhileItIsOursAndUnserved) {
    const auto& row = GetParam();
    fakeDesktop("'auto'", "'socks.corp.example'", "1080");
    const std::string tool = kTools + "networksetup";
    ASSERT_EQ(run({tool, "-setsocksfirewallproxy", "Ethernet", "127.0.0.1", "51080"}).status, 0);
    ASSERT_TRUE(std::filesystem::exists(autostartEntry()));
    // The program and its tool died with the machine: nothing else ran.
    for (const auto& [key, value] : row.changedSince) {
        setDesktop(key.substr(0, key.find(' ')), key.substr(key.find(' ') + 1), value);
    }
    const int listener = row.served ? demobackend::listenTcp(51080) : -1;
    ASSERT_EQ(listener >= 0, row.served);
    if (row.busGone) endBus();

    run({"/usr/bin/dex", "--wait", "--autostart", "--search-paths", world.env.root() + "/.config/autostart"});
    newBus();
    EXPECT_EQ(desktop("org.gnome.system.proxy", "mode"), row.mode);
    EXPECT_EQ(desktop("org.gnome.system.proxy.socks", "host"), row.host);
    EXPECT_EQ(std::filesystem::exists(autostartEntry()), row.entryStays);
    if (listener >= 0) ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Logins, NetworksetupAtLogin,
    testing::Values(LoginCase{"PointsAtUs", {}, false, false, "'auto'", "'socks.corp.example'", false},
                    LoginCase{"HalfPutBack", {{"org.gnome.system.proxy mode", "'auto'"}}, false, false, "'auto'",
                              "'socks.corp.example'", false},
                    LoginCase{"ChangedByItsUser",
                              {{"org.gnome.system.proxy mode", "'none'"}, {"org.gnome.system.proxy.socks host", "'other'"}},
                              false, false, "'none'", "'other'", false},
                    LoginCase{"ServedByOurTunnel", {}, true, false, "manual", "127.0.0.1", true},
                    LoginCase{"NoSessionYet", {}, false, true, "manual", "127.0.0.1", true}),
    [](const auto& p) { return p.param.name; });

TEST_F(StandinTest, NetworksetupStartsConnectingAServiceWithoutWaitingForIt) {
    // Like nmcli, the fake waits for the activation to finish unless told not to wait.
    fake("nmcli", "[ \"$1 $2\" = \"--wait 0\" ] || sleep 100\n");
    EXPECT_EQ(run({kTools + "networksetup", "-connectpppoeservice", "zephyrmont"}).status, 0);
    // The driver polls the service's state itself, on its own schedule: nmcli was told not to wait.
    EXPECT_THAT(world.callsOf("nmcli"),
                ElementsAre(ElementsAre("nmcli", "--wait", "0", "connection", "up", "id", "zephyrmont")));
}

// ---- NetworkManager missing ----

TEST_F(StandinTest, WithoutNetworkManagerTheServiceCommandsSaySoAndFail) {
    withoutNetworkManager();
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {kTools + "networksetup", "-connectpppoeservice", "zephyrmont"},
             {kTools + "scutil", "--nc", "status", "zephyrmont"},
             {kTools + "scutil", "--nc", "stop", "zephyrmont"},
             {kTools + "l2tp-service", "delete", "-name", "zephyrmont"},
             {kTools + "l2tp-service", "create", "--force", "--l2tp", "zephyrmont", "--endpoint", "h", "--username", "u",
              "--password", "p", "--shared-secret", "s"}}) {
        const ToolRun result = run(argv);
        EXPECT_NE(result.status, 0) << argv[0] << " " << argv[1];
        EXPECT_THAT(result.output, HasSubstr("NetworkManager")) << argv[0];
        EXPECT_THAT(result.output, testing::Not(HasSubstr("Connected")));
    }
}

// ---- scutil ----

struct ScutilCase {
    std::string state;
    int nmcliStatus;
    int status;
    std::string output;
};

void PrintTo(const ScutilCase& c, std::ostream* os) { *os << "state=" << c.state << " nmcli=" << c.nmcliStatus; }

class ScutilStatus : public StandinTest, public testing::WithParamInterface<ScutilCase> {};

TEST_P(ScutilStatus, SaysConnectedOnlyForAnActivatedConnection) {
    fakeNmcli(GetParam().state, GetParam().nmcliStatus);
    const ToolRun result = run({kTools + "scutil", "--nc", "status", "zephyrmont"});
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.output, GetParam().output);
    EXPECT_THAT(world.callsOf("nmcli"),
                ElementsAre(ElementsAre("nmcli", "-t", "-g", "GENERAL.STATE", "connection", "show", "id", "zephyrmont")));
}

INSTANTIATE_TEST_SUITE_P(States, ScutilStatus,
                         testing::Values(ScutilCase{"activated\n", 0, 0, "Connected\n"},
                                         ScutilCase{"activating\n", 0, 0, "Connecting\n"},
                                         ScutilCase{"deactivating\n", 0, 0, "Disconnecting\n"},
                                         ScutilCase{"", 0, 0, "Disconnected\n"},
                                         ScutilCase{"", 10, 1, "No Service\n"}));

TEST_F(StandinTest, ScutilStopTakesTheConnectionDown) {
    fakeNmcli();
    EXPECT_EQ(run({kTools + "scutil", "--nc", "stop", "zephyrmont"}).status, 0);
    EXPECT_THAT(world.callsOf("nmcli"), ElementsAre(ElementsAre("nmcli", "connection", "down", "id", "zephyrmont")));
    EXPECT_EQ(run({kTools + "scutil", "--nc", "start"}).status, 64);
}

// ---- the L2TP service tool ----

// The tool in a private mount namespace whose /run is a folder of the test's own.
class L2tpServiceTool : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        if (run({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/true"}).status != 0) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        fakeNmcli();
    }

    ToolRun tool(const std::vector<std::string>& arguments, const std::optional<std::string>& input = std::nullopt) {
        std::vector<std::string> argv{"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash", "-c",
                                      "mount --bind \"$1\" /run && shift && exec \"$@\"", "bash", runDir.path(),
                                      kTools + "l2tp-service"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv, input);
    }

    std::string profile() const { return runDir.path() + "/NetworkManager/system-connections/zephyrmont.nmconnection"; }

    testsupport::ScratchDir runDir;
};

// The secrets go to NetworkManager in a root-only profile file, never on nmcli's command line.
TEST_F(L2tpServiceTool, CreatesTheServiceFromAPrivateProfileAndDeletesIt) {
    const std::string path = "/run/NetworkManager/system-connections/zephyrmont.nmconnection";
    struct Case {
        std::vector<std::string> secrets;  // the two values on the command line
        std::optional<std::string> input;
    };
    for (const Case& c : {Case{{"-", "-"}, R"({"password": " p,w\\x\ny", "shared-secret": "psk"})"},
                          Case{{"-", "psk"}, R"({"password": " p,w\\x\ny"})"},
                          Case{{" p,w\\x\ny", "psk"}, std::nullopt}}) {
        ASSERT_EQ(tool({"create", "--force", "--l2tp", "zephyrmont", "--endpoint", "vpn.example.net", "--username",
                        "alice", "--password", c.secrets[0], "--shared-secret", c.secrets[1]},
                       c.input)
                      .status,
                  0);
        struct stat st {};
        ASSERT_EQ(::stat(profile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const std::string text = testsupport::readFile(profile());
        EXPECT_THAT(text, testing::MatchesRegex("\\[connection\\]\nid=zephyrmont\nuuid=[-0-9a-f]{36}\ntype=vpn\n\n"
                                                "\\[vpn\\]\nservice-type=org.freedesktop.NetworkManager.l2tp\n"
                                                "gateway=vpn.example.net\nuser=alice\npassword-flags=0\n"
                                                "ipsec-enabled=yes\nipsec-psk-flags=0\n\n"
                                                "\\[vpn-secrets\\]\npassword=\\\\sp,w\\\\\\\\x\\\\ny\nipsec-psk=psk\n\n"
                                                "\\[ipv4\\]\nmethod=auto\n\n\\[ipv6\\]\nmethod=auto\n"));
        EXPECT_EQ(tool({"delete", "-name", "zephyrmont"}).status, 0);
        EXPECT_FALSE(std::filesystem::exists(profile()));
        EXPECT_THAT(world.callsOf("nmcli"),
                    ElementsAre(ElementsAre("nmcli", "connection", "delete", "id", "zephyrmont"),
                                ElementsAre("nmcli", "connection", "load", path),
                                ElementsAre("nmcli", "connection", "delete", "id", "zephyrmont")));
        testsupport::writeFile(world.logDir() + "/calls.log", "");
    }
}

// Secrets announced as "-" but missing from standard input: nothing is created.
TEST_F(L2tpServiceTool, RefusesSecretsThatStandardInputDoesNotHold) {
    for (const std::optional<std::string>& input : std::vector<std::optional<std::string>>{
             std::nullopt, std::string("password"), std::string(R"({"password": "p"})"),
             std::string(R"({"password": "p", "shared-secret": 7})"), std::string("[]")}) {
        const ToolRun result = tool({"create", "--l2tp", "zephyrmont", "--endpoint", "h", "--username", "u",
                                     "--password", "-", "--shared-secret", "-"},
                                    input);
        EXPECT_EQ(result.status, 64) << input.value_or("(none)");
        EXPECT_THAT(result.output, HasSubstr("standard input"));
    }
    EXPECT_FALSE(std::filesystem::exists(profile()));
    EXPECT_TRUE(world.callsOf("nmcli").empty());
}

// A load that NetworkManager refuses leaves no profile behind.
TEST_F(L2tpServiceTool, AProfileNetworkManagerRefusesIsRemoved) {
    fake("nmcli", "[ \"$2\" = load ] && exit 1\nexit 0\n");
    EXPECT_EQ(tool({"create", "--l2tp", "zephyrmont", "--endpoint", "h", "--username", "u", "--password", "p",
                    "--shared-secret", "s"})
                  .status,
              1);
    EXPECT_FALSE(std::filesystem::exists(profile()));
}

TEST_F(StandinTest, L2tpServiceToolRefusesIncompleteCommandLines) {
    fakeNmcli();
    const std::string tool = kTools + "l2tp-service";
    // A value with a space arrives split, as the driver passes it: the extra word is refused.
    EXPECT_EQ(run({tool, "create", "--force", "--l2tp", "zephyrmont", "--endpoint", "vpn", "host", "--username", "u",
                   "--password", "p", "--shared-secret", "s"})
                  .status,
              64);
    EXPECT_EQ(run({tool, "create", "--l2tp", "zephyrmont"}).status, 64);
    EXPECT_EQ(run({tool, "delete", "zephyrmont"}).status, 64);
    EXPECT_TRUE(world.callsOf("nmcli").empty());
}

// ---- the proxy tool wrapper ----

// ShadowsocksR runs only as protocol "origin" with obfs "plain"; anything else is refused before
// ss-local starts (the end-to-end tests run the accepted form).
TEST_F(StandinTest, ShadowRefusesShadowsocksROptionsBeyondOriginAndPlain) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"-O", "auth_sha1_v4", "-o", "plain"}, "protocol \"auth_sha1_v4\" and obfs \"plain\" is not supported"},
        {{"-O", "origin", "-o", "tls1.2_ticket_auth"}, "protocol \"origin\" and obfs \"tls1.2_ticket_auth\""},
        {{"-O", "Origin", "-o", "Plain"}, "protocol \"Origin\" and obfs \"Plain\""},
        {{"-O", "", "-o", ""}, "protocol \"\" and obfs \"\""},
        {{}, "protocol \"\" and obfs \"\""},
    };
    for (const auto& [options, said] : cases) {
        std::vector<std::string> argv{kTools + "shadow", "-s", "h", "-p", "1", "-b", "127.0.0.1", "-l", "51080", "-k", "k",
                                      "-m", "aes-128-cfb", "--dns=8.8.4.4:53"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-t", "ssr"});
        const ToolRun result = run(argv);
        EXPECT_EQ(result.status, 1) << said;
        EXPECT_THAT(result.output, HasSubstr(said));
        EXPECT_THAT(result.output, testing::Not(HasSubstr("Starting DNS Cache CleanUp")));
    }
}

// ---- the vpnc script wrapper ----

// Reasons that make the distribution's script change nothing on this machine; "connect" would
// configure the tunnel and is left to a real session.
TEST_F(StandinTest, VpncScriptWrapperPassesOnTheScriptsOutcomeAndAnnouncesOnlyConnect) {
    if (::access("/usr/share/vpnc-scripts/vpnc-script", X_OK) != 0) GTEST_SKIP() << "vpnc-scripts is not installed";
    const std::string wrapper = kTools + "vpnc-script";
    const ToolRun reconnect = run({"/usr/bin/env", "reason=reconnect", wrapper});
    EXPECT_EQ(reconnect.status, 0) << reconnect.output;
    EXPECT_THAT(reconnect.output, testing::Not(HasSubstr("add net default")));
    const ToolRun unknown = run({"/usr/bin/env", "reason=bogus", wrapper});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.output, HasSubstr("unknown reason 'bogus'"));
    EXPECT_THAT(unknown.output, testing::Not(HasSubstr("add net default")));
}

// The wrapper's own decision, with a stand-in in place of the distribution's script inside a
// private mount namespace, so "connect" changes nothing on this machine.
struct VpncCase {
    std::string name;
    std::vector<std::string> environment;  // reason and the rest, as the client sets them
    int scriptStatus;
    bool announces;
};

void PrintTo(const VpncCase& c, std::ostream* os) { *os << c.name; }

class VpncScriptAnnounce : public StandinTest, public testing::WithParamInterface<VpncCase> {};

TEST_P(VpncScriptAnnounce, SaysAddNetDefaultOnlyWhenItRoutedEverythingThroughTheTunnel) {
    const std::string distribution = "/usr/share/vpnc-scripts/vpnc-script";
    if (::access(distribution.c_str(), X_OK) != 0) GTEST_SKIP() << "vpnc-scripts is not installed";
    if (run({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/true"}).status != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    testsupport::writeFile(world.logDir() + "/vpnc-script",
                           "#!/bin/sh\necho \"distribution $reason\"\nexit " + std::to_string(GetParam().scriptStatus) + "\n",
                           0755);
    std::vector<std::string> argv{"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/bash", "-c",
                                  "mount --bind \"$1\" \"$2\" && shift 2 && exec /usr/bin/env \"$@\"", "bash",
                                  world.logDir() + "/vpnc-script", distribution};
    argv.insert(argv.end(), GetParam().environment.begin(), GetParam().environment.end());
    argv.push_back(kTools + "vpnc-script");
    const ToolRun result = run(argv);
    EXPECT_EQ(result.status, GetParam().scriptStatus) << result.output;
    const std::string reason = GetParam().environment.front().substr(std::string("reason=").size());
    EXPECT_THAT(result.output, testing::StartsWith("distribution " + reason + "\n"));
    if (GetParam().announces) {
        EXPECT_THAT(result.output, HasSubstr("add net default: 10.9.8.7\n"));
    } else {
        EXPECT_THAT(result.output, testing::Not(HasSubstr("add net default")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VpncScriptAnnounce,
    testing::Values(VpncCase{"Connect", {"reason=connect", "INTERNAL_IP4_ADDRESS=10.9.8.7"}, 0, true},
                    VpncCase{"ConnectNoSplit", {"reason=connect", "INTERNAL_IP4_ADDRESS=10.9.8.7", "CISCO_SPLIT_INC=0"}, 0, true},
                    VpncCase{"ConnectWithSplitRoutes", {"reason=connect", "INTERNAL_IP4_ADDRESS=10.9.8.7", "CISCO_SPLIT_INC=2"}, 0, false},
                    VpncCase{"ConnectFailed", {"reason=connect", "INTERNAL_IP4_ADDRESS=10.9.8.7"}, 1, false},
                    VpncCase{"Disconnect", {"reason=disconnect", "INTERNAL_IP4_ADDRESS=10.9.8.7"}, 0, false}),
    [](const auto& p) { return p.param.name; });

}  // namespace
