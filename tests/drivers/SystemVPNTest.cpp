// SystemVPN with fake service tool, networksetup and scutil, and a sleeper that does not wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "DriverTestSupport.h"
#include "PrivateNetwork.h"
#include "core/SharedPreferences.h"
#include "drivers/SystemVPN.h"
#include "platform/Json.h"

using drivertest::Call;
using drivertest::StatusLog;
using testing::ElementsAre;
using S = VPNStatus;
using std::chrono::milliseconds;

namespace {

// Sleeps that return at once, recorded. While held, only the first `allowed` sleeps pass; the
// rest wait for the release.
struct Sleeps {
    // Guards every field below, and is the mutex the condition variable waits on.
    std::mutex mutex;
    std::condition_variable changed;
    // Lengths in milliseconds, in the order the sleeps passed; a sleep still held is not yet here.
    std::vector<long long> durations;
    // Unset means no limit. Set to n, a sleep passes only while fewer than n have passed in all,
    // counting those before the hold: hold(3) lets three through and stops the fourth.
    std::optional<std::size_t> allowed;
    // Workers now inside sleep, whether held or only passing through; waitUntilHeld watches this.
    std::size_t waiting = 0;

    // Counts itself as waiting and notifies before blocking, so waitUntilHeld wakes even when this
    // sleep will be held. The length is recorded only after the wait, so durations.size() counts
    // passed sleeps and is what the predicate compares against the allowance.
    void sleep(milliseconds duration) {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return !allowed || durations.size() < *allowed; });
        --waiting;
        durations.push_back(duration.count());
        changed.notify_all();
    }
    // Sends no notification, so it is set before the connect whose sleeps it should stop. hold(0)
    // stops every sleep.
    void hold(std::size_t passing = 0) {
        std::lock_guard lock(mutex);
        allowed = passing;
    }
    // Lifting the limit and waking all waiters lets every held worker pass, each recording its
    // length in turn.
    void release() {
        std::lock_guard lock(mutex);
        allowed.reset();
        changed.notify_all();
    }
    // Waits until a worker is held at a sleep.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex);
        // False when no worker reached a sleep within the generous wait, so a test asserts on it
        // instead of hanging.
        return changed.wait_for(lock, drivertest::kGenerousWait, [&] { return waiting > 0; });
    }
    // A copy taken under the lock, so a worker still sleeping cannot change it while the test
    // reads it.
    std::vector<long long> taken() {
        std::lock_guard lock(mutex);
        return durations;
    }
};

class SystemVPNTest : public ::testing::Test {
protected:
    // Every tool the driver runs is a recording fake under the fake world, and its calls are read
    // back with calls() and callsOf().
    void SetUp() override {
        world.addTool("xattr");
        world.addTool("networksetup");
        // "status" answers line n of scutil.script at the n-th poll (the last line once they run
        // out); a line "FAIL" exits with status 1. Shell built-ins only: twenty polls stay cheap
        // on a busy machine.
        world.addTool("scutil",
                      "[ \"$2\" = status ] || exit 0\n"
                      "{ read -r n < \"$FAKE_LOG_DIR/scutil.count\"; } 2>/dev/null || n=0\n"
                      "n=$((n + 1)); echo \"$n\" > \"$FAKE_LOG_DIR/scutil.count\"\n"
                      "mapfile -t lines < \"$FAKE_LOG_DIR/scutil.script\"\n"
                      "if (( n <= ${#lines[@]} )); then line=${lines[n - 1]}; else line=${lines[-1]}; fi\n"
                      "[ \"$line\" = FAIL ] && exit 1\n"
                      "printf '%s\\n' \"$line\"\n");
        // When its first argument is create, the service tool copies its standard input to
        // vpn.stdin, where stdinOf reads the secrets back. It records its call in either case.
        world.addAsset("macosvpn.bin", "#!/bin/bash\n[ \"$1\" = create ] && cat > \"$FAKE_LOG_DIR/vpn.stdin\"\n" +
                                           drivertest::recordCallSnippet());
        // The handler owns a share of the log, so a status reported late by a worker still has
        // somewhere to go.
        vpn().EventHandler = [log = logStore](VPNStatus status) { (*log)(status); };
        // Each copy of this sleeper holds a share of sleepStore; workersEnded counts those shares
        // to tell when every worker is gone.
        vpn().setSleeper([sleeps = sleepStore](milliseconds d) { sleeps->sleep(d); });
    }

