/*
 * Runs a list of named steps on the program's own event loop. runProgram queues start and then
 * enters applicationMain. start sets the whole-run and per-step deadlines and a 20 ms timer that
 * calls turn. Each turn runs steps in order while they answer true. It ends the program through
 * finish once every step is done, a fatal failure occurs, or a deadline passes.
 */
#include "ProgramScript.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "Controllers/ApplicationMain.h"
#include "platform/Dispatch.h"
#include "support/TestEnv.h"
#include "ui/Application.h"

namespace e2e {

int ProgramScript::runProgram() {
    // Queued before applicationMain is entered, so start runs from within the program's own loop.
    platform::MainQueue::async([this] { start(); });
    static char name[] = "zephyrmont";
    static char* argv[] = {name, nullptr};
    return Controllers::applicationMain(1, argv);
}

void ProgramScript::start() {
    runDeadline_ = std::chrono::steady_clock::now() + wholeRun_;
    stepDeadline_ = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    // Owned by the application, so it goes with it.
    timer_ = new QTimer(QCoreApplication::instance());
    QObject::connect(timer_, &QTimer::timeout, [this] { turn(); });
    timer_->start(20);
}

void ProgramScript::turn() {
    // A step that waits inside Qt (a window becoming active) may let the timer fire again.
    if (busy_) return;
    busy_ = true;
    // A step answering false ends this turn; it is retried on the next tick, about 20 ms later,
    // with its deadline unchanged.
    while (next_ < steps_.size() && !testing::Test::HasFatalFailure() && steps_[next_].second()) {
        ++next_;
        stepDeadline_ = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    }
    busy_ = false;
    const auto now = std::chrono::steady_clock::now();
    if (next_ < steps_.size() && !testing::Test::HasFatalFailure() && now < stepDeadline_ && now < runDeadline_) {
        return;
    }
    // A failure naming the step is added only when a deadline ran out; if all steps finished or a
    // fatal failure occurred, finish ends the run without one.
    if (next_ < steps_.size() && !testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "the program never got to: " << steps_[next_].first;
    }
    finish();
}

void ProgramScript::finish() {
    timer_->stop();
    if (auto* app = ui::Application::shared()) app->terminate();
}

}  // namespace e2e
