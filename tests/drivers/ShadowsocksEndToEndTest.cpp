// End to end on loopback, in a network namespace of the test's own: ss-server from
// shadowsocks-libev as the peer, the Shadowsocks and ShadowsocksR drivers running the real "shadow"
// wrapper (ss-local) and the real networksetup stand-in, and an HTTP request through the SOCKS
// proxy on 127.0.0.1:51080 to a server of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "DriverTestSupport.h"
#include "LoopbackHttpTarget.h"
#include "LoopbackPorts.h"
#include "PrivateNetwork.h"
#include "ShadowsocksServer.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "platform/Process.h"

namespace {

const std::string kSource = ZEPHYRMONT_SOURCE_DIR;
const std::string kPassword = "loopback secret";

std::string readProcFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The parent of a process, or 0 when it is gone.
pid_t parentOf(pid_t pid) {
    const std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

bool descendsFromThisTest(pid_t pid) {
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        pid = parentOf(pid);
        if (pid == ::getpid()) return true;
    }
    return false;
}

// Ended: no such process, or one that only waits to be reaped.
bool gone(pid_t pid) {
    const std::string stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = stat.rfind(')');
    return end == std::string::npos || stat.compare(end + 2, 1, "Z") == 0;
}

// The ss-local the wrapper runs, or 0.
pid_t ssLocalOf(pid_t wrapper) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (parentOf(pid) == wrapper && readProcFile(entry.path() / "cmdline").find("ss-local") != std::string::npos) {
            return pid;
        }
    }
    return 0;
}

// A server row: which driver connects, with what cipher and ShadowsocksR options.
struct ServerCase {
    std::string name;
    bool ssr;
    std::string method;
    std::string obfs = "plain";
    std::string protocol = "origin";
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class ShadowsocksEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = e2e::ShadowsocksServer::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
        // The proxy's fixed port 51080 then meets no other test's.
        const auto network = e2e::enterPrivateNetwork({.tunnelDevices = false});
        if (!network.skipReason.empty()) GTEST_SKIP() << network.skipReason;
        ASSERT_TRUE(network.entered) << network.error;
        std::filesystem::copy_file(kSource + "/tools/shadow", world.assetsDir() + "/shadow.bin");
        std::filesystem::permissions(world.assetsDir() + "/shadow.bin", std::filesystem::perms::owner_all);
        // The real stand-ins, with no desktop session to change.
        testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", kSource + "/tools");
        ::unsetenv("ZEPHYRMONT_TOOLS_DIR");
        testsupport::setEnv("XDG_STATE_HOME", world.env.root() + "/state");
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "SUDO_UID", "http_proxy",
                                 "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            ::unsetenv(name);
        }

        log = std::make_shared<drivertest::StatusLog>();
        for (ShadowProxyDriver* driver : {static_cast<ShadowProxyDriver*>(&Shadowsocks::shared()),
                                          static_cast<ShadowProxyDriver*>(&ShadowsocksR::shared())}) {
            driver->EventHandler = [log = log](VPNStatus status) { (*log)(status); };
        }
    }

    void startServer(const std::string& method) {
        server = std::make_unique<e2e::ShadowsocksServer>(kPassword, method);
        ASSERT_TRUE(server->ready()) << server->error();
    }

    // Connects the row's driver to the test's server; the driver.
    ShadowProxyDriver& connect(const ServerCase& row) {
        const std::string port = std::to_string(server->port());
        if (row.ssr) {
            EXPECT_TRUE(ShadowsocksR::shared().connect(server->address(), port, kPassword, row.method, row.obfs,
                                                       row.protocol));
            return ShadowsocksR::shared();
        }
        EXPECT_TRUE(Shadowsocks::shared().connect(server->address(), port, kPassword, row.method));
        return Shadowsocks::shared();
    }

    // Waits until the driver's tool has ended and reported it.
    bool ended() {
        return drivertest::eventually([&] {
            const auto statuses = log->statuses();
            return !statuses.empty() && statuses.back() == VPNStatus::DISCONNECTED;
        });
    }

    void TearDown() override {
        for (ShadowProxyDriver* driver : {static_cast<ShadowProxyDriver*>(&Shadowsocks::shared()),
                                          static_cast<ShadowProxyDriver*>(&ShadowsocksR::shared())}) {
            const auto tool = driver->process;
            if (!tool) continue;
            tool->terminate();
            if (!drivertest::eventually([&] { return !tool->isRunning(); }, std::chrono::seconds(5))) {
                tool->signal(SIGKILL);
            }
        }
        server.reset();
    }

    static std::string proxyState(const std::string& service) {
        return platform::runToCompletion({kSource + "/tools/networksetup", "-getsocksfirewallproxy", service})
            .value_or("");
    }

    // Both services point at the tunnel.
    static bool proxyOnBoth() {
        const std::string ours = "Enabled: Yes\nServer: 127.0.0.1\nPort: 51080";
        return proxyState("Ethernet").find(ours) == 0 && proxyState("Wi-Fi").find(ours) == 0;
    }

    static bool proxySet() {
        return proxyState("Ethernet").find("Enabled: Yes") == 0 || proxyState("Wi-Fi").find("Enabled: Yes") == 0;
    }

    drivertest::FakeWorld world;
    std::shared_ptr<drivertest::StatusLog> log;
    std::unique_ptr<e2e::ShadowsocksServer> server;
};