    // Every worker keeps the sleeper it started with: once the driver has another, the fixture's
    // goes when the last worker has ended.
    bool workersEnded() {
        // A no-op sleeper drops the driver's share, and later workers record nothing; a use count
        // of one leaves only the fixture's own.
        vpn().setSleeper([](milliseconds) {});
        return drivertest::eventually([&] { return sleepStore.use_count() == 1; });
    }

    // scutil reads this script one line per status poll, keeping its place in scutil.count.
    void scutilSays(const std::string& lines) { testsupport::writeFile(world.logDir() + "/scutil.script", lines); }

    // Every test drives the one shared instance.
    static SystemVPN& vpn() { return SystemVPN::shared(); }

    // Keeps only scutil calls whose third argument is status, so the stop calls that disconnect
    // makes are not counted as polls.
    std::vector<Call> statusPolls() const {
        std::vector<Call> polls;
        for (auto& call : world.callsOf("scutil")) {
            if (call[2] == "status") polls.push_back(call);
        }
        return polls;
    }

    drivertest::FakeWorld world;
    // Held through shared pointers so the lambdas given to the driver can outlive the test body;
    // log and sleeps are plain references to the same objects.
    std::shared_ptr<StatusLog> logStore = std::make_shared<StatusLog>();
    StatusLog& log = *logStore;
    std::shared_ptr<Sleeps> sleepStore = std::make_shared<Sleeps>();
    Sleeps& sleeps = *sleepStore;
};

// One create call: the stored user name and password, the endpoint and secret passed to connect,
// and the exact argument list expected.
struct CreateCase {
    std::string user, password, address, secret;
    std::vector<std::string> tail;  // after the tool path
};

// Prints only the user and the address, so the password and secret of a case never reach the test
// output.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << "user=" << c.user << " address=" << c.address; }

class SystemVPNCreate : public SystemVPNTest, public testing::WithParamInterface<CreateCase> {};

// xattr -cvr must run on the tool before the create call. Each stored value must arrive as one
// argument right after its option, and the secrets must arrive only as JSON fields on standard
// input.
TEST_P(SystemVPNCreate, EachValueIsOneArgumentAfterItsOption) {
    const auto& param = GetParam();
    SharedPreferences::shared().setValue(param.user, "USERNAME");
    SharedPreferences::shared().setValue(param.password, "PASSWORD");
    scutilSays("Connected\n");
    const std::string tool = world.tmpPath("vpn");
    ASSERT_THAT(vpn().base_command, ElementsAre(tool));
    vpn().connect(param.address, param.secret);
    std::vector<std::string> expected{tool};
    expected.insert(expected.end(), param.tail.begin(), param.tail.end());
    EXPECT_EQ(vpn().command, expected);
    const auto calls = world.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_THAT(calls[0], ElementsAre("xattr", "-cvr", tool));
    Call create{"vpn"};
    create.insert(create.end(), param.tail.begin(), param.tail.end());
    EXPECT_EQ(calls[1], create);
    // The secrets come on standard input, whole, spaces and all.
    const auto input = platform::Json::parse(world.stdinOf("vpn"));
    ASSERT_TRUE(input.has_value()) << world.stdinOf("vpn");
    EXPECT_EQ((*input)["password"].optionalText(), param.password);
    EXPECT_EQ((*input)["shared-secret"].optionalText(), param.secret);
    // CONNECTING then CONNECTED: the worker has finished before the test ends.
    ASSERT_TRUE(log.waitForCount(2));
}

