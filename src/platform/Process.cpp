#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Exit.h"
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

int waitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A spawned child and our ends of its pipes (-1 where a stream goes to the null device).
struct Child {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

// Opens the pipes of the wanted streams; false (nothing left open) when one cannot be made.
struct ChildPipes {
    Pipe in, out, err;
    void closeAll() {
        for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write}) closeFd(*fd);
    }
    bool open(bool wantIn, bool wantOut, bool wantErr) {
        if ((wantIn && !makePipe(in)) || (wantOut && !makePipe(out)) || (wantErr && !makePipe(err))) {
            closeAll();
            return false;
        }
        return true;
    }
    // Our ends, after the child's ends were closed.
    Child ours(pid_t pid) {
        closeFd(in.read);
        closeFd(out.write);
        closeFd(err.write);
        if (in.write >= 0) ::fcntl(in.write, F_SETFL, O_NONBLOCK);
        return Child{pid, in.write, out.read, err.read};
    }
};

struct Arguments {
    std::string program;
    std::vector<char*> args;
    explicit Arguments(const std::vector<std::string>& argv) : program(resolveCommand(argv[0])) {
        args.reserve(argv.size() + 1);
        args.push_back(const_cast<char*>(program.c_str()));
        for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
        args.push_back(nullptr);
    }
};

std::optional<Child> spawnDetachable(const std::vector<std::string>& argv, bool wantIn, bool wantOut, bool wantErr) {
    ChildPipes pipes;
    if (!pipes.open(wantIn, wantOut, wantErr)) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto stream = [&](int fd, int target, int flags) {
        if (fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
        }
    };
    stream(pipes.in.read, STDIN_FILENO, O_RDONLY);
    stream(pipes.out.write, STDOUT_FILENO, O_WRONLY);
    stream(pipes.err.write, STDERR_FILENO, O_WRONLY);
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

    Arguments arguments(argv);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, arguments.program.c_str(), &actions, &attr, arguments.args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pipes.closeAll();
        return std::nullopt;
    }
    return pipes.ours(pid);
}

// The kernel sends a child its parent-death signal when the *thread* that forked it ends, so
// children tied to this program are forked by one thread that lives as long as the program.
// It blocks every signal, so it never takes a signal meant for the program's own handlers.
class Spawner {
public:
    static Spawner& shared() {
        static std::mutex mutex;
        static Spawner* instance = nullptr;  // never destroyed: its thread never ends
        std::lock_guard lock(mutex);
        // A forked copy of the program has no spawner thread: it makes its own.
        if (!instance || instance->owner_ != ::getpid()) instance = new Spawner();
        return *instance;
    }

    void run(const std::function<void()>& work) {
        Request request{&work};
        std::unique_lock lock(mutex_);
        queue_.push_back(&request);
        changed_.notify_all();
        changed_.wait(lock, [&] { return request.done; });
    }

private:
    struct Request {
        const std::function<void()>* work;
        bool done = false;
    };

    Spawner() {
        std::thread([this] {
            sigset_t all;
            sigfillset(&all);
            ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
            std::unique_lock lock(mutex_);
            for (;;) {
                changed_.wait(lock, [&] { return !queue_.empty(); });
                Request* request = queue_.front();
                queue_.pop_front();
                lock.unlock();
                (*request->work)();
                lock.lock();
                request->done = true;
                changed_.notify_all();
            }
        }).detach();
    }

    const pid_t owner_ = ::getpid();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request*> queue_;
};