class ShadowsocksServers : public ShadowsocksEndToEnd, public testing::WithParamInterface<ServerCase> {};

TEST_P(ShadowsocksServers, HttpThroughTheSocksProxyThenStopClosesIt) {
    ASSERT_FALSE(demobackend::acceptsTcp(51080)) << "something already listens on 127.0.0.1:51080";
    startServer(GetParam().method);
    e2e::LoopbackHttpTarget http("hello through the tunnel");
    auto& driver = connect(GetParam());
    ASSERT_TRUE(log->waitForCount(1));
    ASSERT_EQ(log->statuses().front(), VPNStatus::CONNECTED);
    EXPECT_TRUE(drivertest::eventually([] {
        return proxyState("Ethernet").find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080") == 0 &&
               proxyState("Wi-Fi").find("Enabled: Yes") == 0;
    }));

    const auto reply = platform::runToCompletion(
        {"/usr/bin/curl", "-sS", "--max-time", "30", "--socks5", "127.0.0.1:51080",
         http.url()});
    ASSERT_TRUE(reply.has_value()) << "the request through the proxy failed";
    EXPECT_EQ(*reply, "hello through the tunnel");
    EXPECT_EQ(http.requests(), 1);

    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log->waitForCount(2));
    EXPECT_THAT(log->statuses(), testing::ElementsAre(VPNStatus::CONNECTED, VPNStatus::DISCONNECTED));
    EXPECT_FALSE(demobackend::acceptsTcp(51080));
    EXPECT_EQ(proxyState("Ethernet").find("Enabled: No"), 0u);
    EXPECT_EQ(proxyState("Wi-Fi").find("Enabled: No"), 0u);
}

// ShadowsocksR with protocol "origin" and obfs "plain" is the plain stream protocol, stream
// ciphers included.
INSTANTIATE_TEST_SUITE_P(Servers, ShadowsocksServers,
                         testing::Values(ServerCase{"Shadowsocks_aes_256_gcm", false, "aes-256-gcm"},
                                         ServerCase{"ShadowsocksR_origin_plain_aes_128_cfb", true, "aes-128-cfb"},
                                         ServerCase{"ShadowsocksR_origin_plain_chacha20_ietf", true, "chacha20-ietf"}),
                         [](const auto& p) { return p.param.name; });

// A reconnect starts the new ss-local while the earlier one may still hold the port: the new one
// waits for it to go, then serves.
TEST_F(ShadowsocksEndToEnd, ReconnectServesThroughTheNewTool) {
    startServer("aes-256-gcm");
    e2e::LoopbackHttpTarget http("after the reconnect");
    const ServerCase row{"Shadowsocks", false, "aes-256-gcm"};
    connect(row);
    ASSERT_TRUE(log->waitForCount(1));
    const auto first = Shadowsocks::shared().process;
    connect(row);
    // The second tool's marker; the replaced first tool's exit is not reported, so it cannot
    // stop the new tunnel.
    ASSERT_TRUE(log->waitForCount(2));
    ASSERT_TRUE(drivertest::eventually([&] { return !first->isRunning(); }));
    EXPECT_THAT(log->statuses(), testing::ElementsAre(VPNStatus::CONNECTED, VPNStatus::CONNECTED));
    EXPECT_TRUE(Shadowsocks::shared().process->isRunning());
    // The first tool put its proxy back before its ss-local ended; the new tool's is on.
    EXPECT_TRUE(drivertest::eventually(proxyOnBoth)) << proxyState("Ethernet") << proxyState("Wi-Fi");
    const auto reply = platform::runToCompletion({"/usr/bin/curl", "-sS", "--max-time", "30", "--socks5",
                                                  "127.0.0.1:51080", http.url()});
    EXPECT_EQ(reply.value_or("(failed)"), "after the reconnect");
}