// An empty user name stays an empty argument, a user name of --l2tp stays the value of --username,
// and a bracketed IPv6 endpoint with a port passes whole. Password and secret are always "-", even
// for an empty secret, because they come on standard input.
INSTANTIATE_TEST_SUITE_P(
    Values, SystemVPNCreate,
    testing::Values(CreateCase{"alice", "pw", "10.0.0.1", "psk",
                               {"create", "--force", "--l2tp", "zephyrmont", "--endpoint", "10.0.0.1", "--username",
                                "alice", "--password", "-", "--shared-secret", "-"}},
                    CreateCase{"", "pw", "10.0.0.1", "psk",
                               {"create", "--force", "--l2tp", "zephyrmont", "--endpoint", "10.0.0.1", "--username", "",
                                "--password", "-", "--shared-secret", "-"}},
                    CreateCase{"ann lee", "p w \"x\"", "vpn.example.org", "",
                               {"create", "--force", "--l2tp", "zephyrmont", "--endpoint", "vpn.example.org",
                                "--username", "ann lee", "--password", "-", "--shared-secret", "-"}},
                    CreateCase{"--l2tp", "pw", "[2001:db8::1]:1701", "psk",
                               {"create", "--force", "--l2tp", "zephyrmont", "--endpoint", "[2001:db8::1]:1701",
                                "--username", "--l2tp", "--password", "-", "--shared-secret", "-"}}));

// An endpoint that is not a host, an address or host:port creates nothing: the driver reports
// what a service that never connects reports, and one line names the value.
class SystemVPNRefusedEndpoint : public SystemVPNTest, public testing::WithParamInterface<std::string> {};

// Nothing runs, not even xattr, and the only status is DISCONNECTED, reported once on the caller's
// thread.
TEST_P(SystemVPNRefusedEndpoint, CreatesNothingAndReportsDisconnected) {
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    testing::internal::CaptureStdout();
    vpn().connect(GetParam(), "psk");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(world.calls(), testing::IsEmpty());
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_THAT(printed, testing::StartsWith("System VPN: the server's Address \"")) << printed;
    // No worker polls: the window controller's answering stop is all that follows.
    EXPECT_FALSE(vpn().disconnect());
    ASSERT_TRUE(workersEnded());
    EXPECT_TRUE(sleeps.taken().empty());
    EXPECT_TRUE(statusPolls().empty());
}

// Options hidden after a space, a bare option, an empty string, a space, a newline, a URL and a
// zero port are all refused.
INSTANTIATE_TEST_SUITE_P(Values, SystemVPNRefusedEndpoint,
                         testing::Values("192.0.2.1 --l2tp HomeWiFi", "--force", "-x", "", "vpn host",
                                         "vpn.example.org\n[vpn]", "https://vpn.example.org/", "host:0"));

// The fourth poll is the first to see Connected.
TEST_F(SystemVPNTest, ConnectReportsConnectingAtOnceThenPollsUntilConnected) {
    scutilSays("No Service\nDisconnected\nConnecting\nConnected\n");
    // hold() with no count stops the worker at its first sleep, so the status check below sees
    // only what connect reported itself.
    sleeps.hold();
    testing::internal::CaptureStdout();
    vpn().connect("10.0.0.1", "psk");
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTING));  // reported on the caller's thread
    sleeps.release();
    ASSERT_TRUE(log.waitForCount(2));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTING, S::CONNECTED));
    // Each poll's output is printed followed by a blank line.
    EXPECT_EQ(printed, "No Service\n\nDisconnected\n\nConnecting\n\nConnected\n\n");
    // Two 2000 ms sleeps come first, with networksetup between them. Then there is one 1000 ms
    // sleep after each of the three misses; the fourth poll answers Connected and ends the loop:
    // five sleeps for four polls.
    EXPECT_THAT(sleeps.taken(), ElementsAre(2000, 2000, 1000, 1000, 1000));
    EXPECT_THAT(world.callsOf("networksetup"),
                ElementsAre(ElementsAre("networksetup", "-connectpppoeservice", "zephyrmont")));
    EXPECT_THAT(statusPolls().front(), ElementsAre("scutil", "--nc", "status", "zephyrmont"));
    EXPECT_EQ(statusPolls().size(), 4u);
}

class SystemVPNTimeout : public SystemVPNTest, public testing::WithParamInterface<std::string> {};

