#pragma once
// Steps run one after the other on the program's own loop, as a person would act on what the
// window shows; each is retried until it answers true, within a generous bound. A step that
// never gets there, or a fatal failure, ends the program so the test reports where it stopped.
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QTimer;

namespace e2e {

class ProgramScript {
public:
    // The whole run ends well inside the test's own time limit, so a stuck step fails with its name.
    explicit ProgramScript(std::chrono::milliseconds wholeRun = std::chrono::seconds(100)) : wholeRun_(wholeRun) {}

    void add(std::string name, std::function<bool()> step) { steps_.push_back({std::move(name), std::move(step)}); }

    // Runs the program (Controllers::applicationMain) with the steps; its exit status.
    int runProgram();

    std::string pending() const { return next_ < steps_.size() ? steps_[next_].first : "none"; }

private:
    void start();
    void turn();
    void finish();

    std::chrono::milliseconds wholeRun_;
    std::vector<std::pair<std::string, std::function<bool()>>> steps_;
    std::size_t next_ = 0;
    bool busy_ = false;
    std::chrono::steady_clock::time_point stepDeadline_;
    std::chrono::steady_clock::time_point runDeadline_;
    QTimer* timer_ = nullptr;  // lives until the process ends, like the program's own objects
};

}  // namespace e2e
