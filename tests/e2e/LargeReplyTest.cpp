// The real program signed in by a person against a backend whose reply to the login is small in
// bytes but past the values a reply may hold once read: the program's resident memory stays far
// from what building it would take, the login page shows the network error's alert with Retry,
// one line on standard error says why (never the address, which carries the password), and Retry
// then signs in with a reply padded to exactly the cap, read whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "AppWorld.h"
#include "Controllers/LoginViewController.h"
#include "Controllers/MainViewController.h"
#include "Controllers/TavixWindowController.h"
#include "Controllers/WatchGuardService.h"
#include "ProgramScript.h"
#include "core/StaticContext.h"
#include "platform/Json.h"
#include "platform/UrlSession.h"
#include "support/JsonValues.h"
#include "support/TestEnv.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using testing::ElementsAre;

namespace {

// The page the program's window shows, when it is of class T.
template <class T>
std::shared_ptr<T> shown() {
    const auto windows = ui::Window::allWindows();
    auto* controller = windows.empty() ? nullptr : dynamic_cast<TavixWindowController*>(windows.front()->windowController());
    return controller ? std::dynamic_pointer_cast<T>(controller->contentViewController()) : nullptr;
}

// 15 million empty arrays: 45 MB of text, well under the body limit once encrypted and encoded,
// and close to a gigabyte once built.
std::string emptyArrays() {
    constexpr std::size_t count = 15'000'000;
    std::string text(3 * count + 1, ',');
    text[0] = '[';
    for (std::size_t i = 0; i < count; ++i) {
        text[3 * i + 1] = '[';
        text[3 * i + 2] = ']';
    }
    text.back() = ']';
    return text;
}

struct LargeReplyCase {
    const char* name;
    std::function<std::string()> plaintext;  // the reply to the typed sign-in
    bool heavy;                               // the body limit's worth of bytes: the normal build only
};
void PrintTo(const LargeReplyCase& row, std::ostream* out) { *out << row.name; }

class LargeReply : public ::testing::TestWithParam<LargeReplyCase> {};

TEST_P(LargeReply, FailsAsANetworkErrorAndRetrySignsInWithAReplyAtTheCap) {
    const LargeReplyCase& row = GetParam();
    if (testsupport::kUnderSanitizer && row.heavy) {
        // The sanitizer's shadow and quarantine say nothing of the program's own memory, and
        // moving the limit's worth of bytes through its checked copies can outlast any bound.
        GTEST_SKIP() << "the body limit's worth of bytes: the normal build only";
    }
    const char* const password = "pw of ann";
    std::string tooLarge = backendfixture::envelope(row.plaintext());
    ASSERT_LT(tooLarge.size(), platform::UrlSession::maxBodyBytes);
    const std::string atTheCap = backendfixture::envelope(testsupport::paddedReply(platform::Json::maxValues));

    apptest::World world;
    // The stored (empty) account is refused; the typed one gets the large reply once, then the
    // reply at the cap (the watchdog's checks too).
    std::atomic<int> typedSignIns{0};
    world.backend.handle("/api/mac", [&](const backendfixture::SeenRequest& request) {
        const auto user = request.params.find("username");
        if (user == request.params.end() || user->second != "ann") {
            return backendfixture::Reply(200, backendfixture::envelope(apptest::replyJson("invalid")));
        }
        // Not text to the server, which would spend long compressing it.
        return backendfixture::Reply(200, ++typedSignIns == 1 ? std::move(tooLarge) : atTheCap, "application/octet-stream");
    });
    apptest::Dnsmasq dns({"panel.zephyrmont.test,mchost=" + apptest::txtValue(world.loginUrl())});
    ASSERT_TRUE(dns.ready());
    world.useResolver(dns.port());
    WatchGuardService::shared().setInterval(std::chrono::hours(1));

    uitest::AlertRecorder alerts;
    alerts.answerButton("Retry");
    std::size_t valuesRead = 0;
    e2e::ProgramScript script;
    script.add("the login page, signed in", [&] {
        auto login = shown<LoginViewController>();
        if (!login || !login->view()->isVisible()) return false;
        uitest::clearAndType(*login->UsernameTextField, "ann");
        uitest::clearAndType(*login->PasswordTextField, password);
        uitest::click(*login->LoginFlatButton);
        return true;
    });
    script.add("the main page after Retry", [&] {
        auto main = shown<MainViewController>();
        if (!main) return false;
        EXPECT_EQ(main->ServiceNameNSTextField->stringValue(), "OpenVPN");
        EXPECT_EQ(main->ServerNameNSTextField->stringValue(), "Berlin");
        if (StaticContext::apiResponse) valuesRead = testsupport::valuesIn(*StaticContext::apiResponse);
        return true;
    });

    testing::internal::CaptureStderr();
    testsupport::resetPeakResidentSize();
    EXPECT_EQ(script.runProgram(), 0);
    const std::size_t peak = testsupport::statusBytes("VmHWM");
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ(script.pending(), "none");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().message, "Error");
    EXPECT_EQ(alerts.last().informative, "No Response from Server");
    EXPECT_THAT(alerts.last().buttons, ElementsAre("Retry", "Close"));
    EXPECT_EQ(alerts.last().style, ui::AlertStyle::Critical);
    EXPECT_EQ(valuesRead, platform::Json::maxValues) << "the reply at the cap was not read whole";
    EXPECT_GE(typedSignIns.load(), 2);

    const std::string line =
        "zephyrmont: a reply held more than " + std::to_string(platform::Json::maxValues) + " values and was dropped\n";
    const auto at = printed.find(line);
    EXPECT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find(line, at + 1), std::string::npos) << "said more than once: " << printed;
    EXPECT_EQ(printed.find(password), std::string::npos) << printed;
    EXPECT_EQ(printed.find("/api/mac"), std::string::npos) << printed;
    if (!testsupport::kUnderSanitizer) {
        EXPECT_LT(peak, 512u << 20) << "peak resident size " << (peak >> 20) << " MiB";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LargeReply,
    ::testing::Values(LargeReplyCase{"fifteenMillionEmptyArrays", emptyArrays, true},
                      // A reply that would sign in, but for its one value too many.
                      LargeReplyCase{"oneValuePastTheCap", [] { return testsupport::paddedReply(platform::Json::maxValues + 1); },
                                     false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
