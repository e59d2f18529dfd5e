// End to end on loopback: ss-server from shadowsocks-libev as the peer, the Shadowsocks driver
// running the real "shadow" wrapper (ss-local) and the real networksetup stand-in, and an HTTP
// request through the SOCKS proxy on 127.0.0.1:51080 to a server of the test's own.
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

class ShadowsocksEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/usr/bin/ss-server", X_OK) != 0 || ::access("/usr/bin/ss-local", X_OK) != 0) {
            GTEST_SKIP() << "shadowsocks-libev is not installed (scripts/setup installs it)";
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

        serverPort = freePort();
        server = platform::Process::create({"/usr/bin/ss-server", "-s", "127.0.0.1", "-p", std::to_string(serverPort),
                                            "-k", "loopback secret", "-m", "aes-256-gcm"});
        ASSERT_TRUE(server->launch(std::nullopt, nullptr, nullptr, nullptr));
        ASSERT_TRUE(drivertest::eventually([&] { return accepts(serverPort); })) << "ss-server did not start";
    }

    void TearDown() override {
        if (const auto tool = Shadowsocks::shared().process) {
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

    drivertest::FakeWorld world;
    std::shared_ptr<platform::Process> server;
    int serverPort = 0;
};

TEST_F(ShadowsocksEndToEnd, HttpThroughTheSocksProxyThenStopClosesIt) {
    ASSERT_FALSE(accepts(51080)) << "something already listens on 127.0.0.1:51080";
    TinyHttpServer http("hello through the tunnel");
    auto log = std::make_shared<drivertest::StatusLog>();
    auto& driver = Shadowsocks::shared();
    driver.EventHandler = [log](VPNStatus status) { (*log)(status); };

    ASSERT_TRUE(driver.connect("127.0.0.1", std::to_string(serverPort), "loopback secret", "aes-256-gcm"));
    ASSERT_TRUE(log->waitForCount(1, std::chrono::seconds(20)));
    ASSERT_EQ(log->statuses().front(), VPNStatus::CONNECTED);
    EXPECT_TRUE(drivertest::eventually([] {
        return proxyState("Ethernet").find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080") == 0 &&
               proxyState("Wi-Fi").find("Enabled: Yes") == 0;
    }));

    const auto reply = platform::runToCompletion(
        {"/usr/bin/curl", "-sS", "--max-time", "10", "--socks5", "127.0.0.1:51080",
         "http://127.0.0.1:" + std::to_string(http.port()) + "/"});
    ASSERT_TRUE(reply.has_value()) << "the request through the proxy failed";
    EXPECT_EQ(*reply, "hello through the tunnel");
    EXPECT_EQ(http.requests(), 1);

    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log->waitForCount(2, std::chrono::seconds(10)));
    EXPECT_THAT(log->statuses(), testing::ElementsAre(VPNStatus::CONNECTED, VPNStatus::DISCONNECTED));
    EXPECT_FALSE(accepts(51080));
    EXPECT_EQ(proxyState("Ethernet").find("Enabled: No"), 0u);
    EXPECT_EQ(proxyState("Wi-Fi").find("Enabled: No"), 0u);
}

}  // namespace
