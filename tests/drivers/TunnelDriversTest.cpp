// The four process drivers: argument vectors, standard input, marker scanning, termination and stop,
// with fake tunnel tools that record their calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DriverTestSupport.h"
#include "core/SharedPreferences.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/ServerFields.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "platform/Process.h"

using drivertest::Call;
using drivertest::StatusLog;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StartsWith;
using S = VPNStatus;

namespace {

enum class Kind { OpenConnect, OpenVPN, ShadowsocksR, Shadowsocks };

// Gives each Kind the name used in printed cases and in the LiveProcess test names. The switch has
// no default, so the trailing empty return only covers a value outside the four enumerators.
std::string kindName(Kind kind) {
    switch (kind) {
        case Kind::OpenConnect: return "OpenConnect";
        case Kind::OpenVPN: return "OpenVPN";
        case Kind::ShadowsocksR: return "ShadowsocksR";
        case Kind::Shadowsocks: return "Shadowsocks";
    }
    return "";
}

// googletest finds this PrintTo overload by argument-dependent lookup in the same namespace.
// Failure messages and parameter listings then show the kind's name instead of its raw bytes.
void PrintTo(Kind kind, std::ostream* os) { *os << kindName(kind); }

// Fixture for every test here. The drivers are process-wide singletons reached through shared(),
// so the fixture keeps the list of those it touched and ends their children at teardown; a child
// left running would otherwise reach into the next test.
class TunnelDriverTest : public ::testing::Test {
protected:
    // Registers the fake helper tools and the tool assets before any driver is made. The
    // earlier-build test expects the file a driver starts from its temporary folder to match one
    // of these assets byte for byte.
    void SetUp() override {
        world.addTool("xattr");
        world.addTool("pkill");
        world.addTool("networksetup");
        world.addTunnelAsset("openconnect.bin", "openconnect");
        world.addAsset("vpnc-script.script", "#!/bin/sh\n");
        world.addTunnelAsset("openvpn.bin", "openvpn");
        world.addTunnelAsset("shadow.bin", "shadow");
    }

    void TearDown() override {
        // Nothing outlives the test case.
        for (auto* driver : started) {
            // SIGKILL rather than a polite signal: a fake tool may ignore TERM and INT, as the
            // ignoring-tool test does, and a child must not outlive its test case.
            if (driver->process) driver->process->signal(SIGKILL);
        }
    }

    // The value comes first and the key second. The OpenConnect and OpenVPN tests expect these two
    // values in the --user= option, on standard input and in the creds file.
    void setAccount(const std::string& user, const std::string& password) {
        SharedPreferences::shared().setValue(user, "USERNAME");
        SharedPreferences::shared().setValue(password, "PASSWORD");
    }

    // Getting the singleton also makes it on the first call. The stale-proxy tests rely on this:
    // making the first driver is what switches off a proxy that an earlier run left on.
    TunnelProcessDriver& driver(Kind kind) {
        TunnelProcessDriver* result = nullptr;
        switch (kind) {
            case Kind::OpenConnect: result = &OpenConnect::shared(); break;
            case Kind::OpenVPN: result = &OpenVPN::shared(); break;
            case Kind::ShadowsocksR: result = &ShadowsocksR::shared(); break;
            case Kind::Shadowsocks: result = &Shadowsocks::shared(); break;
        }
        // Registered here so that TearDown kills this driver's child. The same driver may be
        // listed more than once.
        started.push_back(result);
        return *result;
    }

    // Connects the driver with fixed values; the result of its connect or start.
    bool connect(Kind kind) {
        // The OpenConnect branch does not take a result from connect and returns true, so callers
        // that check the result also accept OpenConnect on its own.
        switch (kind) {
            case Kind::OpenConnect:
                OpenConnect::shared().connect("vpn.example.net");
                return true;
            case Kind::OpenVPN: return OpenVPN::shared().connect("client\n");
            case Kind::ShadowsocksR: return ShadowsocksR::shared().connect("h", "1", "k", "m", "ob", "pr");
            case Kind::Shadowsocks: return Shadowsocks::shared().connect("h", "1", "k", "m");
        }
        // Reached only for a value outside the enumerators, since every case above returns.
        return false;
    }

    // The name under which the fake tool records its calls. Both proxy drivers launch the same
    // "shadow" asset, so they share the default branch.
    static std::string toolName(Kind kind) {
        switch (kind) {
            case Kind::OpenConnect: return "openconnect";
            case Kind::OpenVPN: return "openvpn";
            default: return "shadow";
        }
    }

    // Reports may still arrive from process threads after the test case, so the log is shared.
    VPNEventHandler recorder() {
        // Capturing the shared pointer by value, and not this, keeps the log alive for as long as
        // the driver holds the handler. The lambda never touches the fixture itself.
        return [log = logStore](VPNStatus status) { (*log)(status); };
    }

