#include "support/ForkedProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "support/TestEnv.h"

namespace testsupport {

ForkedProgram::ForkedProgram(const std::function<void(ForkedProgram& self)>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        write_ = fds[1];
        body(*this);
        ::_exit(0);
    }
    ::close(fds[1]);
    read_ = fds[0];
}

ForkedProgram::~ForkedProgram() {
    if (read_ >= 0) ::close(read_);
    // A program still there goes with the test.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ForkedProgram::report(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(write_, text.data(), text.size());
}

std::string ForkedProgram::readLine() {
    std::string line;
    char c = 0;
    while (true) {
        pollfd fd{read_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(kGenerousWait.count())) <= 0) return {};
        if (::read(read_, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

bool ForkedProgram::adoptOrphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::optional<int> ForkedProgram::waitForChild(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace testsupport
