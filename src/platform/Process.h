#pragma once
// Child processes: run to completion, or launch with handlers on a serial queue of their own.
// argv[0] goes through the system-command table; the children get no descriptor of ours but
// their standard streams, and default signal handling.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Standard output of argv, or nothing when it cannot start or exits with a status other than 0.
// Standard error goes to the null device; stdinText (if any) is written, then stdin is closed.
std::optional<std::string> runToCompletion(const std::vector<std::string>& argv,
                                           const std::optional<std::string>& stdinText = std::nullopt);

// Starts argv with stdinText already written to its standard input (then closed) and returns
// without waiting for it; output goes to the null device and the child is reaped in the
// background. For a child that must get its input even if we exit right after. False when it
// cannot start.
bool launchDetached(const std::vector<std::string>& argv, const std::string& stdinText);

class Process {
public:
    using DataHandler = std::function<void(const std::string& chunk)>;
    struct Termination {
        int exitStatus = 0;  // valid when signal == 0
        int signal = 0;      // the signal that ended it, or 0
    };
    using TerminationHandler = std::function<void(Termination)>;

    // How long a stopped child may take to end before it gets SIGKILL.
    static constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(5);

    static std::shared_ptr<Process> create(std::vector<std::string> argv);

    // Starts the program. Handlers run one at a time on this process's own thread, never the
    // main thread: output and error chunks as they come, termination last, after both streams
    // ended and the child was reaped. A stream without a handler goes to the null device.
    // The child gets SIGKILL when this program ends, however it ends; a normal exit first waits
    // (up to their grace) for the children that were asked to stop. False when the process was
    // launched before or the program cannot start.
    bool launch(std::optional<std::string> stdinText, DataHandler onStdout, DataHandler onStderr,
                TerminationHandler onTermination);

    // stop(SIGTERM).
    void terminate();
    // Sends signalNumber, and SIGKILL if the child has not ended `grace` later. No effect before
    // launch or once the child was reaped.
    void stop(int signalNumber, std::chrono::milliseconds grace = kStopGrace);
    // Sends signalNumber only; no effect before launch or once the child was reaped.
    void signal(int signalNumber);

    pid_t pid() const;
    bool isRunning() const;
    const std::vector<std::string>& arguments() const { return argv_; }

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

private:
    explicit Process(std::vector<std::string> argv);
    struct Shared;
    std::vector<std::string> argv_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