// Twenty misses cost 2000 + 2000 + 20 × 1000 = 24000 ms of sleep, one 1000 ms sleep after each
// missed poll.
TEST_P(SystemVPNTimeout, TwentyMissesReportDisconnectedThenTheAnsweringStopReportsOnceMore) {
    scutilSays(GetParam());
    testing::internal::CaptureStdout();
    vpn().connect("10.0.0.1", "psk");
    ASSERT_TRUE(log.waitForCount(2));
    testing::internal::GetCapturedStdout();
    // A timeout reports DISCONNECTED, not ERROR.
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTING, S::DISCONNECTED));
    EXPECT_EQ(statusPolls().size(), 20u);
    const auto taken = sleeps.taken();
    EXPECT_EQ(std::accumulate(taken.begin(), taken.end(), 0LL), 24000);

    // The window controller answers with a stop: the flag set by connect reports once more.
    EXPECT_FALSE(vpn().disconnect());
    // Only the first of the two stops reports; the second adds nothing to the log.
    EXPECT_FALSE(vpn().disconnect());
    ASSERT_TRUE(workersEnded());
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTING, S::DISCONNECTED, S::DISCONNECTED));  // never ERROR
}

// "Disconnected" does not contain "Connected"; failed polls count as misses.
INSTANTIATE_TEST_SUITE_P(Values, SystemVPNTimeout,
                         testing::Values("Disconnected\n", "FAIL\n", "connected\n", "Connecting\nFAIL\nDisconnected\n"));

// With no connect before them, the first stop reports DISCONNECTED and the second stays silent.
// Each stop still runs scutil stop and then deletes the service, in that order.
TEST_F(SystemVPNTest, OnlyTheFirstOfTwoStopsReportsAndBothStopAndDelete) {
    EXPECT_FALSE(vpn().disconnect());
    EXPECT_FALSE(vpn().disconnect());
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    const Call stop{"scutil", "--nc", "stop", "zephyrmont"};
    const Call remove{"vpn", "delete", "-name", "zephyrmont"};
    EXPECT_THAT(world.calls(), ElementsAre(stop, remove, stop, remove));
}

// A connect re-arms the report, so after it the first stop reports DISCONNECTED again and the
// second stays silent.
TEST_F(SystemVPNTest, ConnectAfterAStopReportsOnTheNextStopAgain) {
    scutilSays("Connected\n");
    vpn().disconnect();
    vpn().connect("10.0.0.1", "psk");
    ASSERT_TRUE(log.waitForCount(3));
    vpn().disconnect();
    vpn().disconnect();
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED, S::CONNECTING, S::CONNECTED, S::DISCONNECTED));
}

TEST_F(SystemVPNTest, AWorkerOfAnEarlierConnectNeverReports) {
    scutilSays("Connected\n");
    sleeps.hold();
    // Both connects report CONNECTING on this thread while their workers are held at the first
    // sleep.
    vpn().connect("10.0.0.1", "psk");
    vpn().connect("10.0.0.2", "psk");
    sleeps.release();
    // The current worker sleeps twice and sees "Connected"; the stale one stops at its first sleep.
    ASSERT_TRUE(log.waitForCount(3));
    ASSERT_TRUE(workersEnded());
    // Two sleeps by the current worker and one by the stale worker, which then exits without
    // calling networksetup or polling.
    EXPECT_EQ(sleeps.taken().size(), 3u);
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTING, S::CONNECTING, S::CONNECTED));
    EXPECT_EQ(world.callsOf("networksetup").size(), 1u);
    EXPECT_EQ(statusPolls().size(), 1u);
}

// The user's stop ends the worker of the connect before it: no late DISCONNECTED, no more polls.
struct StopCase {
    // How many sleeps hold lets pass before the worker is stopped.
    std::size_t sleepsBeforeStop;
    std::size_t polls;  // status polls made before the stop
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << "after " << c.sleepsBeforeStop << " sleeps"; }

class SystemVPNStopWhilePolling : public SystemVPNTest, public testing::WithParamInterface<StopCase> {};

