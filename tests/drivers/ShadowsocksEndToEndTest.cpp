// End to end on loopback: ss-server from shadowsocks-libev as the peer, the Shadowsocks driver
// running the real "shadow" wrapper (ss-local) and the real networksetup stand-in, and an HTTP
// request through the SOCKS proxy on 127.0.0.1:51080 to a server of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DriverTestSupport.h"
#include "LoopbackHttpTarget.h"
#include "LoopbackPorts.h"
#include "PrivateNetwork.h"
#include "ShadowsocksServer.h"
#include "drivers/Shadowsocks.h"
#include "platform/Process.h"

namespace {

const std::string kSource = ZEPHYRMONT_SOURCE_DIR;

using demobackend::acceptsTcp;

class ShadowsocksEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A loopback of its own where the machine allows it, so the proxy's fixed port 51080
        // cannot meet another test's or a running client's.
        const auto network = e2e::enterPrivateNetwork();
        ASSERT_TRUE(network.error.empty()) << network.error;
        if (const auto missing = e2e::ShadowsocksServer::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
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

        server = std::make_unique<e2e::ShadowsocksServer>();
        ASSERT_TRUE(server->ready()) << server->error();
    }

    void TearDown() override {
        if (const auto tool = Shadowsocks::shared().process) {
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

    drivertest::FakeWorld world;
    std::unique_ptr<e2e::ShadowsocksServer> server;
};

TEST_F(ShadowsocksEndToEnd, HttpThroughTheSocksProxyThenStopClosesIt) {
    ASSERT_FALSE(acceptsTcp(51080)) << "something already listens on 127.0.0.1:51080";
    e2e::LoopbackHttpTarget http("hello through the tunnel");
    auto log = std::make_shared<drivertest::StatusLog>();
    auto& driver = Shadowsocks::shared();
    driver.EventHandler = [log](VPNStatus status) { (*log)(status); };

    ASSERT_TRUE(driver.connect(server->address(), std::to_string(server->port()), server->password(), server->method()));
    ASSERT_TRUE(log->waitForCount(1, std::chrono::seconds(20)));
    ASSERT_EQ(log->statuses().front(), VPNStatus::CONNECTED);
    EXPECT_TRUE(drivertest::eventually([] {
        return proxyState("Ethernet").find("Enabled: Yes\nServer: 127.0.0.1\nPort: 51080") == 0 &&
               proxyState("Wi-Fi").find("Enabled: Yes") == 0;
    }));

    const auto reply = platform::runToCompletion(
        {"/usr/bin/curl", "-sS", "--max-time", "10", "--socks5", "127.0.0.1:51080",
         http.url()});
    ASSERT_TRUE(reply.has_value()) << "the request through the proxy failed";
    EXPECT_EQ(*reply, "hello through the tunnel");
    EXPECT_EQ(http.requests(), 1);

    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log->waitForCount(2, std::chrono::seconds(10)));
    EXPECT_THAT(log->statuses(), testing::ElementsAre(VPNStatus::CONNECTED, VPNStatus::DISCONNECTED));
    EXPECT_FALSE(acceptsTcp(51080));
    EXPECT_EQ(proxyState("Ethernet").find("Enabled: No"), 0u);
    EXPECT_EQ(proxyState("Wi-Fi").find("Enabled: No"), 0u);
}

}  // namespace
