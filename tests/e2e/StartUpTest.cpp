// The real program's start-up when the network is slow or the user is not root. With a resolver
// that never answers, the window shows the splash page and paints it while discovery waits, a
// second start of the built program reaches this instance instead of running a second one, and
// a quit or SIGTERM ends the program while the resolver is still silent. Started by a user, a
// good password typed into the prompt relaunches the program through sudo before it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QEvent>
#include <QObject>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>

#include "AppWorld.h"
#include "Controllers/TavixWindowController.h"
#include "ProgramScript.h"
#include "core/HttpClient.h"
#include "drivers/ProcessHelperExecutor.h"
#include "platform/Bundle.h"
#include "platform/Process.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

ui::Window* programWindow() {
    const auto windows = ui::Window::allWindows();
    return windows.empty() ? nullptr : windows.front();
}

std::shared_ptr<ui::ViewController> shownPage() {
    auto* window = programWindow();
    return window ? window->contentViewController() : nullptr;
}

ui::TextField* labelReading(ui::View& root, const std::string& text) {
    for (ui::View* view : root.subviews()) {
        if (auto* field = dynamic_cast<ui::TextField*>(view); field && field->stringValue() == text) return field;
    }
    return nullptr;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The built program started a second time, with this process's environment.
class SecondStart {
public:
    bool launch() {
        process_ = platform::Process::create({ZEPHYRMONT_PROGRAM});
        return process_->launch(std::nullopt, nullptr, nullptr, [this](platform::Process::Termination how) {
            status_ = how.signal ? -how.signal : how.exitStatus;
            ended_ = true;
        });
    }
    bool ended() const { return ended_; }
    int status() const { return status_; }
    // One that never ended is a second instance: it goes with the test.
    ~SecondStart() {
        if (process_ && process_->isRunning()) process_->signal(SIGKILL);
    }

private:
    std::shared_ptr<platform::Process> process_;
    std::atomic<bool> ended_{false};
    std::atomic<int> status_{0};
};

struct EndCase {
    const char* name;
    bool signal;  // SIGTERM; otherwise Ctrl+Q typed into the window
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SilentResolver : public testing::TestWithParam<EndCase> {};

TEST_P(SilentResolver, SplashPaintsASecondStartReopensAndTheProgramEndsAtOnce) {
    apptest::World world;
    // A captive network: questions go out and nothing ever comes back.
    apptest::ScriptedDns silent([](const std::string&) { return std::string(); });
    world.useResolver(silent.port());
    // The reopen socket, this test's own, in the runtime folder of the desktop user the world
    // acts for: the root instance listens there with that user's rights.
    testsupport::ScratchDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    ASSERT_EQ(::chown(runtime.path().c_str(), 65534, 65534), 0);
    testsupport::setEnv("XDG_RUNTIME_DIR", runtime.path());

    PaintCounter painted;
    bool watching = false;
    SecondStart second;
    e2e::ProgramScript script;
    script.add("the splash page painted while the resolver is silent", [&] {
        auto page = shownPage();
        if (!page || page->identifier() != "SplashScreen" || silent.queries() == 0) return false;
        EXPECT_TRUE(programWindow()->isVisible());
        auto* connecting = labelReading(*page->view(), "Connecting\u2026");
        if (!connecting) {
            ADD_FAILURE() << "no \"Connecting\u2026\" on the splash page";
            return false;
        }
        if (!watching) {
            watching = true;
            connecting->installEventFilter(&painted);
            connecting->update();
        }
        if (painted.paints == 0) return false;
        connecting->removeEventFilter(&painted);
        return true;
    });
    script.add("the window closed", [&] {
        programWindow()->close();
        return !programWindow()->isVisible();
    });
    script.add("a second start launched", [&] {
        EXPECT_TRUE(second.launch());
        return true;
    });
    script.add("the second start ended, the window back", [&] {
        if (!second.ended()) return false;
        EXPECT_EQ(second.status(), 0);
        // Answered in the same turn as the reopen that brought the window back.
        EXPECT_TRUE(programWindow()->isVisible());
        return true;
    });
    const std::string ending = GetParam().signal ? "ended by SIGTERM" : "ended by Ctrl+Q";
    bool sent = false;
    script.add(ending, [&] {
        // Sent once; the program ends with this step still waiting.
        if (sent) return false;
        sent = true;
        if (GetParam().signal) {
            ::kill(::getpid(), SIGTERM);
        } else {
            uitest::pressKey(*shownPage()->view(), Qt::Key_Q, Qt::ControlModifier);
        }
        return false;
    });

    EXPECT_EQ(script.runProgram(), 0);
    EXPECT_EQ(script.pending(), ending);
    EXPECT_GT(painted.paints, 0);
    // Discovery never ended: no base URL, no login request, and one question only, the second
    // start asked none.
    EXPECT_EQ(silent.queries(), 1u);
    EXPECT_TRUE(HttpClient::baseUrls.entries().empty());
    EXPECT_TRUE(world.backend.requests().empty());
    EXPECT_TRUE(second.ended());
}

INSTANTIATE_TEST_SUITE_P(Endings, SilentResolver,
                         testing::Values(EndCase{"sigterm", true}, EndCase{"ctrlQ", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// A user's start: the password typed into the prompt reaches sudo, which is asked to start the
// program again as root; then this instance ends on its own.
TEST(UserStart, AGoodPasswordRelaunchesThroughSudoAndThenTheProgramEnds) {
    apptest::World world;
    world.setWhoami("alice\n");
    apptest::ScriptedDns dns([](const std::string&) { return std::string(); });
    world.useResolver(dns.port());
    testsupport::ScratchDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    testsupport::setEnv("XDG_RUNTIME_DIR", runtime.path());
    // A stand-in for sudo, first on PATH: it takes only the right password on its standard
    // input, runs the script's test command and records any other command instead of running it.
    testsupport::ScratchDir bin;
    const std::string relaunched = bin.file("relaunched");
    testsupport::writeFile(bin.file("sudo"),
                           "#!/bin/bash\n"
                           "IFS= read -r password\n"
                           "[ \"$password\" = 'good \"pw' ] || exit 1\n"
                           "[ \"$1\" = -S ] && [ \"$2\" = -p ] && [ -z \"$3\" ] || exit 2\n"
                           "shift 3\n"
                           "[ \"$1\" = echo ] && exec \"$@\"\n"
                           "printf '%s\\n' \"$@\" > '" + relaunched + ".part' && mv '" + relaunched + ".part' '" +
                               relaunched + "'\n",
                           0755);
    testsupport::setEnv("PATH", bin.path() + ":/usr/bin:/bin");

    uitest::AlertRecorder alerts;
    alerts.answerWith([](ui::Alert& alert) {
        auto* field = dynamic_cast<ui::TextField*>(alert.accessoryView());
        EXPECT_NE(field, nullptr);
        if (field) uitest::typeText(*field, "good \"pw");
        return ui::AlertFirstButtonReturn;
    });
    e2e::ProgramScript script;
    // Nothing to do but wait: the program ends by itself, or the bound ends it.
    script.add("the program ending on its own", [] { return false; });
    EXPECT_EQ(script.runProgram(), 0);
    EXPECT_EQ(script.pending(), "the program ending on its own");

    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.last().message, "Password Required");
    EXPECT_TRUE(alerts.last().hadAccessory);
    // The relaunch may still be on its way to sudo.
    ASSERT_TRUE(apptest::runUntil([&] { return std::filesystem::exists(relaunched); }));
    std::vector<std::string> command;
    std::istringstream lines(testsupport::readFile(relaunched));
    for (std::string line; std::getline(lines, line);) command.push_back(line);
    ASSERT_GE(command.size(), 3u);
    EXPECT_EQ(command.front(), "/usr/bin/env");
    EXPECT_THAT(command, testing::Contains("ZEPHYRMONT_RELAUNCH_SCRIPT=" + ProcessHelper::Executor::scriptPath()));
    EXPECT_EQ(command.back(), platform::bundle::executablePath());
    // The user's instance discovered nothing and signed in nowhere.
    EXPECT_EQ(dns.queries(), 0u);
    EXPECT_TRUE(world.backend.requests().empty());
}

}  // namespace