    drivertest::FakeWorld world;
    // Owned jointly with every handler that recorder() hands out.
    std::shared_ptr<StatusLog> logStore = std::make_shared<StatusLog>();
    // Members are initialised in declaration order, so this reference must stay below logStore.
    // Declared above it, it would dereference a still-empty pointer.
    StatusLog& log = *logStore;
    // Raw pointers to the singletons, which are never freed. The list only tells TearDown whose
    // process to kill.
    std::vector<TunnelProcessDriver*> started;
};

// ---- argument vectors and standard input ----

struct OpenConnectCase {
    std::string user;
    std::string password;
    std::string server;
};

// Prints the user and the server and leaves the password out of the printed case.
void PrintTo(const OpenConnectCase& c, std::ostream* os) { *os << "user=" << c.user << " server=" << c.server; }

class OpenConnectArguments : public TunnelDriverTest, public testing::WithParamInterface<OpenConnectCase> {};

TEST_P(OpenConnectArguments, CommandAndStandardInputReachTheTool) {
    const auto& param = GetParam();
    setAccount(param.user, param.password);
    auto& driver = OpenConnect::shared();
    started.push_back(&driver);
    // The driver runs its tool from the fake world's temporary folder. Before any connect,
    // base_command holds only the four fixed elements.
    const std::string tool = world.tmpPath("openconnect");
    ASSERT_THAT(driver.base_command,
                ElementsAre(tool, "--script=" + world.tmpPath("vpnc-script"), "--pfs", "--no-system-trust"));

    driver.connect(param.server);
    // The server comes after "--": the client never reads it as an option.
    const std::vector<std::string> expected{tool, "--script=" + world.tmpPath("vpnc-script"), "--pfs",
                                            "--no-system-trust", "--user=" + param.user, "--", param.server};
    // The whole argument vector, tool path first. Each field is one element, unchanged, so a value
    // with spaces, quotes or a leading dash is never split or re-read.
    EXPECT_EQ(driver.command, expected);
    // The first recorded call is the attribute-clearing xattr on the tool, and the second is the
    // tool's own launch. The launch must come after xattr.
    ASSERT_TRUE(world.waitForCalls([](auto& calls) { return calls.size() >= 2; }));
    const auto calls = world.calls();
    EXPECT_THAT(calls[0], ElementsAre("xattr", "-cvr", tool));
    Call launched{"openconnect"};
    // The fake records its own name where the launch vector has the full tool path, so the
    // expected call takes every element of expected except the first.
    launched.insert(launched.end(), expected.begin() + 1, expected.end());
    EXPECT_EQ(calls[1], launched);
    // The fake reads its standard input before it exits, so stdin is only read once the child has
    // ended, when the recorded input is complete.
    ASSERT_TRUE(drivertest::eventually([&] { return !driver.process->isRunning(); }));
    // Expected input is "yes" and a line feed, then the password and a line feed. For the case
    // with an empty password this is "yes\n\n".
    EXPECT_EQ(world.stdinOf("openconnect"), "yes\n" + param.password + "\n");
}

// The cases cover an ordinary account, an empty user and password, spaces, quotes and shell
// syntax, a user that starts with a dash, and an IPv6 literal with a port. Each must arrive as one
// argument, byte for byte.
INSTANTIATE_TEST_SUITE_P(Values, OpenConnectArguments,
                         testing::Values(OpenConnectCase{"alice", "secret", "vpn.example.net"},
                                         OpenConnectCase{"", "", "10.0.0.1"},
                                         OpenConnectCase{"first last", "pa ss \"$(x)\"", "https://vpn.example.net/group"},
                                         OpenConnectCase{"-x", "", "[2001:db8::1]:443"}));

// A second connect rebuilds the command from base_command instead of appending to the first one.
// That gives 4 fixed elements plus --user, "--" and the server, which is 7, with only the latest
// server.
TEST_F(TunnelDriverTest, OpenConnectConnectingTwiceGivesOneUserAndOneServerElement) {
    setAccount("bob", "pw");
    auto& driver = OpenConnect::shared();
    started.push_back(&driver);
    driver.connect("one");
    driver.connect("two");
    ASSERT_EQ(driver.command.size(), 7u);
    EXPECT_EQ(driver.command[4], "--user=bob");
    EXPECT_EQ(driver.command[5], "--");
    EXPECT_EQ(driver.command[6], "two");
}

TEST_F(TunnelDriverTest, OpenVPNWritesPrivateFilesAndStartsTheClientWithoutInput) {
    setAccount("alice", "p w\"$");
    // The fake openvpn is set to stay, so the disconnect further down meets a live client.
    world.setStays("openvpn");
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    // The profile is read first, so the script level after it is the one that counts.
    const std::vector<std::string> tail{"--config", world.tmpPath("openvpn.conf"), "--script-security", "1",
                                        "--auth-user-pass", world.tmpPath("creds")};
    std::vector<std::string> expected{world.tmpPath("openvpn")};
    expected.insert(expected.end(), tail.begin(), tail.end());
    // The command is already complete before connect, because the OpenVPN vector does not depend
    // on the profile. Connect only writes the two files that the vector names.
    EXPECT_EQ(driver.command, expected);
    ASSERT_TRUE(driver.connect("remote 10.0.0.1\n"));
    ASSERT_TRUE(world.waitForCalls([](auto& calls) { return calls.size() >= 2; }));
    Call launched{"openvpn"};
    launched.insert(launched.end(), tail.begin(), tail.end());
    EXPECT_EQ(world.calls()[1], launched);
    // The creds file holds the user, a line feed and the password with no final line feed. The
    // quote and the dollar sign are written literally.
    EXPECT_EQ(testsupport::readFile(world.tmpPath("creds")), "alice\np w\"$");
    EXPECT_EQ(testsupport::readFile(world.tmpPath("openvpn.conf")), "remote 10.0.0.1\n");
    for (const char* file : {"creds", "openvpn.conf"}) {
        struct stat st {};
        ASSERT_EQ(::stat(world.tmpPath(file).c_str(), &st), 0);
        // Masking with 0777 drops the file-type bits. 0600 means read and write for the owner
        // only, for both the credentials and the profile.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    // OpenVPN takes its account from the creds file, so nothing is written to its standard input.
    EXPECT_EQ(world.stdinOf("openvpn"), "");
    // The credentials go with the stop, not only once the client has ended.
    EXPECT_TRUE(driver.disconnect());
    // Checked right after disconnect returns, so the file must be gone synchronously and not on a
    // later exit thread.
    EXPECT_FALSE(std::filesystem::exists(world.tmpPath("creds")));
    // The single report is the DISCONNECTED that follows the stop.
    ASSERT_TRUE(log.waitForCount(1));
}

TEST_F(TunnelDriverTest, OpenVPNWithoutAccountWritesALineFeedAndAnEmptyProfile) {
    world.setStays("openvpn");
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    // An earlier run left a readable file: it is made private again.
    testsupport::writeFile(world.tmpPath("creds"), "old content that is longer", 0644);
    ASSERT_TRUE(driver.connect(""));
    // With no account, both the user and the password are empty, so only the separating line feed
    // remains.
    EXPECT_EQ(testsupport::readFile(world.tmpPath("creds")), "\n");
    EXPECT_EQ(testsupport::readFile(world.tmpPath("openvpn.conf")), "");
    struct stat st {};
    ASSERT_EQ(::stat(world.tmpPath("creds").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An empty profile is still written and the client still starts.
    EXPECT_TRUE(driver.process);
}

TEST_F(TunnelDriverTest, OpenVPNProfileReachesTheClientFilteredAndEachDroppedLineIsPrinted) {
    world.setStays("openvpn");
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(
        driver.connect("client\nscript-security 2\nup /tmp/x\n<ca>\nPEM\n</ca>\n<connection>\nremote h\n</connection>\n"));
    const std::string printed = testing::internal::GetCapturedStdout();
    // The script-security and up lines are dropped, and the whole connection block goes as well,
    // including its remote line. The ca block is kept with its body.
    EXPECT_EQ(testsupport::readFile(world.tmpPath("openvpn.conf")), "client\n<ca>\nPEM\n</ca>\n");
    EXPECT_EQ(printed,
              "OpenVPN profile: dropped \"script-security 2\"\n"
              "OpenVPN profile: dropped \"up /tmp/x\"\n"
              "OpenVPN profile: dropped \"<connection> block\"\n");
}

// The client ends by itself: its credentials go before DISCONNECTED is reported.
TEST_F(TunnelDriverTest, OpenVPNCredentialsGoWhenTheClientEnds) {
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    const std::string creds = world.tmpPath("creds");
    // Any report made while the creds file still exists is turned into ERROR. A logged
    // DISCONNECTED therefore proves that the file was removed before the report.
    driver.EventHandler = [log = logStore, creds](VPNStatus status) {
        (*log)(std::filesystem::exists(creds) ? VPNStatus::ERROR : status);
    };
    // No setStays here, so the fake client ends on its own without a disconnect.
    ASSERT_TRUE(driver.connect("client\n"));
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    EXPECT_FALSE(std::filesystem::exists(creds));
}

// A reconnect replaces the client: the old client's end must not take the new one's credentials.
TEST_F(TunnelDriverTest, OpenVPNReplacedClientsEndLeavesTheNewCredentials) {
    world.setStays("openvpn");
    setAccount("alice", "second");
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    ASSERT_TRUE(driver.connect("client\n"));
    const auto first = driver.process;
    // The test waits until the first launch is recorded, so the replacement below cannot overtake
    // the first child's start.
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf("openvpn").size() == 1; }));
    ASSERT_TRUE(driver.connect("client\n"));
    ASSERT_TRUE(drivertest::eventually([&] { return !first->isRunning(); }));
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf("openvpn").size() == 2; }));
    // This gives the first client's exit handling time to run. If that handling removed the creds
    // file, the read below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the old client's end handled
    // The content comes from the second connect's write, and the file survived the first client's
    // end.
    EXPECT_EQ(testsupport::readFile(world.tmpPath("creds")), "alice\nsecond");
}

