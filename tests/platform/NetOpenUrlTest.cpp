// Opening links with xdg-open: web URLs only, never waiting, as the desktop user under sudo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Environment.h"
#include "platform/OpenUrl.h"
#include "support/TestEnv.h"

using namespace std::chrono_literals;

namespace {

// A fake xdg-open, first in ZEPHYRMONT_TOOLS_DIR, that records who ran it and with what.
class FakeBrowser {
public:
    explicit FakeBrowser(const std::string& delay = "0") {
        // Reachable by an unprivileged user too; sticky, so a root instance still trusts it.
        ::chmod(dir_.path().c_str(), 01777);
        testsupport::writeScript(dir_.file("xdg-open"), "sleep " + delay + "\n" +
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

private:
    testsupport::ScratchDir dir_;
};

std::string id(unsigned value) { return std::to_string(value); }

TEST(NetOpenUrl, OpensWebUrlsAsOneArgument) {
    ::unsetenv("SUDO_UID");
    for (const std::string url : {"https://example.org/path?a=1&b=2", "http://127.0.0.1:8080/x y"}) {
        FakeBrowser browser;
        if (url.find(' ') != std::string::npos) {
            // Not a URL as it stands: refused, never split by a shell.
            EXPECT_FALSE(platform::openUrl(url));
            EXPECT_EQ(browser.record(300ms), "");
            continue;
        }
        ASSERT_TRUE(platform::openUrl(url));
        EXPECT_EQ(browser.record(), id(::geteuid()) + "|" + id(::getegid()) + "|1|" + url);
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

TEST(NetOpenUrl, AsRootThroughSudoRunsAsTheDesktopUser) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    FakeBrowser browser;
    testsupport::setEnv("SUDO_UID", "65534");
    testsupport::setEnv("SUDO_GID", "65534");
    ASSERT_TRUE(platform::openUrl("https://example.org/a"));
    EXPECT_EQ(browser.record(), "65534|65534|1|https://example.org/a");
}

// A root instance runs no replacement that others may change: nothing starts (no xdg-open on PATH).
TEST(NetOpenUrl, AsRootAReplacementOthersMayWriteIsNotRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check is for root processes";
    FakeBrowser browser;
    testsupport::ScratchDir emptyPath;
    testsupport::setEnv("PATH", emptyPath.path());
    ::unsetenv("SUDO_UID");
    ::chmod(platform::env::toolsOverrideDir().c_str(), 0777);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::openUrl("https://example.org/c"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" can be written by every user\n"), std::string::npos);
    EXPECT_EQ(browser.record(300ms), "");
}

TEST(NetOpenUrl, AsRootWithoutSudoStaysAsItIs) {
    FakeBrowser browser;
    ::unsetenv("SUDO_UID");
    ASSERT_TRUE(platform::openUrl("https://example.org/b"));
    EXPECT_EQ(browser.record(), id(::geteuid()) + "|" + id(::getegid()) + "|1|https://example.org/b");
}

}  // namespace
