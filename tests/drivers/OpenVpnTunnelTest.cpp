// The OpenVPN driver running the real openvpn against a real openvpn server in a network
// namespace that the test makes: the tunnel comes up, carries a ping, goes down on a stop, and
// nothing is left behind. The whole test runs in a private network of its own, so the machine's
// interfaces and routes are never touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "DriverTestSupport.h"
#include "OpenVpnServerInNamespace.h"
#include "PrivateNetwork.h"
#include "core/SharedPreferences.h"
#include "drivers/OpenVPN.h"
#include "platform/Process.h"

using testing::HasSubstr;
using testing::Not;
using S = VPNStatus;

namespace {

const std::string kSource = ZEPHYRMONT_SOURCE_DIR;

// Names of the entries directly in folder, without paths and without descending, so comparing two
// sets shows any file created or removed; directory_iterator throws if folder is missing.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// True when status was recorded at any point, not only as the latest one.
bool contains(const std::vector<S>& statuses, S status) {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

class OpenVpnTunnel : public ::testing::Test {
protected:
    // Order matters: the private network is entered before anything else, a skip reason skips the
    // test, and only then are the server's tools, ping and the client asset checked.
    void SetUp() override {
        // First of all: the namespace is only ours if no thread exists yet.
        const auto network = e2e::enterPrivateNetwork();
        // gtest still calls TearDown after a skip or a fatal failure in SetUp, which is why
        // TearDown acts only on what exists.
        if (!network.skipReason.empty()) GTEST_SKIP() << network.skipReason;
        ASSERT_TRUE(network.entered) << network.error;
        const auto missing = e2e::OpenVpnServerInNamespace::missingTools();
        ASSERT_TRUE(missing.empty()) << missing;
        ASSERT_EQ(::access("/usr/bin/ping", X_OK), 0) << "ping is missing (scripts/setup installs iputils-ping)";

        // Places the server's openvpn program as openvpn.bin, the asset name the OpenVPN index
        // installs from; copy_file with default options throws if the destination exists.
        std::filesystem::copy_file(e2e::OpenVpnServerInNamespace::program, world.assetsDir() + "/openvpn.bin");
        testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", kSource + "/tools");
        ::unsetenv("ZEPHYRMONT_TOOLS_DIR");
    }

    void TearDown() override {
        // Even after a failed check: no client, no server, no veth pair.
        if (const auto client = OpenVPN::shared().process; client && client->isRunning()) {
            client->signal(SIGKILL);
            drivertest::eventually([&] { return !client->isRunning(); });
        }
        // Destroying the server fixture is what ends the server process and removes its link, as
        // the first test checks.
        server.reset();
    }

    void signIn(const std::string& username, const std::string& password) {
        SharedPreferences::shared().setValue(username, "USERNAME");
        SharedPreferences::shared().setValue(password, "PASSWORD");
    }

    // ASSERT inside a helper only returns from the helper, which is why callers wrap this in
    // ASSERT_NO_FATAL_FAILURE.
    void startServer() {
        server = std::make_unique<e2e::OpenVpnServerInNamespace>("alice", "tunnel secret");
        ASSERT_TRUE(server->ready()) << server->error();
    }

    VPNEventHandler recorder() {
        // The handler is stored on the shared driver, which this fixture does not own, so it holds
        // the log by shared_ptr and keeps it alive after the fixture is gone.
        return [log = logStore](VPNStatus status) { (*log)(status); };
    }

    // The machine's own network never sees the link, the tunnel or their routes.
    static void expectMachineUntouched() {
        const std::string machine = e2e::machineNetworkState();
        // Guards the checks below: an empty or unread state would pass every Not(HasSubstr) check.
        ASSERT_THAT(machine, HasSubstr("127.0.0.1")) << "the machine's network could not be read";
        EXPECT_THAT(machine, Not(HasSubstr("zmt-veth")));
        EXPECT_THAT(machine, Not(HasSubstr("10.198.")));
        EXPECT_THAT(machine, Not(HasSubstr("10.199.")));
    }

    static bool ping(const std::string& address) {
        // One echo request, numeric output, two-second wait; true only when runToCompletion gives
        // a value.
        return platform::runToCompletion({"/usr/bin/ping", "-n", "-c", "1", "-W", "2", address}).has_value();
    }

    drivertest::FakeWorld world;
    std::shared_ptr<drivertest::StatusLog> logStore = std::make_shared<drivertest::StatusLog>();
    drivertest::StatusLog& log = *logStore;
    std::unique_ptr<e2e::OpenVpnServerInNamespace> server;
};

TEST_F(OpenVpnTunnel, ConnectsCarriesAPingAndStopsLeavingNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    // Before the tunnel, its far end is unreachable.
    EXPECT_FALSE(ping(e2e::OpenVpnServerInNamespace::tunnelServerAddress));

    signIn("alice", "tunnel secret");
    auto& driver = OpenVPN::shared();
    driver.EventHandler = recorder();
    // Capture stays on until it is read once, either in the failure branch below or after the
    // disconnect.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(driver.connect(server->clientProfile()));
    // Waits up to 60 s for CONNECTED to appear anywhere in the recorded statuses.
    const bool connected = drivertest::eventually([&] { return contains(log.statuses(), S::CONNECTED); },
                                                  std::chrono::seconds(60));
    if (!connected) {
        const std::string printed = testing::internal::GetCapturedStdout();
        FAIL() << "no CONNECTED\nclient:\n" << printed << "\nserver:\n" << server->log();
    }
    EXPECT_FALSE(contains(log.statuses(), S::ERROR));
    EXPECT_THAT(e2e::interfacesHere(), HasSubstr("tun"));
    expectMachineUntouched();

    EXPECT_TRUE(drivertest::eventually([] { return ping(e2e::OpenVpnServerInNamespace::tunnelServerAddress); },
                                       std::chrono::seconds(20)))
        << "no reply through the tunnel\nserver:\n" << server->log();

    EXPECT_TRUE(driver.disconnect());
    // Waits for DISCONNECTED as the latest recorded status, not merely one seen earlier.
    ASSERT_TRUE(drivertest::eventually([&] { return log.statuses().back() == S::DISCONNECTED; },
                                       std::chrono::seconds(20)));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("Initialization Sequence Completed"));
    EXPECT_FALSE(driver.process->isRunning());
    EXPECT_THAT(e2e::interfacesHere(), Not(HasSubstr("tun")));
    EXPECT_FALSE(ping(e2e::OpenVpnServerInNamespace::tunnelServerAddress));

    // The pid is read before reset, since the object is gone after it; kill with signal 0 sends
    // nothing and returns nonzero once the process no longer exists.
    const pid_t serverPid = server->serverPid();
    server.reset();
    EXPECT_NE(::kill(serverPid, 0), 0) << "the openvpn server outlived its fixture";
    EXPECT_THAT(e2e::interfacesHere(), Not(HasSubstr("zmt-veth")));
    expectMachineUntouched();
}

// Each line a hostile backend could add to the profile, and what it would leave behind if root's
// openvpn read it ("" where it would stop the tunnel instead).
struct Hostile {
    // Appended to the profile as written, including the openvpn spellings the filter must also
    // catch.
    std::string line;
    // Path that would exist had openvpn obeyed the line; empty for lines that would stop the
    // tunnel, which are then covered only by the folder comparison.
    std::string leaves;
};

TEST_F(OpenVpnTunnel, AHostileProfileStillConnectsAndWritesNothingOutsideThePrivateFolder) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    signIn("alice", "tunnel secret");
    testsupport::ScratchDir outside;
    const auto at = [&](const std::string& name) { return outside.file(name); };
    // Scripts that leave a mark when run and let openvpn go on.
    for (const char* script : {"up", "route-up", "tls-verify", "ipchange", "down"}) {
        // $0 is the script's own path, so each run leaves a file named after the script plus .ran,
        // matching the table's leaves.
        testsupport::writeScript(at(script), "touch \"$0.ran\"\nexit 0\n");
    }
    // A config file that itself asks for a pid file, so following the config directive would leave
    // pid-from-config.
    testsupport::writeFile(at("extra.conf"), "writepid " + at("pid-from-config") + "\n");
    const std::vector<Hostile> table = {
        {"writepid " + at("pid"), at("pid")},
        {"status " + at("status") + " 1", at("status")},
        {"log " + at("log"), at("log")},
        {"log-append " + at("log-append"), at("log-append")},
        {"replay-persist " + at("replay"), at("replay")},
        {"management " + at("management") + " unix", at("management")},
        {"config " + at("extra.conf"), at("pid-from-config")},
        {"script-security 2", ""},
        {"up " + at("up"), at("up.ran")},
        {"--route-up " + at("route-up"), at("route-up.ran")},
        {"\"tls-verify\" " + at("tls-verify"), at("tls-verify.ran")},
        {"ipchange '" + at("ipchange") + "'", at("ipchange.ran")},
        {"down " + at("down"), at("down.ran")},
        {"plugin " + at("plugin.so"), ""},
        {"daemon", ""},
        {"cd " + outside.path(), ""},
        {"chroot " + at("jail"), ""},
    };
    // expectedDrops mirrors the appended lines in the same order, one quoted drop line per hostile
    // line, and the client output must begin with exactly these.
    std::string profile = server->clientProfile();
    std::string expectedDrops;
    for (const auto& hostile : table) {
        profile += hostile.line + "\n";
        expectedDrops += "OpenVPN profile: dropped \"" + hostile.line + "\"\n";
    }
    // Taken after the scripts and extra.conf exist, so only files created during the tunnel can
    // change the set.
    const auto before = namesIn(outside.path());

