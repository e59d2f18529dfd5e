// The OpenVPN and OpenConnect drivers with the real programs of Debian's packages as their tool
// assets, against loopback addresses where nothing answers: the tools' own failure texts and
// exits must come through as reports, and a stop must end them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <thread>

#include "DriverTestSupport.h"
#include "LoopbackPorts.h"
#include "PrivateNetwork.h"
#include "core/SharedPreferences.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "platform/Process.h"
#include "support/ForkedProgram.h"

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

// A client that never reaches a server; its CA comes inline, as in a provider's profile.
std::string profile() {
    return "client\ndev null\nproto udp4\nremote 127.0.0.1 9\nnobind\nconnect-retry 1\n<ca>\n" +
           testsupport::readFile("/etc/ssl/certs/ca-certificates.crt") + "</ca>\n";
}

TEST_F(RealTunnelTools, OpenVPNWithoutAccountReportsItsFatalErrorThenItsExit) {
    if (!installAsset("/usr/sbin/openvpn", "openvpn.bin")) GTEST_SKIP() << "openvpn is not installed";
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(driver.connect(profile()));
    const bool reported = log.waitForCount(2);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported) << printed;
    EXPECT_THAT(log.statuses(), ElementsAre(S::ERROR, S::DISCONNECTED));
    EXPECT_THAT(printed, HasSubstr("Exiting due to fatal error"));
    // The credentials file is private: openvpn does not warn about it; and it went with the client.
    EXPECT_THAT(printed, testing::Not(HasSubstr("group or others accessible")));
    EXPECT_FALSE(std::filesystem::exists(world.tmpPath("creds")));
}

TEST_F(RealTunnelTools, OpenVPNStopEndsAClientThatIsStillTrying) {
    if (!installAsset("/usr/sbin/openvpn", "openvpn.bin")) GTEST_SKIP() << "openvpn is not installed";
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    SharedPreferences::shared().setValue(std::string("secret"), "PASSWORD");
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    ASSERT_TRUE(driver.connect(profile()));
    ASSERT_TRUE(drivertest::eventually([&] { return driver.process->isRunning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(log.statuses().empty());
    EXPECT_TRUE(std::filesystem::exists(world.tmpPath("creds")));
    const pid_t pid = driver.process->pid();
    EXPECT_TRUE(driver.disconnect());
    EXPECT_FALSE(std::filesystem::exists(world.tmpPath("creds")));
    // Ended within the stop's grace at the latest, by SIGKILL if it had not left by itself.
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    EXPECT_FALSE(driver.process->isRunning());
    EXPECT_NE(::kill(pid, 0), 0) << "openvpn is still there";
}

// The program is killed while openvpn is trying: openvpn goes with it.
TEST_F(RealTunnelTools, OpenVPNDiesWithTheProgram) {
    if (!installAsset("/usr/sbin/openvpn", "openvpn.bin")) GTEST_SKIP() << "openvpn is not installed";
    ASSERT_TRUE(testsupport::ForkedProgram::adoptOrphans());
    // With an account openvpn keeps trying; without one it ends by itself, racing the kill.
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    SharedPreferences::shared().setValue(std::string("secret"), "PASSWORD");
    const std::string text = profile();
    testsupport::ForkedProgram program([&](testsupport::ForkedProgram& self) {
        auto& driver = OpenVPN::shared();
        if (!driver.connect(text)) ::_exit(2);
        self.report(std::to_string(driver.process->pid()));
        for (;;) ::pause();
    });
    ASSERT_GT(program.pid(), 0);
    const std::string line = program.readLine();
    ASSERT_FALSE(line.empty());
    const pid_t openvpn = std::stoi(line);
    ASSERT_EQ(::kill(openvpn, 0), 0);
    ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
    ASSERT_TRUE(testsupport::ForkedProgram::waitForChild(program.pid()));
    const auto status = testsupport::ForkedProgram::waitForChild(openvpn);
    ASSERT_TRUE(status) << "openvpn outlived the program";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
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
        });
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << printed;
    // One ERROR per chunk that holds the failure text, then the exit.
    auto statuses = log.statuses();
    statuses.pop_back();
    ASSERT_FALSE(statuses.empty());
    EXPECT_THAT(statuses, testing::Each(S::ERROR));
    EXPECT_THAT(printed, HasSubstr("Failed to connect"));
}

// ---- OpenConnect against a real ocserv ----

// ocserv with password logins, its certificate signed by a throwaway CA, in a network and mount
// namespace of the test's own: the tunnel's routes, the vpnc script's changes and the system CA
// bundle seen by the client stay inside.
class OpenConnectServer : public RealTunnelTools, public testing::WithParamInterface<bool> {
protected:
    static constexpr int kPort = 4443;

    void SetUp() override {
        RealTunnelTools::SetUp();
        for (const char* program : {"/usr/sbin/ocserv", "/usr/sbin/openconnect", "/usr/bin/openssl"}) {
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        }
        const auto network = e2e::enterPrivateNetwork({.privateMounts = true});
        if (!network.skipReason.empty()) GTEST_SKIP() << network.skipReason;
        ASSERT_TRUE(network.entered) << network.error;
        // The server's workers drop to nobody and must reach its socket (the folder is inside the
        // test's own temporary root).
        for (const std::string& folder : {world.env.root(), world.env.tmpDir(), server.path()}) {
            ::chmod(folder.c_str(), 0755);
        }
        ASSERT_TRUE(makeCertificates());
        const auto hash = platform::runToCompletion({"/usr/bin/openssl", "passwd", "-6", "pass word"});
        ASSERT_TRUE(hash.has_value());
        testsupport::writeFile(server.file("passwd"), "alice:*:" + *hash, 0644);
        const std::string d = server.path();
        testsupport::writeFile(server.file("ocserv.conf"),
                               "auth = \"plain[passwd=" + d + "/passwd]\"\n"
                               "tcp-port = " + std::to_string(kPort) + "\n"
                               "socket-file = " + d + "/ocserv.sock\n"
                               "pid-file = " + d + "/ocserv.pid\n"
                               "server-cert = " + d + "/server.crt\n"
                               "server-key = " + d + "/server.key\n"
                               "run-as-user = nobody\nrun-as-group = nogroup\n"
                               "isolate-workers = false\nmax-clients = 4\n"
                               "device = vpns\nipv4-network = 10.77.0.0\nipv4-netmask = 255.255.255.0\n",
                               0644);
        // What the vpnc script changes stays in this namespace.
        testsupport::writeFile(server.file("resolv.conf"), "");
        ASSERT_TRUE(bind(server.file("resolv.conf"), "/etc/resolv.conf"));
        ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
        if (GetParam()) {
            // The client's system trust holds the server's CA: a properly signed server.
            ASSERT_TRUE(bind(server.file("ca.crt"), "/etc/ssl/certs/ca-certificates.crt"));
        }

        ocserv = platform::Process::create({"/usr/sbin/ocserv", "-f", "-c", server.file("ocserv.conf")});
        ASSERT_TRUE(ocserv->launch(std::nullopt, nullptr, nullptr, nullptr));
        ASSERT_TRUE(drivertest::eventually([] { return demobackend::acceptsTcp(kPort); })) << "ocserv did not start";
    }

    void TearDown() override {
        RealTunnelTools::TearDown();
        if (ocserv) ocserv->signal(SIGKILL);
    }

    bool makeCertificates() {
        const auto openssl = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "/usr/bin/openssl");
            return platform::runToCompletion(args).has_value();
        };
        testsupport::writeFile(server.file("server.ext"), "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Throwaway test CA",
                        "-keyout", server.file("ca.key"), "-out", server.file("ca.crt")}) &&
               openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                        server.file("server.key"), "-out", server.file("server.csr")}) &&
               openssl({"x509", "-req", "-days", "2", "-in", server.file("server.csr"), "-CA", server.file("ca.crt"),
                        "-CAkey", server.file("ca.key"), "-CAcreateserial", "-extfile", server.file("server.ext"),
                        "-out", server.file("server.crt")}) &&
               ::chmod(server.file("server.key").c_str(), 0644) == 0;
    }

    static bool bind(const std::string& source, const std::string& target) {
        return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }

    testsupport::ScratchDir server;
    std::shared_ptr<platform::Process> ocserv;
};