// Connects that must end as not connected, with the system proxy left alone: what the tool says.
struct RefusalCase {
    ServerCase server;
    bool strangerOnLocalPort;
    std::string said;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.server.name; }

class ShadowsocksRefusals : public ShadowsocksEndToEnd, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ShadowsocksRefusals, EndsAsNotConnectedWithoutTouchingTheProxy) {
    const auto& row = GetParam();
    startServer("aes-128-cfb");
    // Another program on the proxy's port: ss-local cannot bind, and the stranger must not be
    // taken for it.
    int stranger = -1;
    if (row.strangerOnLocalPort) {
        stranger = demobackend::listenTcp(51080);
        ASSERT_GE(stranger, 0) << "cannot listen on 127.0.0.1:51080";
    }
    testing::internal::CaptureStdout();
    auto& driver = connect(row.server);
    const bool done = ended();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (stranger >= 0) ::close(stranger);
    ASSERT_TRUE(done) << printed;
    EXPECT_THAT(log->statuses(), testing::ElementsAre(VPNStatus::DISCONNECTED)) << printed;
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("Starting DNS Cache CleanUp")));
    EXPECT_THAT(printed, testing::HasSubstr(row.said));
    EXPECT_FALSE(proxySet());
    EXPECT_FALSE(driver.process->isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Connects, ShadowsocksRefusals,
    testing::Values(RefusalCase{{"StrangerOnTheProxyPort", false, "aes-128-cfb"}, true, "bind() error"},
                    RefusalCase{{"ShadowsocksR_obfs_http_simple", true, "aes-128-cfb", "http_simple", "origin"},
                                false,
                                "ShadowsocksR with protocol \"origin\" and obfs \"http_simple\" is not supported"},
                    RefusalCase{{"ShadowsocksR_protocol_auth_aes128_md5", true, "aes-128-cfb", "plain", "auth_aes128_md5"},
                                false,
                                "ShadowsocksR with protocol \"auth_aes128_md5\" and obfs \"plain\" is not supported"},
                    RefusalCase{{"ShadowsocksR_cipher_ss_local_lacks", true, "none"}, false, "invalid cipher name"}),
    [](const auto& p) { return p.param.server.name; });

// Any local user can read every process's command line: while the tunnel runs, none of ours holds
// the password, and no file in the private folder does either. ss-local ends with the wrapper, even
// when the wrapper is killed.
TEST_F(ShadowsocksEndToEnd, NoCommandLineHoldsThePasswordAndSsLocalEndsWithTheWrapper) {
    startServer("aes-256-gcm");
    e2e::LoopbackHttpTarget http("no secrets around");
    connect(ServerCase{"Shadowsocks", false, "aes-256-gcm"});
    ASSERT_TRUE(log->waitForCount(1));
    const pid_t wrapper = Shadowsocks::shared().process->pid();
    // The request goes through only with the right password.
    EXPECT_EQ(platform::runToCompletion({"/usr/bin/curl", "-sS", "--max-time", "30", "--socks5", "127.0.0.1:51080",
                                         http.url()})
                  .value_or("(failed)"),
              "no secrets around");

    std::vector<pid_t> ssLocal;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = readProcFile(entry.path() / "cmdline");
        // Other programs on this machine are not ours, nor is the test's own server, the peer.
        if (!descendsFromThisTest(std::stoi(name)) || cmdline.find("ss-server") != std::string::npos) continue;
        EXPECT_EQ(cmdline.find(kPassword), std::string::npos) << "pid " << name << ": " << cmdline;
        if (parentOf(std::stoi(name)) == wrapper && cmdline.find("ss-local") != std::string::npos) {
            ssLocal.push_back(std::stoi(name));
        }
    }
    ASSERT_EQ(ssLocal.size(), 1u) << "no ss-local under the wrapper";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.env.tmpDir())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(testsupport::readFile(entry.path()).find(kPassword), std::string::npos) << entry.path();
    }

    Shadowsocks::shared().process->signal(SIGKILL);
    EXPECT_TRUE(drivertest::eventually([&] { return gone(ssLocal.front()); }));
}