// In the forked child: only calls that are safe after fork in a threaded program.
[[noreturn]] void execChild(pid_t parent, const Arguments& arguments, std::array<int, 3> streams, int nullFd,
                            int errorFd) {
    // Signals stay blocked (the spawner's mask) until every handler of ours is gone.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signo = 1; signo < NSIG; ++signo) {
        if (signo != SIGKILL && signo != SIGSTOP) ::sigaction(signo, &byDefault, nullptr);
    }
    // SIGKILL when the program ends; if it already ended, nobody is left to stop this child.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    // Sources moved above the standard numbers first, so no dup2 overwrites another source.
    auto high = [](int fd) { return fd >= 0 && fd < 3 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd; };
    errorFd = high(errorFd);
    nullFd = high(nullFd);
    for (int& fd : streams) fd = high(fd);
    for (int target = 0; target < 3; ++target) {
        const int stream = streams[static_cast<std::size_t>(target)];
        if (::dup2(stream >= 0 ? stream : nullFd, target) < 0) ::_exit(127);
    }
    // Nothing of ours beyond the three streams reaches the tool; the error pipe closes on exec.
    if (errorFd > 3) ::close_range(3, static_cast<unsigned>(errorFd) - 1, 0);
    ::close_range(static_cast<unsigned>(errorFd) + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(arguments.program.c_str(), arguments.args.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(errorFd, &error, sizeof error);
    ::_exit(127);
}

// A child that dies with this program (see Spawner).
std::optional<Child> spawnTied(const std::vector<std::string>& argv, bool wantIn, bool wantOut, bool wantErr) {
    ChildPipes pipes;
    if (!pipes.open(wantIn, wantOut, wantErr)) return std::nullopt;
    Pipe errors;
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0 || !makePipe(errors)) {
        if (nullFd >= 0) ::close(nullFd);
        pipes.closeAll();
        return std::nullopt;
    }
    // Everything the child uses is made before the fork.
    const Arguments arguments(argv);
    const std::array<int, 3> streams{pipes.in.read, pipes.out.write, pipes.err.write};
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    Spawner::shared().run([&] {
        pid = ::fork();
        if (pid == 0) execChild(parent, arguments, streams, nullFd, errors.write);
    });
    ::close(nullFd);
    closeFd(errors.write);
    int childError = 0;
    ssize_t got = 0;
    if (pid > 0) {
        while ((got = ::read(errors.read, &childError, sizeof childError)) < 0 && errno == EINTR) {
        }
    }
    closeFd(errors.read);
    if (pid <= 0 || got != 0) {
        if (pid > 0) waitStatus(pid);
        pipes.closeAll();
        return std::nullopt;
    }
    return pipes.ours(pid);
}

// tied: the child dies with this program; else it may outlive it.
std::optional<Child> spawn(const std::vector<std::string>& argv, bool wantIn, bool wantOut, bool wantErr,
                           bool tied = false) {
    if (argv.empty()) return std::nullopt;
    ignoreSigpipeOnce();
    return tied ? spawnTied(argv, wantIn, wantOut, wantErr) : spawnDetachable(argv, wantIn, wantOut, wantErr);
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

namespace {

// The children asked to stop that have not been reaped yet. The end of the process waits for
// them (up to the last one's SIGKILL, and a little for its reaping), so a tool finishes its own
// clean-up instead of meeting the parent-death SIGKILL half-way. Both ends wait: endProcess, and
// std::exit for a process that ends that way.
struct Stopping {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    std::chrono::steady_clock::time_point lastKill{};

    static Stopping& shared() {
        static Stopping* const instance = new Stopping();  // used until the very end
        return *instance;
    }

    // counted: the child is new here; else only its SIGKILL may come later.
    void add(std::chrono::steady_clock::time_point kill, bool counted) {
        static std::once_flag once;
        std::call_once(once, [] {
            platform::atEnd([] { shared().awaitAll(); });
            std::atexit([] { shared().awaitAll(); });
        });
        std::lock_guard lock(mutex);
        if (counted) ++count;
        lastKill = std::max(lastKill, kill);
    }

    void remove() {
        std::lock_guard lock(mutex);
        --count;
        changed.notify_all();
    }

    void awaitAll() {
        std::unique_lock lock(mutex);
        changed.wait_until(lock, lastKill + std::chrono::seconds(2), [&] { return count == 0; });
    }
};

}  // namespace

struct Process::Shared {
    mutable std::mutex mutex;
    std::condition_variable reapedChanged;
    pid_t pid = 0;
    bool launched = false;
    bool reaped = false;
    bool stopping = false;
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
    auto child =
        spawn(argv_, stdinText.has_value(), static_cast<bool>(onStdout), static_cast<bool>(onStderr), /*tied=*/true);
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
            shared->reapedChanged.notify_all();
            if (shared->stopping) Stopping::shared().remove();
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

void Process::terminate() { stop(SIGTERM); }

void Process::stop(int signalNumber, std::chrono::milliseconds grace) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->launched || shared_->reaped) return;
    ::kill(shared_->pid, signalNumber);
    const auto kill = std::chrono::steady_clock::now() + grace;
    Stopping::shared().add(kill, !shared_->stopping);
    shared_->stopping = true;
    // The pid stays ours until the reaping, which takes the same lock.
    std::thread([shared = shared_, kill] {
        std::unique_lock timerLock(shared->mutex);
        if (!shared->reapedChanged.wait_until(timerLock, kill, [&] { return shared->reaped; })) {
            ::kill(shared->pid, SIGKILL);
        }
    }).detach();
}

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