TEST_F(TunnelDriverTest, OpenVPNFileFailureStartsNothingAndReportsNothing) {
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    // A directory in the file's place makes opening it for writing fail.
    std::filesystem::create_directory(world.tmpPath("creds"));  // cannot be opened for writing
    testing::internal::CaptureStdout();
    // A failed file write makes connect answer false, and the printed message names the file.
    EXPECT_FALSE(driver.connect("profile"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, testing::HasSubstr("creds"));
    EXPECT_FALSE(driver.process);
    // The creds file is written first, so the profile is never attempted once the creds file
    // fails.
    EXPECT_FALSE(std::filesystem::exists(world.tmpPath("openvpn.conf")));  // not attempted
    // Not even the xattr call runs: the files are written before anything is launched.
    EXPECT_THAT(world.calls(), IsEmpty());
    EXPECT_THAT(log.statuses(), IsEmpty());
}

TEST_F(TunnelDriverTest, OpenVPNProfileFailureLeavesNoCredentials) {
    auto& driver = OpenVPN::shared();
    started.push_back(&driver);
    setAccount("alice", "secret");
    std::filesystem::create_directory(world.tmpPath("openvpn.conf"));  // cannot be opened for writing
    testing::internal::CaptureStdout();
    // Here the creds file is written and the profile then fails. The test below expects the creds
    // file removed again, so no account is left on disk.
    EXPECT_FALSE(driver.connect("client\n"));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("openvpn.conf"));
    EXPECT_FALSE(driver.process);
    EXPECT_FALSE(std::filesystem::exists(world.tmpPath("creds")));
}

struct ShadowCase {
    Kind kind;
    std::vector<std::string> arguments;  // connect arguments
    std::vector<std::string> tail;       // after the tool path; kProxyTool stands for the proxy tool's option
    std::string input;                   // the tool's standard input
};

// Marker string in the tail vectors. The argument test swaps it for the real --networksetup
// option, whose path depends on the fake world's tools folder and is only known at run time.
constexpr const char* kProxyTool = "(the proxy tool)";

// Prints the kind and the number of arguments, never the password.
void PrintTo(const ShadowCase& c, std::ostream* os) { *os << kindName(c.kind) << " " << c.arguments.size(); }

class ShadowArguments : public TunnelDriverTest, public testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowArguments, ArgumentVectorsKeepTheirOrder) {
    const auto& param = GetParam();
    const auto& a = param.arguments;
    // The local variable is named driver, and its name is already in scope inside its own
    // initialiser. this-> is needed so that the call reaches the fixture's member function.
    auto& driver = this->driver(param.kind);
    if (param.kind == Kind::ShadowsocksR) {
        EXPECT_TRUE(ShadowsocksR::shared().connect(a[0], a[1], a[2], a[3], a[4], a[5]));
    } else {
        EXPECT_TRUE(Shadowsocks::shared().connect(a[0], a[1], a[2], a[3]));
    }
    // The wrapper is told which networksetup puts the proxy back: the one the driver runs.
    auto tail = param.tail;
    // std::replace swaps each element equal to the marker. Every tail holds the marker exactly
    // once, so the call adds a single option.
    std::replace(tail.begin(), tail.end(), std::string(kProxyTool), "--networksetup=" + world.toolsDir() + "/networksetup");
    std::vector<std::string> expected{world.tmpPath("shadow")};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(driver.command, expected);
    ASSERT_TRUE(world.waitForCalls([](auto& calls) { return calls.size() >= 2; }));
    Call launched{"shadow"};
    launched.insert(launched.end(), tail.begin(), tail.end());
    EXPECT_EQ(world.calls()[1], launched);
    // Attributes are cleared on the copied tool before it is launched.
    EXPECT_THAT(world.calls()[0], ElementsAre("xattr", "-cvr", world.tmpPath("shadow")));
    // The password reaches the tool on its standard input, exactly as given.
    EXPECT_EQ(world.stdinOf("shadow"), param.input);
}

// In the first case connect takes obfs fifth and protocol sixth, yet the vector reads -O PROTO -o
// OBFS. The key is given as "-k -", while the password itself, including an empty one or one with
// a line feed and "-k x", goes only to standard input. The IPv6 address and port 65535 pass
// through whole.
INSTANTIATE_TEST_SUITE_P(
    Values, ShadowArguments,
    testing::Values(
        ShadowCase{Kind::ShadowsocksR,
                   {"srv", "8388", "pw", "aes-256-cfb", "OBFS", "PROTO"},
                   {"-s", "srv", "-p", "8388", "-b", "127.0.0.1", "-l", "51080", "-k", "-", "-m", "aes-256-cfb",
                    "--dns=8.8.4.4:53", kProxyTool, "-O", "PROTO", "-o", "OBFS", "-t", "ssr"},
                   "pw"},
        ShadowCase{Kind::ShadowsocksR,
                   {"2001:db8::1", "1", "", "rc4-md5", "plain", "origin"},
                   {"-s", "2001:db8::1", "-p", "1", "-b", "127.0.0.1", "-l", "51080", "-k", "-", "-m", "rc4-md5",
                    "--dns=8.8.4.4:53", kProxyTool, "-O", "origin", "-o", "plain", "-t", "ssr"},
                   ""},
        ShadowCase{Kind::Shadowsocks,
                   {"my-host.example.", "65535", "p w\n-k x", "chacha20-ietf-poly1305"},
                   {"-s", "my-host.example.", "-p", "65535", "-b", "127.0.0.1", "-l", "51080", "-k", "-", "-m",
                    "chacha20-ietf-poly1305", "--dns=8.8.4.4:53", kProxyTool, "-t", "ss"},
                   "p w\n-k x"}));