// waitUntilHeld makes sure the worker is blocked in a sleep before the stop. The stop reports
// DISCONNECTED at once, and after the release the worker only leaves.
TEST_P(SystemVPNStopWhilePolling, TheUsersStopEndsThePollingWithoutALateReport) {
    scutilSays("Connecting\n");
    sleeps.hold(GetParam().sleepsBeforeStop);
    testing::internal::CaptureStdout();
    vpn().connect("10.0.0.1", "psk");
    ASSERT_TRUE(sleeps.waitUntilHeld());
    EXPECT_FALSE(vpn().disconnect());
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTING, S::DISCONNECTED));
    sleeps.release();
    ASSERT_TRUE(workersEnded());
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(log.statuses(), ElementsAre(S::CONNECTING, S::DISCONNECTED));
    EXPECT_EQ(statusPolls().size(), GetParam().polls);
    // networksetup runs after the first 2000 ms sleep, so it has not run when that sleep is held.
    EXPECT_EQ(world.callsOf("networksetup").size(), GetParam().sleepsBeforeStop == 0 ? 0u : 1u);
}

// Held in the first sleep (before the service is connected), and after two status polls.
INSTANTIATE_TEST_SUITE_P(Values, SystemVPNStopWhilePolling, testing::Values(StopCase{0, 0}, StopCase{3, 2}));