// A stop as soon as the tool is reported connected: the proxy switched on for that report never
// outlives the stop.
TEST_F(ShadowsocksEndToEnd, AStopRightAfterTheReportNeverLeavesTheProxyOn) {
    startServer("aes-256-gcm");
    const ServerCase row{"Shadowsocks", false, "aes-256-gcm"};
    for (std::size_t round = 1; round <= 5; ++round) {
        auto& driver = connect(row);
        ASSERT_TRUE(log->waitForCount(2 * round - 1)) << "round " << round;
        driver.disconnect();
        ASSERT_TRUE(log->waitForCount(2 * round)) << "round " << round;
        ASSERT_TRUE(drivertest::eventually([&] { return !driver.process->isRunning(); }));
        EXPECT_FALSE(proxySet()) << "round " << round << ": " << proxyState("Ethernet") << proxyState("Wi-Fi");
    }
    EXPECT_EQ(log->statuses().size(), 10u);
}

// A switch from server A to server B, as the program makes it (a stop, then the connect): B's proxy
// stays on whenever A's tool ends, also when A's tool ends only after B's proxy is on.
struct SwitchCase {
    std::string name;
    // A's tool held still, its ss-local gone, until B's proxy is on; then let go.
    bool oldToolEndsLast;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ShadowsocksSwitches : public ShadowsocksEndToEnd, public testing::WithParamInterface<SwitchCase> {};

TEST_P(ShadowsocksSwitches, TheNewServersProxyStaysOn) {
    startServer("aes-256-gcm");
    e2e::ShadowsocksServer serverB(kPassword, "chacha20-ietf-poly1305");
    ASSERT_TRUE(serverB.ready()) << serverB.error();
    e2e::LoopbackHttpTarget http("through server B");
    auto& driver = Shadowsocks::shared();
    connect(ServerCase{"A", false, "aes-256-gcm"});
    ASSERT_TRUE(log->waitForCount(1));
    ASSERT_TRUE(drivertest::eventually(proxyOnBoth)) << "A's proxy never came on";
    const auto toolA = driver.process;
    const pid_t wrapperA = toolA->pid();
    if (GetParam().oldToolEndsLast) {
        const pid_t ssLocalA = ssLocalOf(wrapperA);
        ASSERT_GT(ssLocalA, 0) << "no ss-local under A's tool";
        ASSERT_EQ(::kill(wrapperA, SIGSTOP), 0);
        ASSERT_EQ(::kill(ssLocalA, SIGKILL), 0);
        ASSERT_TRUE(drivertest::eventually([] { return !demobackend::acceptsTcp(51080); }));
    }

    driver.disconnect();
    ASSERT_TRUE(driver.connect(serverB.address(), std::to_string(serverB.port()), kPassword, "chacha20-ietf-poly1305"));
    ASSERT_TRUE(drivertest::eventually(proxyOnBoth)) << "B's proxy never came on";
    if (GetParam().oldToolEndsLast) ::kill(wrapperA, SIGCONT);
    ASSERT_TRUE(drivertest::eventually([&] { return !toolA->isRunning(); })) << "A's tool did not end";

    EXPECT_TRUE(proxyOnBoth()) << proxyState("Ethernet") << proxyState("Wi-Fi");
    EXPECT_TRUE(driver.process->isRunning());
    // With A gone, only B can carry the request.
    server.reset();
    EXPECT_EQ(platform::runToCompletion({"/usr/bin/curl", "-sS", "--max-time", "30", "--socks5", "127.0.0.1:51080",
                                         http.url()})
                  .value_or("(failed)"),
              "through server B");
}

INSTANTIATE_TEST_SUITE_P(Switches, ShadowsocksSwitches,
                         testing::Values(SwitchCase{"OldToolEndsFirst", false}, SwitchCase{"OldToolEndsLast", true}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