// A server field without its form starts nothing, not even the attribute command: the driver
// reports the failure its tool's own failure would, and one line names the field and its value.
struct RefusedCase {
    Kind kind;
    std::vector<std::string> arguments;  // connect arguments
    std::string field;                   // the one refused
    VPNStatus status;
};

// Prints the kind, the refused field and each argument through the drivers' own shownValue.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << kindName(c.kind) << " " << c.field;
    for (const auto& argument : c.arguments) *os << " " << drivers::shownValue(argument);
}

class RefusedServerFields : public TunnelDriverTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedServerFields, StartNothingAndReportTheFailure) {
    const auto& param = GetParam();
    const auto& a = param.arguments;
    auto& driver = this->driver(param.kind);
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    // Preset to false so the OpenConnect case, whose connect result is not taken, passes the check
    // below.
    bool result = false;
    switch (param.kind) {
        case Kind::OpenConnect:
            OpenConnect::shared().connect(a[0]);
            break;
        case Kind::ShadowsocksR: result = ShadowsocksR::shared().connect(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case Kind::Shadowsocks: result = Shadowsocks::shared().connect(a[0], a[1], a[2], a[3]); break;
        // FAIL() returns from the test body at once: no OpenVPN case is listed.
        case Kind::OpenVPN: FAIL() << "the profile is not a server field";
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result);
    EXPECT_FALSE(driver.process);
    // The command is not even built when a field is refused.
    EXPECT_TRUE(driver.command.empty());
    // Exactly one report. The table expects ERROR for OpenConnect and DISCONNECTED for the proxy
    // drivers.
    EXPECT_THAT(log.statuses(), ElementsAre(param.status));
    EXPECT_THAT(world.calls(), IsEmpty());  // the attribute command runs, to its end, before any start
    // A single printed line, counted by line feeds. It holds the field's name after "the server's
    // ".
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_THAT(printed, testing::HasSubstr("the server's " + param.field + " ")) << printed;
}

// Refused inputs include a leading dash, an embedded space or line feed, a plain http scheme and
// an empty address. Ports 0 and 65536 lie outside the 1 to 65535 accepted in the argument tests.
// An encryption that looks like an option or holds a space is refused, as are an obfs that looks
// like an option and an empty protocol.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedServerFields,
    testing::Values(
        RefusedCase{Kind::OpenConnect, {"--config=/etc/passwd"}, "Address", S::ERROR},
        RefusedCase{Kind::OpenConnect, {"-x"}, "Address", S::ERROR},
        RefusedCase{Kind::OpenConnect, {"vpn.example.net --config=/x"}, "Address", S::ERROR},
        RefusedCase{Kind::OpenConnect, {"https://vpn.example.net/\n--config=/x"}, "Address", S::ERROR},
        RefusedCase{Kind::OpenConnect, {"http://vpn.example.net/"}, "Address", S::ERROR},
        RefusedCase{Kind::OpenConnect, {""}, "Address", S::ERROR},
        RefusedCase{Kind::Shadowsocks, {"-x", "8388", "pw", "aes-256-gcm"}, "Address", S::DISCONNECTED},
        RefusedCase{Kind::Shadowsocks, {"https://h.example/", "8388", "pw", "aes-256-gcm"}, "Address",
                    S::DISCONNECTED},
        RefusedCase{Kind::Shadowsocks, {"h.example", "0", "pw", "aes-256-gcm"}, "Port", S::DISCONNECTED},
        RefusedCase{Kind::Shadowsocks, {"h.example", "65536", "pw", "aes-256-gcm"}, "Port", S::DISCONNECTED},
        RefusedCase{Kind::Shadowsocks, {"h.example", "8388", "pw", "--help"}, "Encryption", S::DISCONNECTED},
        RefusedCase{Kind::ShadowsocksR, {"h.example", "8388 -v", "pw", "aes-256-gcm", "plain", "origin"}, "Port",
                    S::DISCONNECTED},
        RefusedCase{Kind::ShadowsocksR, {"h.example", "8388", "pw", "aes 256", "plain", "origin"}, "Encryption",
                    S::DISCONNECTED},
        RefusedCase{Kind::ShadowsocksR, {"h.example", "8388", "pw", "aes-256-gcm", "--dns=x", "origin"}, "Obfs",
                    S::DISCONNECTED},
        RefusedCase{Kind::ShadowsocksR, {"h.example", "8388", "pw", "aes-256-gcm", "plain", ""}, "Protocol",
                    S::DISCONNECTED}));

// ---- output scanning ----

struct ScanCase {
    Kind kind;
    std::vector<std::string> chunks;
    std::vector<VPNStatus> expected;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << kindName(c.kind) << " chunks=" << c.chunks.size(); }

class MarkerScanning : public TunnelDriverTest, public testing::WithParamInterface<ScanCase> {};

TEST_P(MarkerScanning, FirstMarkerOfTheWholeChunkDecidesAndEveryTextChunkIsPrinted) {
    const auto& param = GetParam();
    auto& driver = this->driver(param.kind);
    driver.EventHandler = recorder();
    testing::internal::CaptureStdout();
    // Chunks are fed straight to the output handler with no process, so each call is one chunk
    // exactly as a process read would deliver it.
    for (const auto& chunk : param.chunks) driver.handleOutputData(chunk);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.statuses(), param.expected);
    std::string expectedPrint;
    // The table's broken chunks hold 0xFF or end inside a two-byte character.
    for (const auto& chunk : param.chunks) {
        // A chunk is expected in the output, plus one line feed, unless it holds 0xFF or its first
        // 0xC3 byte is its last byte. For example, "username \xc3" is skipped, while "username
        // caf\xc3\xa9" has 0xC3 before its final byte and is printed.
        if (chunk.find('\xff') == std::string::npos && chunk.find("\xc3") != chunk.size() - 1) {
            expectedPrint += chunk + "\n";
        }
    }
    EXPECT_EQ(printed, expectedPrint);
}

