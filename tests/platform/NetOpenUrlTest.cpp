// Opening links with xdg-open: web URLs only, never waiting, as the desktop user under sudo.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Environment.h"
#include "platform/OpenUrl.h"
#include "support/TestEnv.h"

using namespace std::chrono_literals;

namespace {

constexpr uid_t kDesktopUser = 65534;

std::string id(unsigned value) { return std::to_string(value); }

// A fake xdg-open, first in ZEPHYRMONT_TOOLS_DIR, that records who ran it and with what. As root
// the program acts for a desktop user, as under sudo.
class FakeBrowser {
public:
    explicit FakeBrowser(const std::string& delay = "0") {
        ::unsetenv("PKEXEC_UID");
        testsupport::setEnv("SUDO_UID", id(kDesktopUser));
        testsupport::setEnv("SUDO_GID", id(kDesktopUser));
        // Reachable by an unprivileged user too; sticky, so a root instance still trusts it.
        ::chmod(dir_.path().c_str(), 01777);
        testsupport::writeScript(dir_.file("xdg-open"), "sleep " + delay + "\n" +
                                                            "printf '%s' \"${DBUS_SESSION_BUS_ADDRESS-none}\" > " +
                                                            dir_.file("bus") + "\n" +
                                                            "printf '%s|%s|%s|%s' \"$(id -u)\" \"$(id -g)\" \"$#\" \"$1\" > " +
                                                            dir_.file("record.tmp") + "\nmv " + dir_.file("record.tmp") +
                                                            " " + dir_.file("record") + "\n");
        ::chmod(dir_.file("xdg-open").c_str(), 0755);
        testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", dir_.path());
    }
    bool recorded() const { return std::filesystem::exists(dir_.file("record")); }
    // "uid|gid|argc|arg1", or empty when it did not run within the wait.
    std::string record(std::chrono::milliseconds wait = testsupport::kGenerousWait) const {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(dir_.file("record"))) return testsupport::readFile(dir_.file("record"));
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }
    // The session bus address the browser was given ("none" when it had none); after record().
    std::string bus() const { return testsupport::readFile(dir_.file("bus")); }
    // "uid|gid" of the one who runs the browser: the desktop user for root, else this process.
    static std::string runner() {
        return ::geteuid() == 0 ? id(kDesktopUser) + "|" + id(kDesktopUser) : id(::geteuid()) + "|" + id(::getegid());
    }

private:
    testsupport::ScratchDir dir_;
};

TEST(NetOpenUrl, OpensWebUrlsAsOneArgument) {
    for (const std::string url : {"https://example.org/path?a=1&b=2", "http://127.0.0.1:8080/x y"}) {
        FakeBrowser browser;
        if (url.find(' ') != std::string::npos) {
            // Not a URL as it stands: refused, never split by a shell.
            EXPECT_FALSE(platform::openUrl(url));
            EXPECT_EQ(browser.record(300ms), "");
            continue;
        }
        ASSERT_TRUE(platform::openUrl(url));
        EXPECT_EQ(browser.record(), FakeBrowser::runner() + "|1|" + url);
    }
}

TEST(NetOpenUrl, RefusesEverythingButHttpAndHttps) {
    FakeBrowser browser;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "mailto:a@example.org",
                            "-e http://example.org", "not a url", "", "example.org", "http://"}) {
        EXPECT_FALSE(platform::openUrl(url)) << url;
    }
    EXPECT_EQ(browser.record(300ms), "");
}

TEST(NetOpenUrl, NeverWaitsForTheBrowserAndLeavesNoZombie) {
    FakeBrowser browser("5");
    ASSERT_TRUE(platform::openUrl("https://example.org/"));
    EXPECT_FALSE(browser.recorded()) << "waited for the browser";  // it is still starting
    EXPECT_NE(browser.record(testsupport::kGenerousWait), "");
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    while (testsupport::zombieChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(testsupport::zombieChildren(), 0);
}

// Who a root process opens links as, from what sudo or pkexec left in its environment: the
// desktop user, never root; with no such user the link is printed and nothing runs.
struct RootCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    bool opens;
};
void PrintTo(const RootCase& row, std::ostream* out) { *out << row.name; }

class NetOpenUrlAsRoot : public testing::TestWithParam<RootCase> {};

TEST_P(NetOpenUrlAsRoot, OpensOnlyAsTheDesktopUser) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    FakeBrowser browser;
    for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"}) ::unsetenv(name);
    for (const auto& [name, value] : GetParam().environment) testsupport::setEnv(name, value);
    const std::string url = "https://example.org/a?b=1";
    testing::internal::CaptureStdout();
    const bool opened = platform::openUrl(url);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (GetParam().opens) {
        EXPECT_TRUE(opened);
        // sudo names the group; pkexec does not, so it is the user's own.
        const passwd* user = ::getpwuid(kDesktopUser);
        gid_t group = user ? user->pw_gid : kDesktopUser;
        for (const auto& [name, value] : GetParam().environment) {
            if (std::string(name) == "SUDO_GID") group = static_cast<gid_t>(std::stoul(value));
        }
        EXPECT_EQ(browser.record(), id(kDesktopUser) + "|" + id(group) + "|1|" + url);
        EXPECT_EQ(printed, "");
    } else {
        EXPECT_FALSE(opened);
        EXPECT_EQ(printed, "zephyrmont: no desktop user to open links as; the link: " + url + "\n");
        EXPECT_EQ(browser.record(500ms), "") << "nothing runs as root";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetOpenUrlAsRoot,
    testing::Values(RootCase{"sudo", {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}}, true},
                    RootCase{"pkexec", {{"PKEXEC_UID", "65534"}}, true},
                    RootCase{"sudoFromRootThenPkexec", {{"SUDO_UID", "0"}, {"PKEXEC_UID", "65534"}}, true},
                    RootCase{"rootShell", {}, false}, RootCase{"sudoFromRoot", {{"SUDO_UID", "0"}}, false},
                    RootCase{"pkexecFromRoot", {{"PKEXEC_UID", "0"}}, false},
                    RootCase{"notANumber", {{"SUDO_UID", "65534x"}}, false},
                    RootCase{"negative", {{"SUDO_UID", "-1"}}, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Root's own bus address (a root instance has one that connects nowhere, or whatever its shell
// had) is never the desktop user's: the browser gets the user's session bus, or none.
TEST(NetOpenUrl, AsRootTheBrowserNeverGetsRootsBusAddress) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    for (const char* address : {"disabled:", "unixexec:path=/bin/true"}) {
        FakeBrowser browser;
        testsupport::setEnv("DBUS_SESSION_BUS_ADDRESS", address);
        ASSERT_TRUE(platform::openUrl("https://example.org/d"));
        ASSERT_NE(browser.record(), "");
        const std::string runtime = "/run/user/" + id(kDesktopUser);
        EXPECT_EQ(browser.bus(), std::filesystem::is_directory(runtime) ? "unix:path=" + runtime + "/bus" : "none")
            << address;
    }
}

// A root instance runs no replacement that others may change: nothing starts (no xdg-open on PATH).
TEST(NetOpenUrl, AsRootAReplacementOthersMayWriteIsNotRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check is for root processes";
    FakeBrowser browser;
    testsupport::ScratchDir emptyPath;
    testsupport::setEnv("PATH", emptyPath.path());
    ::chmod(platform::env::toolsOverrideDir().c_str(), 0777);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::openUrl("https://example.org/c"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" can be written by every user\n"), std::string::npos);
    EXPECT_EQ(browser.record(300ms), "");
}

}  // namespace
