// End to end on loopback, in a network namespace of the test's own: ss-server from
// shadowsocks-libev as the peer, the Shadowsocks and ShadowsocksR drivers running the real "shadow"
// wrapper (ss-local) and the real networksetup stand-in, and an HTTP request through the SOCKS
// proxy on 127.0.0.1:51080 to a server of the test's own.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "DriverTestSupport.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "platform/Process.h"

namespace {

const std::string kSource = ZEPHYRMONT_SOURCE_DIR;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A listening socket on an ephemeral loopback port.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int freePort() {
    int port = 0;
    const int fd = listenOnLoopback(port);
    ::close(fd);
    return port;
}

// Answers every request with one fixed body, HTTP/1.0 style.
class TinyHttpServer {
public:
    explicit TinyHttpServer(std::string body) : body_(std::move(body)) {
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~TinyHttpServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void serve() {
        while (true) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            ++requests_;
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(body_.size()) + "\r\n\r\n" + body_;
            [[maybe_unused]] const ssize_t written = ::write(client, reply.data(), reply.size());
            ::close(client);
        }
    }

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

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
        if (::access("/usr/bin/ss-server", X_OK) != 0 || ::access("/usr/bin/ss-local", X_OK) != 0) {
            GTEST_SKIP() << "shadowsocks-libev is not installed (scripts/setup installs it)";
        }
        if (const auto why = drivertest::enterPrivateNetwork(); !why.empty()) {
            GTEST_SKIP() << "no private network namespace: " << why;
        }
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
        serverPort = freePort();
        server = platform::Process::create({"/usr/bin/ss-server", "-s", "127.0.0.1", "-p", std::to_string(serverPort),
                                            "-k", "loopback secret", "-m", method});
        ASSERT_TRUE(server->launch(std::nullopt, nullptr, nullptr, nullptr));
        ASSERT_TRUE(drivertest::eventually([&] { return accepts(serverPort); })) << "ss-server did not start";
    }

    // Connects the row's driver to the test's server; the driver.
    ShadowProxyDriver& connect(const ServerCase& row) {
        const std::string port = std::to_string(serverPort);
        if (row.ssr) {
            EXPECT_TRUE(ShadowsocksR::shared().connect("127.0.0.1", port, "loopback secret", row.method, row.obfs,
                                                       row.protocol));
            return ShadowsocksR::shared();
        }
        EXPECT_TRUE(Shadowsocks::shared().connect("127.0.0.1", port, "loopback secret", row.method));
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
        if (server) {
            server->terminate();
            drivertest::eventually([&] { return !server->isRunning(); });
        }
    }

    static std::string proxyState(const std::string& service) {
        return platform::runToCompletion({kSource + "/tools/networksetup", "-getsocksfirewallproxy", service})
            .value_or("");
    }

    static bool proxySet() {
        return proxyState("Ethernet").find("Enabled: Yes") == 0 || proxyState("Wi-Fi").find("Enabled: Yes") == 0;
    }

    drivertest::FakeWorld world;
    std::shared_ptr<drivertest::StatusLog> log;
    std::shared_ptr<platform::Process> server;
    int serverPort = 0;
};

class ShadowsocksServers : public ShadowsocksEndToEnd, public testing::WithParamInterface<ServerCase> {};

TEST_P(ShadowsocksServers, HttpThroughTheSocksProxyThenStopClosesIt) {
    ASSERT_FALSE(accepts(51080)) << "something already listens on 127.0.0.1:51080";
    startServer(GetParam().method);
    TinyHttpServer http("hello through the tunnel");
    auto& driver = connect(GetParam());
    ASSERT_TRUE(log->waitForCount(1));
    ASSERT_EQ(log->statuses().front(), VPNStatus::CONNECTED);
    EXPECT_TRUE(drivertest::eventually([] {
        return proxyState("Ethernet").find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080") == 0 &&
               proxyState("Wi-Fi").find("Enabled: Yes") == 0;
    }));

    const auto reply = platform::runToCompletion(
        {"/usr/bin/curl", "-sS", "--max-time", "30", "--socks5", "127.0.0.1:51080",
         "http://127.0.0.1:" + std::to_string(http.port()) + "/"});
    ASSERT_TRUE(reply.has_value()) << "the request through the proxy failed";
    EXPECT_EQ(*reply, "hello through the tunnel");
    EXPECT_EQ(http.requests(), 1);

    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log->waitForCount(2));
    EXPECT_THAT(log->statuses(), testing::ElementsAre(VPNStatus::CONNECTED, VPNStatus::DISCONNECTED));
    EXPECT_FALSE(accepts(51080));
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
    TinyHttpServer http("after the reconnect");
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
    const auto reply = platform::runToCompletion({"/usr/bin/curl", "-sS", "--max-time", "30", "--socks5",
                                                  "127.0.0.1:51080", "http://127.0.0.1:" + std::to_string(http.port()) + "/"});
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
        stranger = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(51080);
        ASSERT_EQ(::bind(stranger, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(stranger, 8), 0);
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

}  // namespace