// At most one report per chunk. A chunk that holds several markers gets the one status the table
// names. Matching is case-sensitive ("Username:" and the lower-case cleanup line give nothing),
// and a marker split over two chunks is never joined. Chunks that are not valid UTF-8 are neither
// reported nor printed. Repeated markers report again, as the two Shadowsocks chunks show.
INSTANTIATE_TEST_SUITE_P(
    Values, MarkerScanning,
    testing::Values(
        ScanCase{Kind::OpenConnect, {"Please enter your username and add net default"}, {S::CONNECTED}},
        ScanCase{Kind::OpenConnect, {"username: Failed to connect"}, {S::CONNECTING}},
        ScanCase{Kind::OpenConnect, {"Username:"}, {}},
        ScanCase{Kind::OpenConnect, {"got E=900 back"}, {S::ERROR}},
        ScanCase{Kind::OpenConnect, {"Failed to connect to host\n"}, {S::ERROR}},
        ScanCase{Kind::OpenConnect, {"add net de", "fault"}, {}},
        ScanCase{Kind::OpenConnect, {"plain line", "username", "add net default"}, {S::CONNECTING, S::CONNECTED}},
        ScanCase{Kind::OpenConnect, {"username \xff\xfe"}, {}},
        ScanCase{Kind::OpenConnect, {"username \xc3"}, {}},
        ScanCase{Kind::OpenConnect, {"username caf\xc3\xa9"}, {S::CONNECTING}},
        ScanCase{Kind::OpenVPN, {"Peer Connection Initiated ... Initialization Sequence Completed"}, {S::CONNECTED}},
        ScanCase{Kind::OpenVPN, {"Initialization Sequence Completed\nExiting due to fatal error"}, {S::CONNECTED}},
        ScanCase{Kind::OpenVPN, {"Peer Connection Initiated with [AF_INET]10.0.0.1"}, {S::CONNECTING}},
        ScanCase{Kind::OpenVPN, {"Auth username is empty"}, {S::ERROR}},
        ScanCase{Kind::OpenVPN, {"SIGTERM, Exiting due to fatal error"}, {S::ERROR}},
        ScanCase{Kind::OpenVPN, {"Initialization Sequence ", "Completed"}, {}},
        ScanCase{Kind::Shadowsocks, {"starting dns cache cleanup"}, {}},
        ScanCase{Kind::Shadowsocks, {"x Starting DNS Cache CleanUp y", "Starting DNS Cache CleanUp"},
                 {S::CONNECTED, S::CONNECTED}},
        ScanCase{Kind::ShadowsocksR, {"Starting DNS Cache CleanUp"}, {S::CONNECTED}},
        ScanCase{Kind::ShadowsocksR, {"Starting DNS \xff Cache CleanUp"}, {}}));

TEST_F(TunnelDriverTest, ChunksArePrintedWithoutAnEventHandler) {
    auto& driver = OpenConnect::shared();
    testing::internal::CaptureStdout();
    // The printer appends its own line feed even when the chunk already ends in one, hence the
    // double line feed. An empty handler must not stop the print.
    driver.handleOutputData("add net default\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "add net default\n\n");
}

TEST_F(TunnelDriverTest, ProxyMarkerSetsBothServicesAfterTheReportAndBeforeThePrint) {
    auto& driver = ShadowsocksR::shared();
    std::vector<std::string> order;
    // The handler stores how many calls the world had recorded when the report arrived. "report:0"
    // therefore means that no networksetup call ran before the report.
    driver.EventHandler = [&](VPNStatus) { order.push_back("report:" + std::to_string(world.calls().size())); };
    testing::internal::CaptureStdout();
    driver.handleOutputData("Starting DNS Cache CleanUp");
    const std::string printed = testing::internal::GetCapturedStdout();
    // Exactly one report, made before either service was switched on.
    EXPECT_THAT(order, ElementsAre("report:0"));
    EXPECT_THAT(world.calls(), ElementsAre(ElementsAre("networksetup", "-setsocksfirewallproxy", "Ethernet",
                                                       "127.0.0.1", "51080"),
                                           ElementsAre("networksetup", "-setsocksfirewallproxy", "Wi-Fi",
                                                       "127.0.0.1", "51080")));
    EXPECT_EQ(printed, "Starting DNS Cache CleanUp\n");
}

TEST_F(TunnelDriverTest, ProxyMarkerWithoutEventHandlerStillSetsTheProxy) {
    testing::internal::CaptureStdout();
    Shadowsocks::shared().handleOutputData("Starting DNS Cache CleanUp");
    // The captured output is discarded; it is read only to end the capture.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(world.callsOf("networksetup").size(), 2u);
}

// ---- live processes: markers, termination, reconnect, stop ----

class LiveProcess : public TunnelDriverTest, public testing::WithParamInterface<Kind> {};

TEST_P(LiveProcess, ToolOutputReportsAndItsExitReportsDisconnected) {
    const Kind kind = GetParam();
    // For each kind, a marker that the scanning table maps to CONNECTED.
    const std::string marker = kind == Kind::OpenConnect ? "add net default"
                               : kind == Kind::OpenVPN   ? "Initialization Sequence Completed"
                                                         : "Starting DNS Cache CleanUp";
    // Without setStays the fake prints the marker and then ends, which gives one report for the
    // output and one for the exit.
    world.setToolOutput(toolName(kind), marker + "\n");
    auto& driver = this->driver(kind);
    driver.EventHandler = recorder();
    EXPECT_TRUE(connect(kind));
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTED, S::DISCONNECTED));
    // Only the two proxy drivers touch networksetup.
    const bool proxy = kind == Kind::ShadowsocksR || kind == Kind::Shadowsocks;
    // The tool's own exit leaves the system proxy as the marker set it.
    EXPECT_EQ(world.callsOf("networksetup").size(), proxy ? 2u : 0u);
    // The handle stays after the exit: a stop answers true and has no effect.
    ASSERT_TRUE(driver.process);
    EXPECT_TRUE(driver.disconnect());
    EXPECT_TRUE(driver.disconnect());
    if (proxy) {
        const auto calls = world.callsOf("networksetup");
        // Two calls switch the proxy on at the marker, and each of the two disconnects adds an off
        // for both services: 2 + 2 × 2 = 6.
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_THAT(calls[2], ElementsAre("networksetup", "-setsocksfirewallproxystate", "Ethernet", "off"));
        EXPECT_THAT(calls[3], ElementsAre("networksetup", "-setsocksfirewallproxystate", "Wi-Fi", "off"));
    }
}