// The shipped service tool itself, over a fake nmcli, with NetworkManager's folder of in-memory
// profiles a folder of the test's own (a private mount over /run).
class SystemVPNServiceTool : public SystemVPNTest {
protected:
    // The private network gives this test its own mount namespace, and the bind mount over /run
    // then sends the profile to the scratch folder. The mount comes before the base SetUp runs.
    void SetUp() override {
        const auto network = e2e::enterPrivateNetwork({.privateMounts = true, .tunnelDevices = false});
        if (!network.skipReason.empty()) GTEST_SKIP() << network.skipReason;
        ASSERT_TRUE(network.entered) << network.error;
        ASSERT_EQ(::mount(run.path().c_str(), "/run", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        SystemVPNTest::SetUp();
        // The service tool script from the source tree replaces the fake at the same path, so
        // connect runs the real tool.
        testsupport::writeFile(world.tmpPath("vpn"),
                               testsupport::readFile(std::string(ZEPHYRMONT_SOURCE_DIR) + "/tools/l2tp-service"), 0700);
        // bin comes first on PATH, so the tool finds the fake nmcli.
        testsupport::setEnv("PATH", bin.path() + ":/usr/bin:/bin");
        // "load" keeps what it was given and looks for the secrets on every command line there is;
        // the patterns come from a file, so the search itself holds none.
        testsupport::writeFile(bin.file("nmcli"),
                               "#!/bin/bash\n" + drivertest::recordCallSnippet() +
                                   "[ \"$2\" = load ] || exit 0\n"
                                   "cp \"$3\" \"$FAKE_LOG_DIR/loaded\"\n"
                                   "stat -c %a \"$3\" > \"$FAKE_LOG_DIR/loaded.mode\"\n"
                                   "grep -l -a -F -f \"$FAKE_LOG_DIR/secrets\" /proc/[0-9]*/cmdline "
                                   "> \"$FAKE_LOG_DIR/cmdline.hits\" 2>/dev/null\n"
                                   "echo scanned >> \"$FAKE_LOG_DIR/cmdline.hits\"\n",
                               0755);
    }

    // Where the tool puts the profile, reached through the scratch folder mounted over /run.
    std::string profile() const { return run.path() + "/NetworkManager/system-connections/zephyrmont.nmconnection"; }

    testsupport::ScratchDir run;
    testsupport::ScratchDir bin;
};

TEST_F(SystemVPNServiceTool, NetworkManagerGetsTheSecretsAndNoCommandLineHoldsThem) {
    // The literal is split so the hex escape ends before cret; c is a hex digit and would
    // otherwise join the escape. The password holds spaces and bytes outside ASCII.
    const std::string password = "pw 7Qx s\xc3\xa9" "cret";
    // A comma and an equals sign, which a profile line could misread if they were not kept whole.
    const std::string secret = "psk,Zr9=x";
    testsupport::writeFile(world.logDir() + "/secrets", password + "\n" + secret + "\n");
    SharedPreferences::shared().setValue("alice", "USERNAME");
    SharedPreferences::shared().setValue(password, "PASSWORD");
    scutilSays("Connected\n");
    testing::internal::CaptureStdout();
    vpn().connect("10.0.0.1", secret);
    ASSERT_TRUE(log.waitForCount(2));
    testing::internal::GetCapturedStdout();

    // Only the marker means grep matched neither secret in any process's command line while the
    // profile was being loaded.
    EXPECT_EQ(testsupport::readFile(world.logDir() + "/cmdline.hits"), "scanned\n");
    const std::string loaded = testsupport::readFile(world.logDir() + "/loaded");
    EXPECT_THAT(loaded, testing::HasSubstr("[vpn]\nservice-type=org.freedesktop.NetworkManager.l2tp\n"
                                           "gateway=10.0.0.1\nuser=alice\n"));
    EXPECT_THAT(loaded, testing::HasSubstr("[vpn-secrets]\npassword=" + password + "\nipsec-psk=" + secret + "\n"));
    // The profile that holds the secrets is readable by its owner alone.
    EXPECT_EQ(testsupport::readFile(world.logDir() + "/loaded.mode"), "600\n");
    // The old profile of the same name is deleted before the new one is loaded.
    EXPECT_THAT(world.callsOf("nmcli"), ElementsAre(ElementsAre("nmcli", "connection", "delete", "id", "zephyrmont"),
                                                    ElementsAre("nmcli", "connection", "load", "/run/NetworkManager/"
                                                                "system-connections/zephyrmont.nmconnection")));
    EXPECT_TRUE(std::filesystem::exists(profile()));

    // The stop deletes the service, and with it the file that holds its secrets.
    vpn().disconnect();
    EXPECT_FALSE(std::filesystem::exists(profile()));
    EXPECT_THAT(world.callsOf("nmcli").back(), ElementsAre("nmcli", "connection", "delete", "id", "zephyrmont"));
    // No argument of any recorded call may contain a fragment of either secret.
    for (const auto& call : world.calls()) {
        for (const auto& argument : call) {
            EXPECT_EQ(argument.find("7Qx"), std::string::npos) << call.front();
            EXPECT_EQ(argument.find("Zr9"), std::string::npos) << call.front();
        }
    }
}

// Through the real service tool: a user name is one value whatever it holds, and an endpoint
// that carries options never reaches NetworkManager.
class SystemVPNServiceToolUser : public SystemVPNServiceTool, public testing::WithParamInterface<std::string> {};

// Whatever the user name holds, spaces or a leading dash, it is written whole on the user= line of
// the profile.
TEST_P(SystemVPNServiceToolUser, TheUserNameReachesTheProfileAsOneValue) {
    SharedPreferences::shared().setValue(GetParam(), "USERNAME");
    scutilSays("Connected\n");
    testing::internal::CaptureStdout();
    vpn().connect("192.0.2.1", "psk");
    ASSERT_TRUE(log.waitForCount(2));
    testing::internal::GetCapturedStdout();
    const std::string loaded = testsupport::readFile(world.logDir() + "/loaded");
    EXPECT_THAT(loaded, testing::HasSubstr("[connection]\nid=zephyrmont\n"));
    EXPECT_THAT(loaded, testing::HasSubstr("\ngateway=192.0.2.1\nuser=" + GetParam() + "\n"));
    EXPECT_THAT(world.callsOf("nmcli"), ElementsAre(ElementsAre("nmcli", "connection", "delete", "id", "zephyrmont"),
                                                    ElementsAre("nmcli", "connection", "load", "/run/NetworkManager/"
                                                                "system-connections/zephyrmont.nmconnection")));
}

INSTANTIATE_TEST_SUITE_P(Values, SystemVPNServiceToolUser, testing::Values("ann lee", "--l2tp", "-", "--force"));

// The tool is never reached: nmcli has no calls and no profile file is written, neither the
// service's own nor one named by the trailing word.
TEST_F(SystemVPNServiceTool, AnEndpointCarryingOptionsLeavesOtherConnectionsAlone) {
    SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
    scutilSays("Connected\n");
    testing::internal::CaptureStdout();
    vpn().connect("192.0.2.1 --l2tp HomeWiFi", "psk");
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(log.statuses(), ElementsAre(S::DISCONNECTED));
    EXPECT_THAT(world.callsOf("nmcli"), testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(run.path() + "/NetworkManager/system-connections/HomeWiFi.nmconnection"));
    EXPECT_FALSE(std::filesystem::exists(profile()));
}

}  // namespace