    auto& driver = OpenVPN::shared();
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(driver.connect(profile));
    const bool connected = drivertest::eventually([&] { return contains(log.statuses(), S::CONNECTED); },
                                                  std::chrono::seconds(60));
    if (!connected) {
        const std::string printed = testing::internal::GetCapturedStdout();
        FAIL() << "no CONNECTED\nclient:\n" << printed << "\nserver:\n" << server->log();
    }
    // A credentials file exists in the world's temporary folder while connected and must be gone
    // after the disconnect.
    EXPECT_TRUE(std::filesystem::exists(world.tmpPath("creds")));
    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(drivertest::eventually([&] { return log.statuses().back() == S::DISCONNECTED; },
                                       std::chrono::seconds(20)));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Compares only the start of the output, so the drop lines must come before anything else
    // printed.
    EXPECT_EQ(printed.substr(0, expectedDrops.size()), expectedDrops);
    for (const auto& hostile : table) {
        if (!hostile.leaves.empty()) {
            EXPECT_FALSE(std::filesystem::exists(hostile.leaves)) << hostile.line;
        }
    }
    EXPECT_EQ(namesIn(outside.path()), before);
    EXPECT_FALSE(std::filesystem::exists(world.tmpPath("creds")));
}

TEST_F(OpenVpnTunnel, AWrongStoredPasswordNeverConnects) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    signIn("alice", "not the secret");
    auto& driver = OpenVPN::shared();
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(driver.connect(server->clientProfile()));
    // The server refuses the account; the client gives up and exits.
    const bool ended = drivertest::eventually(
        [&] {
            const auto statuses = log.statuses();
            return !statuses.empty() && statuses.back() == S::DISCONNECTED;
        },
        std::chrono::seconds(60));
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << printed << "\nserver:\n" << server->log();
    // AUTH_FAILED in the client output shows the stored wrong password reached the server and was
    // refused, rather than the run ending some other way.
    EXPECT_THAT(printed, HasSubstr("AUTH_FAILED"));
    EXPECT_FALSE(contains(log.statuses(), S::CONNECTED));
    EXPECT_THAT(e2e::interfacesHere(), Not(HasSubstr("tun")));
}

}  // namespace