TEST_P(LiveProcess, ReconnectTerminatesTheEarlierChild) {
    const Kind kind = GetParam();
    world.setStays(toolName(kind));
    auto& driver = this->driver(kind);
    driver.EventHandler = recorder();
    // OpenConnect's connect result is not taken by the fixture, so it is accepted on its own.
    ASSERT_TRUE(connect(kind) || kind == Kind::OpenConnect);
    const auto first = driver.process;
    // The first child has launched before it is replaced.
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf(toolName(kind)).size() == 1; }));
    connect(kind);
    ASSERT_NE(driver.process, first);
    ASSERT_TRUE(drivertest::eventually([&] { return !first->isRunning(); }));
    // Exactly one signal is recorded, a TERM to the replaced child, even for OpenConnect, whose
    // stop sends INT instead.
    EXPECT_EQ(world.signals(), "TERM " + std::to_string(first->pid()) + "\n");
    EXPECT_TRUE(driver.process->isRunning());
    // The replaced child's end is not reported; the current child's is.
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf(toolName(kind)).size() == 2; }));
    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log.waitForCount(1));
    ASSERT_TRUE(drivertest::eventually([&] { return !driver.process->isRunning(); }));
    // The replaced child's end was never reported: only the stop of the current child reached the
    // log.
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
}

// A tool fails, the user connects again at once, and only then does the failed child end: its
// end must not be reported, or the window controller would stop the new tunnel.
TEST_P(LiveProcess, StaleReportsOfAReplacedChildAreDropped) {
    const Kind kind = GetParam();
    // Markers chosen so that the failing child reports first. OpenConnect and OpenVPN report ERROR
    // per the scanning table, and the proxy drivers report CONNECTED.
    const std::string marker = kind == Kind::OpenConnect ? "E=900"
                               : kind == Kind::OpenVPN   ? "Exiting due to fatal error"
                                                         : "Starting DNS Cache CleanUp";
    const S first = kind == Kind::OpenConnect || kind == Kind::OpenVPN ? S::ERROR : S::CONNECTED;
    world.setStays(toolName(kind));
    world.setToolOutput(toolName(kind), marker + "\n");
    auto& driver = this->driver(kind);
    driver.EventHandler = recorder();
    connect(kind);
    ASSERT_TRUE(log.waitForCount(1));
    // The tool records its call after its output: replaced before that, it would never count.
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf(toolName(kind)).size() == 1; }));
    const auto failed = driver.process;
    // The new child prints nothing.
    world.setToolOutput(toolName(kind), "");
    connect(kind);
    ASSERT_NE(driver.process, failed);
    ASSERT_TRUE(drivertest::eventually([&] { return !failed->isRunning(); }));
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf(toolName(kind)).size() == 2; }));
    EXPECT_TRUE(driver.process->isRunning());
    // Now stop the new child: its end is the only further report.
    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log.waitForCount(2));
    ASSERT_TRUE(drivertest::eventually([&] { return !driver.process->isRunning(); }));
    // Two entries in all: the failed child's own marker and the new child's DISCONNECTED. Nothing
    // appears for the failed child's end.
    EXPECT_THAT(log.statuses(), ElementsAre(first, S::DISCONNECTED));
}

TEST_P(LiveProcess, StopEndsTheRunningChildAndTerminationReportsDisconnected) {
    const Kind kind = GetParam();
    world.setStays(toolName(kind));
    auto& driver = this->driver(kind);
    driver.EventHandler = recorder();
    connect(kind);
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf(toolName(kind)).size() == 1; }));
    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    // OpenConnect leaves on SIGINT, sent to its own child only; the others get SIGTERM.
    const std::string signal = kind == Kind::OpenConnect ? "INT " : "TERM ";
    // Exactly one signal line, to the current child's pid.
    EXPECT_EQ(world.signals(), signal + std::to_string(driver.process->pid()) + "\n");
    EXPECT_THAT(world.callsOf("pkill"), IsEmpty());
    EXPECT_TRUE(driver.disconnect());  // repeated: harmless
}

// A tool that ignores the driver's stop signal still ends: SIGKILL follows after the grace.
TEST_P(LiveProcess, StopEndsAToolThatIgnoresItsStopSignal) {
    const Kind kind = GetParam();
    const std::string asset = kind == Kind::OpenConnect ? "openconnect.bin"
                              : kind == Kind::OpenVPN   ? "openvpn.bin"
                                                        : "shadow.bin";
    // The script ignores TERM and INT, drains its input, records the call and then execs sleep.
    // Signals that are ignored stay ignored across exec, so only SIGKILL ends it.
    world.addAsset(asset, "#!/bin/bash\ntrap '' TERM INT\ncat > /dev/null\n" + drivertest::recordCallSnippet() +
                              "exec sleep 300 < /dev/null\n");
    auto& driver = this->driver(kind);
    driver.EventHandler = recorder();
    connect(kind);
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf(toolName(kind)).size() == 1; }));
    EXPECT_TRUE(driver.disconnect());
    // The generous wait covers the driver's grace period before the SIGKILL.
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    // Checked after the report, so the child is expected to have ended by the time DISCONNECTED
    // arrives.
    EXPECT_FALSE(driver.process->isRunning());
}

// An earlier build's tools, still in the private temporary folder (the user's own, in the mode an
// install gives), are replaced when the driver is first made: the tool that starts is this build's.
TEST_P(LiveProcess, AnEarlierBuildsToolLeftInTheTemporaryFolderIsReplacedBeforeItRuns) {
    const Kind kind = GetParam();
    // If the old script ever runs, it leaves a line in this log.
    const std::string stale = "#!/bin/bash\necho ran >> \"$FAKE_LOG_DIR/earlier-build.log\"\n";
    std::vector<std::string> files = {toolName(kind)};
    if (kind == Kind::OpenConnect) files.push_back("vpnc-script");
    // Written executable, in the folder the driver uses, before the driver is made.
    for (const auto& file : files) testsupport::writeFile(world.tmpPath(file), stale, 0755);
    auto& driver = this->driver(kind);
    driver.EventHandler = recorder();
    connect(kind);
    const std::string earlierRan = world.logDir() + "/earlier-build.log";
    // The test waits for whichever happens first: the old tool running, or the new tool recording
    // its launch.
    ASSERT_TRUE(drivertest::eventually(
        [&] { return std::filesystem::exists(earlierRan) || world.callsOf(toolName(kind)).size() == 1; }));
    EXPECT_FALSE(std::filesystem::exists(earlierRan)) << "the earlier build's tool ran";
    EXPECT_EQ(world.callsOf(toolName(kind)).size(), 1u);
    const std::string asset = kind == Kind::OpenConnect ? "openconnect.bin"
                              : kind == Kind::OpenVPN   ? "openvpn.bin"
                                                        : "shadow.bin";
    // The temporary copy now holds exactly the current asset.
    EXPECT_EQ(testsupport::readFile(world.tmpPath(toolName(kind))), testsupport::readFile(world.assetsDir() + "/" + asset));
    if (kind == Kind::OpenConnect) {
        EXPECT_EQ(testsupport::readFile(world.tmpPath("vpnc-script")), "#!/bin/sh\n");
    }
}

