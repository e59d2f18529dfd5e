#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/SystemCommands.h"

extern char** environ;

namespace platform {
namespace {

void ignoreSigpipeOnce() {
    // Writing to a child that closed its input must fail with EPIPE, not end our process.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
    int read = -1;
    int write = -1;
};

bool makePipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read = fds[0];
    p.write = fds[1];
    return true;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A spawned child and our ends of its pipes (-1 where a stream goes to the null device).
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

std::optional<Child> spawn(const std::vector<std::string>& argv, bool wantIn, bool wantOut, bool wantErr) {
    if (argv.empty()) return std::nullopt;
    ignoreSigpipeOnce();

    Pipe in, out, err;
    auto closeAll = [&] {
        for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write}) closeFd(*fd);
    };
    if ((wantIn && !makePipe(in)) || (wantOut && !makePipe(out)) || (wantErr && !makePipe(err))) {
        closeAll();
        return std::nullopt;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto stream = [&](int fd, int target, int flags) {
        if (fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
        }
    };
    stream(in.read, STDIN_FILENO, O_RDONLY);
    stream(out.write, STDOUT_FILENO, O_WRONLY);
    stream(err.write, STDERR_FILENO, O_WRONLY);
    // Nothing of ours beyond the three streams reaches the child, whatever a library left open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string program = resolveCommand(argv[0]);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    args.push_back(const_cast<char*>(program.c_str()));
    for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);
    if (rc != 0) {
        closeAll();
        return std::nullopt;
    }
    if (in.write >= 0) ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    return Child{pid, in.write, out.read, err.read};
}

// Feeds stdin and reads both output streams until they end; handlers get each chunk read.
void pump(Child& child, std::string input, const Process::DataHandler& onOut, const Process::DataHandler& onErr) {
    std::size_t written = 0;
    if (child.in >= 0 && input.empty()) closeFd(child.in);
    std::array<char, 65536> buffer{};
    while (child.in >= 0 || child.out >= 0 || child.err >= 0) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        int* owners[3];
        for (int* fd : {&child.in, &child.out, &child.err}) {
            if (*fd < 0) continue;
            fds[count] = {*fd, static_cast<short>(fd == &child.in ? POLLOUT : POLLIN), 0};
            owners[count++] = fd;
        }
        if (::poll(fds.data(), count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            int& fd = *owners[i];
            if (&fd == &child.in) {
                const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeFd(fd);
                continue;
            }
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                const auto& handler = &fd == &child.out ? onOut : onErr;
                if (handler) handler(std::string(buffer.data(), static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeFd(fd);
            }
        }
    }
    for (int* fd : {&child.in, &child.out, &child.err}) closeFd(*fd);
}

int waitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::optional<std::string> runToCompletion(const std::vector<std::string>& argv,
                                           const std::optional<std::string>& stdinText) {
    auto child = spawn(argv, stdinText.has_value(), true, false);
    if (!child) return std::nullopt;
    std::string output;
    pump(*child, stdinText.value_or(""), [&](const std::string& chunk) { output += chunk; }, nullptr);
    const int status = waitStatus(child->pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

bool launchDetached(const std::vector<std::string>& argv, const std::string& stdinText) {
    auto child = spawn(argv, true, false, false);
    if (!child) return false;
    // A short text fits the pipe's buffer, so this does not wait for the child to read.
    ::fcntl(child->in, F_SETFL, 0);
    std::size_t done = 0;
    while (done < stdinText.size()) {
        const ssize_t n = ::write(child->in, stdinText.data() + done, stdinText.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    closeFd(child->in);
    std::thread([pid = child->pid] { waitStatus(pid); }).detach();
    return true;
}

struct Process::Shared {
    mutable std::mutex mutex;
    pid_t pid = 0;
    bool launched = false;
    bool reaped = false;
};

std::shared_ptr<Process> Process::create(std::vector<std::string> argv) {
    return std::shared_ptr<Process>(new Process(std::move(argv)));
}

Process::Process(std::vector<std::string> argv) : argv_(std::move(argv)), shared_(std::make_shared<Shared>()) {}

Process::~Process() = default;

bool Process::launch(std::optional<std::string> stdinText, DataHandler onStdout, DataHandler onStderr,
                     TerminationHandler onTermination) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->launched) return false;
    auto child = spawn(argv_, stdinText.has_value(), static_cast<bool>(onStdout), static_cast<bool>(onStderr));
    if (!child) return false;
    shared_->launched = true;
    shared_->pid = child->pid;

    // This thread is the process's serial queue: it blocks in poll and waitid, so an idle child
    // costs nothing.
    std::thread([shared = shared_, child = *child, input = std::move(stdinText).value_or(""),
                 onStdout = std::move(onStdout), onStderr = std::move(onStderr),
                 onTermination = std::move(onTermination)]() mutable {
        pump(child, std::move(input), onStdout, onStderr);
        // Wait without reaping, so terminate() can never signal a recycled pid.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        int status = 0;
        {
            std::lock_guard reapLock(shared->mutex);
            status = waitStatus(child.pid);
            shared->reaped = true;
        }
        Termination termination;
        if (WIFSIGNALED(status)) {
            termination.signal = WTERMSIG(status);
        } else {
            termination.exitStatus = WEXITSTATUS(status);
        }
        if (onTermination) onTermination(termination);
    }).detach();
    return true;
}

void Process::terminate() { signal(SIGTERM); }

void Process::signal(int signalNumber) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->launched && !shared_->reaped) ::kill(shared_->pid, signalNumber);
}

pid_t Process::pid() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->pid;
}

bool Process::isRunning() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->launched && !shared_->reaped;
}

}  // namespace platform
