// zephyrmont_server_keeper PROGRAM [ARGUMENT...]: runs PROGRAM (an absolute path) as its only child
// and ends with it, exiting with its status (128 + the signal that ended it).
//
// The demo's servers run under it so that they end with whoever started them, however that ends.
// A server that drops root (dnsmasq) loses the parent-death signal it was started with; this keeper
// keeps its credentials and so its own: SIGTERM when its parent ends. That, and SIGTERM, SIGINT or
// SIGHUP from anyone, is passed on to the server, which gets SIGKILL when it has not ended a grace
// later, or when this keeper dies.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Under the grace after which the starter kills this keeper (platform::Process::kStopGrace).
constexpr std::chrono::seconds kGrace{3};

int exitCode(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

// The server's status once it has ended; nothing before.
bool reaped(pid_t server, int& status) { return ::waitpid(server, &status, WNOHANG) == server; }

// Passes signalNumber on and waits for the server's end, killing it after the grace.
int stop(pid_t server, int signalNumber, const sigset_t& watched) {
    using namespace std::chrono;
    ::kill(server, signalNumber);
    const auto deadline = steady_clock::now() + kGrace;
    int status = 0;
    while (!reaped(server, status)) {
        const auto left = duration_cast<nanoseconds>(deadline - steady_clock::now());
        if (left <= nanoseconds::zero()) {
            ::kill(server, SIGKILL);
            while (::waitpid(server, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        // Wakes for SIGCHLD (any other signal is left: the server is on its way out).
        const auto whole = duration_cast<seconds>(left);
        const timespec wait{static_cast<time_t>(whole.count()), static_cast<long>((left - whole).count())};
        ::sigtimedwait(&watched, nullptr, &wait);
    }
    return exitCode(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] != '/') {
        std::fputs("usage: zephyrmont_server_keeper /PATH/OF/PROGRAM [ARGUMENT...]\n", stderr);
        return 64;
    }
    // Blocked, so each of them waits for sigwaitinfo below, SIGCHLD included.
    sigset_t watched;
    sigemptyset(&watched);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&watched, s);
    ::sigprocmask(SIG_BLOCK, &watched, nullptr);

    // Until here the starter's own death signal (SIGKILL) holds, and nothing has started yet. A
    // starter that ended before the request shows as another parent.
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) return 1;

    const pid_t keeper = ::getpid();
    const pid_t server = ::fork();
    if (server < 0) {
        std::perror("zephyrmont_server_keeper: fork");
        return 1;
    }
    if (server == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != keeper) ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }

    for (;;) {
        const int signalNumber = ::sigwaitinfo(&watched, nullptr);
        int status = 0;
        if (signalNumber == SIGCHLD) {
            if (reaped(server, status)) return exitCode(status);
        } else if (signalNumber > 0) {
            return stop(server, signalNumber, watched);
        }
    }
}