// The name generator turns each kind into its name, giving test names such as
// LiveProcess.ReconnectTerminatesTheEarlierChild/OpenConnect.
INSTANTIATE_TEST_SUITE_P(Drivers, LiveProcess,
                         testing::Values(Kind::OpenConnect, Kind::OpenVPN, Kind::ShadowsocksR, Kind::Shadowsocks),
                         [](const auto& p) { return kindName(p.param); });

TEST_F(TunnelDriverTest, DisconnectBeforeAnyConnect) {
    for (Kind kind : {Kind::OpenConnect, Kind::OpenVPN}) {
        // With no process to stop, these two drivers answer false and run nothing.
        EXPECT_FALSE(driver(kind).disconnect()) << kindName(kind);
    }
    EXPECT_THAT(world.calls(), IsEmpty());
    // The proxy drivers switch the proxy off on every stop, with or without a process.
    for (Kind kind : {Kind::ShadowsocksR, Kind::Shadowsocks}) {
        EXPECT_FALSE(driver(kind).disconnect()) << kindName(kind);
        EXPECT_FALSE(driver(kind).disconnect()) << kindName(kind);
    }
    const std::vector<Call> off{{"networksetup", "-setsocksfirewallproxystate", "Ethernet", "off"},
                                {"networksetup", "-setsocksfirewallproxystate", "Wi-Fi", "off"}};
    std::vector<Call> expected;
    // Two proxy drivers, two stops each and two services per stop: the pair of off calls is
    // expected 4 times, 8 calls in all, while each stop still answers false.
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), off.begin(), off.end());
    EXPECT_EQ(world.calls(), expected);
}

TEST_F(TunnelDriverTest, ProxyStopSwitchesTheProxyOffBeforeTerminating) {
    world.setStays("shadow");
    auto& driver = Shadowsocks::shared();
    driver.EventHandler = recorder();
    started.push_back(&driver);
    ASSERT_TRUE(driver.connect("h", "1", "k", "m"));
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return world.callsOf("shadow").size() == 1; }));
    EXPECT_TRUE(driver.disconnect());
    ASSERT_TRUE(log.waitForCount(1));
    const auto calls = world.calls();
    // The calls are xattr, the shadow launch and then the two offs. The fake prints no marker, so
    // no on call is made.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_THAT(calls[2], ElementsAre("networksetup", "-setsocksfirewallproxystate", "Ethernet", "off"));
    EXPECT_THAT(calls[3], ElementsAre("networksetup", "-setsocksfirewallproxystate", "Wi-Fi", "off"));
}

TEST_F(TunnelDriverTest, MissingToolFailsToStartWithoutAReport) {
    std::filesystem::remove(world.assetsDir() + "/shadow.bin");
    auto& driver = ShadowsocksR::shared();
    driver.EventHandler = recorder();
    // The asset is gone, so the start fails and connect answers false.
    EXPECT_FALSE(driver.connect("h", "1", "k", "m", "o", "p"));
    ASSERT_TRUE(driver.process);  // kept, although it never launched
    EXPECT_FALSE(driver.process->isRunning());
    // A stop with a handle answers true even though the child never ran.
    EXPECT_TRUE(driver.disconnect());
    // Leaves time for any late report before the log is checked empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_THAT(log.statuses(), IsEmpty());
}

// ---- the system proxy: one order with the stop, and what a killed run left ----

// The services whose proxy the recorded networksetup calls leave switched on.
std::vector<std::string> proxyLeftOn(const std::vector<Call>& calls) {
    std::map<std::string, bool> on;
    for (const auto& call : calls) {
        // The last networksetup call per service decides. -setsocksfirewallproxy marks the service
        // on, and any other verb, such as the proxystate off, marks it off. For example, an on
        // call for Ethernet followed by an off call leaves Ethernet off. Calls with fewer than
        // three elements are skipped.
        if (call.size() >= 3 && call[0] == "networksetup") on[call[2]] = call[1] == "-setsocksfirewallproxy";
    }
    std::vector<std::string> result;
    // std::map keeps the services sorted, so the result comes out in name order.
    for (const auto& [service, enabled] : on) {
        if (enabled) result.push_back(service);
    }
    return result;
}

// The user's stop lands between the marker's report and the switching on that follows it.
TEST_F(TunnelDriverTest, AStopAfterTheMarkersReportWinsOverItsProxyOn) {
    world.setStays("shadow");
    world.setToolOutput("shadow", "Starting DNS Cache CleanUp\n");
    auto& driver = Shadowsocks::shared();
    started.push_back(&driver);
    std::mutex mutex;
    std::condition_variable changed;
    bool reported = false;
    bool stopped = false;
    // After a CONNECTED report the handler holds the output thread until the test sets stopped.
    // The stop thus lands between the report and the proxy-on call that would follow it.
    driver.EventHandler = [&, log = logStore](VPNStatus status) {
        (*log)(status);
        if (status != S::CONNECTED) return;
        std::unique_lock lock(mutex);
        reported = true;
        changed.notify_all();
        // The bounded wait keeps a failing run from hanging this thread for good.
        changed.wait_for(lock, drivertest::kGenerousWait, [&] { return stopped; });
    };
    ASSERT_TRUE(driver.connect("h", "1", "k", "m"));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, drivertest::kGenerousWait, [&] { return reported; }));
    }
    // Called while the handler is still held, so the stop comes before any on call.
    EXPECT_TRUE(driver.disconnect());
    {
        std::lock_guard lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    ASSERT_TRUE(log.waitForCount(2));  // the tool's end comes after every handler of its output
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTED, S::DISCONNECTED));
    // No service is left on.
    EXPECT_THAT(proxyLeftOn(world.calls()), IsEmpty());
    // Only the stop's two off calls appear. The on call that would follow the report never ran
    // once a stop had come.
    EXPECT_THAT(world.callsOf("networksetup"),
                ElementsAre(ElementsAre("networksetup", "-setsocksfirewallproxystate", "Ethernet", "off"),
                            ElementsAre("networksetup", "-setsocksfirewallproxystate", "Wi-Fi", "off")));
    // The old handler refers to this test's mutex and flags, which die when it returns. The
    // singleton driver outlives the test, so the handler is replaced.
    driver.EventHandler = recorder();
}

