// The OpenVPN and OpenConnect drivers with the real programs of Debian's packages as their tool
// assets, against loopback addresses where nothing answers: the tools' own failure texts and
// exits must come through as reports, and a stop must end them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "DriverTestSupport.h"
#include "core/SharedPreferences.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"

using testing::ElementsAre;
using testing::HasSubstr;
using S = VPNStatus;

namespace {

const std::string kSource = ZEPHYRMONT_SOURCE_DIR;

class RealTunnelTools : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", kSource + "/tools");
        ::unsetenv("ZEPHYRMONT_TOOLS_DIR");
    }

    // The program as the asset; false when its package is missing.
    bool installAsset(const std::string& program, const std::string& asset) {
        if (::access(program.c_str(), X_OK) != 0) return false;
        std::filesystem::copy_file(program, world.assetsDir() + "/" + asset);
        return true;
    }

    void TearDown() override {
        for (auto* driver : started) {
            if (driver->process) driver->process->signal(SIGKILL);
        }
    }

    VPNEventHandler recorder() {
        return [log = logStore](VPNStatus status) { (*log)(status); };
    }

    drivertest::FakeWorld world;
    std::shared_ptr<drivertest::StatusLog> logStore = std::make_shared<drivertest::StatusLog>();
    drivertest::StatusLog& log = *logStore;
    std::vector<TunnelProcessDriver*> started;
};

const std::string kProfile =
    "client\ndev null\nproto udp4\nremote 127.0.0.1 9\nnobind\nca /etc/ssl/certs/ca-certificates.crt\n"
    "connect-retry 1\n";

TEST_F(RealTunnelTools, OpenVPNWithoutAccountReportsItsFatalErrorThenItsExit) {
    if (!installAsset("/usr/sbin/openvpn", "openvpn.bin")) GTEST_SKIP() << "openvpn is not installed";
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(driver.connect(kProfile));
    const bool reported = log.waitForCount(2, std::chrono::seconds(20));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported) << printed;
    EXPECT_THAT(log.statuses(), ElementsAre(S::ERROR, S::DISCONNECTED));
    EXPECT_THAT(printed, HasSubstr("Exiting due to fatal error"));
    // The credentials file is private: openvpn does not warn about it.
    EXPECT_THAT(printed, testing::Not(HasSubstr("group or others accessible")));
}

TEST_F(RealTunnelTools, OpenVPNStopEndsAClientThatIsStillTrying) {
    if (!installAsset("/usr/sbin/openvpn", "openvpn.bin")) GTEST_SKIP() << "openvpn is not installed";
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    SharedPreferences::shared().setValue(std::string("secret"), "PASSWORD");
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    ASSERT_TRUE(driver.connect(kProfile));
    ASSERT_TRUE(drivertest::eventually([&] { return driver.process->isRunning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(log.statuses().empty());
    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    EXPECT_FALSE(driver.process->isRunning());
}

TEST_F(RealTunnelTools, OpenConnectReportsItsConnectFailureThenItsExit) {
    if (!installAsset("/usr/sbin/openconnect", "openconnect.bin")) GTEST_SKIP() << "openconnect is not installed";
    std::filesystem::copy_file(kSource + "/tools/vpnc-script", world.assetsDir() + "/vpnc-script.script");
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    auto& driver = OpenConnect::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    driver.connect("https://127.0.0.1:9");
    const bool ended = drivertest::eventually(
        [&] {
            const auto statuses = log.statuses();
            return !statuses.empty() && statuses.back() == S::DISCONNECTED;
        },
        std::chrono::seconds(20));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << printed;
    // One ERROR per chunk that holds the failure text, then the exit.
    auto statuses = log.statuses();
    statuses.pop_back();
    ASSERT_FALSE(statuses.empty());
    EXPECT_THAT(statuses, testing::Each(S::ERROR));
    EXPECT_THAT(printed, HasSubstr("Failed to connect"));
}

}  // namespace