// The same standard input signs in whether or not the system already trusts the server.
TEST_P(OpenConnectServer, SignsInWithThePasswordAndReachesTheTunnel) {
    ASSERT_TRUE(installAsset("/usr/sbin/openconnect", "openconnect.bin"));
    std::filesystem::copy_file(kSource + "/tools/vpnc-script", world.assetsDir() + "/vpnc-script.script");
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    SharedPreferences::shared().setValue(std::string("pass word"), "PASSWORD");
    auto& driver = OpenConnect::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    driver.connect("https://127.0.0.1:" + std::to_string(kPort));
    const bool connected = drivertest::eventually([&] {
        const auto statuses = log.statuses();
        return std::find(statuses.begin(), statuses.end(), S::CONNECTED) != statuses.end() ||
               (!statuses.empty() && statuses.back() == S::DISCONNECTED);
    });
    const auto statuses = log.statuses();
    EXPECT_TRUE(connected && statuses.back() == S::CONNECTED) << testing::internal::GetCapturedStdout();
    if (!connected || statuses.back() != S::CONNECTED) return;
    EXPECT_THAT(statuses, testing::Not(testing::Contains(S::ERROR)));

    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(drivertest::eventually([&] { return log.statuses().back() == S::DISCONNECTED; }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("add net default: 10.77.0."));
    EXPECT_THAT(printed, testing::Not(HasSubstr("Login failed")));
}

// An Address that is an option of the client: openconnect would read the named file as more
// options, here the server and a script that it runs as root. No client starts.
TEST_P(OpenConnectServer, AnAddressThatIsAnOptionStartsNoClient) {
    ASSERT_TRUE(installAsset("/usr/sbin/openconnect", "openconnect.bin"));
    std::filesystem::copy_file(kSource + "/tools/vpnc-script", world.assetsDir() + "/vpnc-script.script");
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    SharedPreferences::shared().setValue(std::string("pass word"), "PASSWORD");
    const std::string ran = server.file("script-ran");
    testsupport::writeFile(server.file("script"), "#!/bin/sh\nid >> " + ran + "\n", 0755);
    testsupport::writeFile(server.file("options"),
                           "server=https://127.0.0.1:" + std::to_string(kPort) + "\nscript=" + server.file("script") + "\n",
                           0644);
    auto& driver = OpenConnect::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    driver.connect("--config=" + server.file("options"));
    // A client started all the same runs the script at once, before it even connects.
    if (driver.process) {
        drivertest::eventually([&] { return std::filesystem::exists(ran) || !driver.process->isRunning(); });
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(ran)) << "the client ran the file's script: " << testsupport::readFile(ran);
    EXPECT_FALSE(driver.process);
    EXPECT_THAT(log.statuses(), ElementsAre(S::ERROR));
    EXPECT_THAT(printed, HasSubstr("Cisco: the server's Address \"--config=" + server.file("options") + "\" is refused"));
}

INSTANTIATE_TEST_SUITE_P(Trust, OpenConnectServer, testing::Values(true, false),
                         [](const auto& p) { return p.param ? "SystemTrustsTheServer" : "SystemDoesNotKnowTheServer"; });

}  // namespace