// The user's stop lands while the proxy is being switched on: it waits, then switches it off.
TEST_F(TunnelDriverTest, AStopWhileTheProxyIsSwitchedOnSwitchesItOffAfterwards) {
    // Switching on holds until the gate opens.
    world.addTool("networksetup", "[ \"$1\" = -setsocksfirewallproxy ] || exit 0\n"
                                  "for i in $(seq 600); do [ -f \"$FAKE_LOG_DIR/gate\" ] && exit 0; sleep 0.1; done\n");
    // The gated networksetup blocks only the -setsocksfirewallproxy verb and polls for the gate
    // file up to 600 times at 0.1 s, which is at most about 60 s.
    world.setStays("shadow");
    world.setToolOutput("shadow", "Starting DNS Cache CleanUp\n");
    auto& driver = Shadowsocks::shared();
    started.push_back(&driver);
    driver.EventHandler = recorder();
    ASSERT_TRUE(driver.connect("h", "1", "k", "m"));
    // The switching-on has begun and is held at the gate.
    ASSERT_TRUE(world.waitForCalls([&](auto&) { return !world.callsOf("networksetup").empty(); }));
    // The stop runs on its own thread, so this thread can open the gate while the stop is pending.
    auto stop = std::async(std::launch::async, [&] { return driver.disconnect(); });
    // Unordered, the stop's "off" would run now, before the "on" ends.
    drivertest::eventually([&] { return world.callsOf("networksetup").size() > 1; }, std::chrono::seconds(2));
    // Opening the gate lets the held on call end, and then the stop's off calls may run.
    testsupport::writeFile(world.logDir() + "/gate", "");
    EXPECT_TRUE(stop.get());
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_THAT(proxyLeftOn(world.calls()), IsEmpty());
    // Two on calls and then two off calls, so both services end up off.
    EXPECT_EQ(world.callsOf("networksetup").size(), 4u);
}

// What networksetup recorded when the program last ran, and which services the first driver made
// switches off.
struct StaleProxyCase {
    std::string name;
    std::optional<std::string> state;  // the state file, if any
    std::vector<std::string> off;
};

void PrintTo(const StaleProxyCase& c, std::ostream* os) { *os << c.name; }

class StaleProxy : public TunnelDriverTest, public testing::WithParamInterface<StaleProxyCase> {};

TEST_P(StaleProxy, TheFirstDriverMadeSwitchesOffWhatAKilledRunLeftOn) {
    // The state folder sits under the fake environment's root and is pointed to through
    // XDG_STATE_HOME.
    const std::string stateHome = world.env.root() + "/state";
    testsupport::setEnv("XDG_STATE_HOME", stateHome);
    if (GetParam().state) {
        // The drivers are expected to read the state file at this path.
        std::filesystem::create_directories(stateHome + "/zephyrmont");
        testsupport::writeFile(stateHome + "/zephyrmont/socks-proxy.json", *GetParam().state);
    }
    testing::internal::CaptureStdout();
    // Making the first proxy driver is what triggers the switching off.
    driver(Kind::ShadowsocksR);
    driver(Kind::Shadowsocks);  // made second: nothing more
    testing::internal::GetCapturedStdout();
    std::vector<Call> expected;
    for (const auto& service : GetParam().off) {
        expected.push_back({"networksetup", "-setsocksfirewallproxystate", service, "off"});
    }
    // Only off calls appear, one per service listed in off, in that order.
    EXPECT_EQ(world.callsOf("networksetup"), expected);
}

// Only a service recorded as enabled on the port the proxy tools listen on, 51080 in the vectors
// above, is switched off. Another port, a truncated file or no file at all gives no call.
INSTANTIATE_TEST_SUITE_P(
    States, StaleProxy,
    testing::Values(
        StaleProxyCase{"BothOn",
                       R"({"services": {"Ethernet": {"enabled": true, "host": "127.0.0.1", "port": 51080},
                                        "Wi-Fi": {"enabled": true, "host": "127.0.0.1", "port": 51080}},
                           "saved_desktop": {}})",
                       {"Ethernet", "Wi-Fi"}},
        StaleProxyCase{"OneOn",
                       R"({"services": {"Ethernet": {"enabled": false, "host": "127.0.0.1", "port": 51080},
                                        "Wi-Fi": {"enabled": true, "host": "127.0.0.1", "port": 51080}}})",
                       {"Wi-Fi"}},
        StaleProxyCase{"AllOff",
                       R"({"services": {"Ethernet": {"enabled": false, "host": "127.0.0.1", "port": 51080}}})", {}},
        StaleProxyCase{"NotOurPort",
                       R"({"services": {"Ethernet": {"enabled": true, "host": "127.0.0.1", "port": 3128}}})", {}},
        StaleProxyCase{"Unreadable", std::string("{\"services\": "), {}},
        StaleProxyCase{"NoFile", std::nullopt, {}}),
    [](const auto& p) { return p.param.name; });

// The real networksetup: the proxy a killed run left on is off once the drivers are made.
TEST_F(TunnelDriverTest, StaleProxyIsOffAfterStartUpWithTheRealTool) {
    // The repository's own networksetup is used here, not the fake.
    const std::string networksetup = std::string(ZEPHYRMONT_SOURCE_DIR) + "/tools/networksetup";
    // The fake is removed from the tools folder, so the drivers are expected to reach the real
    // tool.
    std::filesystem::remove(world.toolsDir() + "/networksetup");
    testsupport::setEnv("ZEPHYRMONT_STANDINS_DIR", std::string(ZEPHYRMONT_SOURCE_DIR) + "/tools");
    testsupport::setEnv("XDG_STATE_HOME", world.env.root() + "/state");
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GSETTINGS_BACKEND", "SUDO_UID"}) ::unsetenv(name);
    const auto enabled = [&](const char* service) {
        // runToCompletion yields an optional output, and value_or("") turns a failed run into "not
        // enabled". The service counts as on only when the output starts with "Enabled: Yes".
        return platform::runToCompletion({networksetup, "-getsocksfirewallproxy", service})
                   .value_or("")
                   .find("Enabled: Yes") == 0;
    };
    for (const char* service : {"Ethernet", "Wi-Fi"}) {
        // Both services are first switched on through the real tool, as a killed run would leave
        // them.
        ASSERT_TRUE(platform::runToCompletion({networksetup, "-setsocksfirewallproxy", service, "127.0.0.1", "51080"}));
        ASSERT_TRUE(enabled(service));
    }
    testing::internal::CaptureStdout();
    driver(Kind::Shadowsocks);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(enabled("Ethernet"));
    EXPECT_FALSE(enabled("Wi-Fi"));
    // The printed message names each service whose proxy is switched off; Ethernet is checked
    // here.
    EXPECT_THAT(printed, testing::HasSubstr("switching off the SOCKS proxy of Ethernet"));
}

}  // namespace
