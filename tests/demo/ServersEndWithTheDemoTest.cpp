// The demo's servers end with the demo however it ends: the demo program killed or stopped, and a
// test process hosting the provider killed or gone without stopping it. dnsmasq drops root once it
// runs, and with it the parent-death signal it was started with, so its end is the demo's doing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "DemoProgram.h"
#include "LoopbackPorts.h"
#include "Provider.h"
#include "platform/DnsClient.h"
#include "support/ForkedProgram.h"
#include "support/TestEnv.h"

using namespace std::chrono_literals;
using testing::Contains;
using testing::IsEmpty;

namespace {

// Through syscall: glibc 2.36 declares the pidfd calls without C linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void pidfdKill(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

// Every process below root, each held by a pidfd, so its end shows whoever reaps it.
class Descendants {
public:
    explicit Descendants(pid_t root) {
        std::vector<pid_t> parents{root};
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            for (const auto& child : testsupport::childProcesses(parent)) {
                const int fd = pidfdOpen(child.pid);
                if (fd < 0) continue;
                held_.push_back({child.pid, commandName(child.pid), fd});
                parents.push_back(child.pid);
            }
        }
    }

    // Whatever is left goes with the test.
    ~Descendants() {
        for (const auto& process : held_) pidfdKill(process.fd);
        stillRunningAfterWait();
        for (const auto& process : held_) ::close(process.fd);
    }

    Descendants(const Descendants&) = delete;
    Descendants& operator=(const Descendants&) = delete;

    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& process : held_) names.push_back(process.name);
        return names;
    }

    // Waits within the generous wait until every one of them has ended, reaping those this test
    // adopted; the names of those still running then.
    std::vector<std::string> stillRunningAfterWait() const {
        std::vector<std::string> running;
        demobackend::waitUntil(
            [&] {
                running.clear();
                for (const auto& process : held_) {
                    pollfd ended{process.fd, POLLIN, 0};
                    if (::poll(&ended, 1, 0) != 1) running.push_back(process.name);
                }
                // An ended one this test adopted is reaped here (no effect on the others).
                for (const auto& process : held_) ::waitpid(process.pid, nullptr, WNOHANG);
                return running.empty();
            },
            testsupport::kGenerousWait);
        return running;
    }

private:
    struct Held {
        pid_t pid;
        std::string name;
        int fd;
    };

    static std::string commandName(pid_t pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }

    std::vector<Held> held_;
};

// The provider's name in both hosts (the end-to-end provider's default).
constexpr const char* kPanelName = "panel.e2e.test";

// Where the provider serves.
struct Ports {
    int backend = 0;
    int dns = 0;
    int shadowsocks = 0;
};

// A process that runs the demo's servers: started, then ended with a signal.
class Host {
public:
    virtual ~Host() = default;
    virtual pid_t pid() = 0;
    // Empty once it serves; else why not.
    virtual std::string error() = 0;
    virtual Ports ports() = 0;
    virtual void send(int signalNumber) = 0;
    // Its exit status, or 128 + the signal that ended it; -1 when it has not ended in time.
    virtual int waitForEnd() = 0;
};

// The demo program, or the shell that started it in its background as scripts/run does; SIGTERM
// is the program's own clean stop.
class DemoProgramHost : public Host {
public:
    explicit DemoProgramHost(bool throughShell) : program_({"--panel-name", kPanelName}, throughShell) {}
    pid_t pid() override { return program_.process().pid(); }
    std::string error() override {
        if (!program_.launched()) return "the demo backend did not start";
        if (!program_.waitUntilReady()) return "the demo backend ended with " + std::to_string(program_.exitStatus());
        return {};
    }
    Ports ports() override { return {program_.backendPort(), program_.dnsPort(), program_.shadowsocksPort()}; }
    void send(int signalNumber) override { program_.process().signal(signalNumber); }
    int waitForEnd() override { return program_.waitForEnd() ? program_.exitStatus() : -1; }

private:
    demotest::DemoProgram program_;
};

// A copy of this test hosting the provider, as the end-to-end tests do; SIGTERM makes it exit at
// once, without stopping the provider.
class ProviderCopyHost : public Host {
public:
    ProviderCopyHost()
        : copy_([](testsupport::ForkedProgram& self) {
              // Blocked before any thread starts, so only the sigwait below takes it.
              sigset_t term;
              sigemptyset(&term);
              sigaddset(&term, SIGTERM);
              ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
              e2e::Provider provider;
              if (!provider.ready()) {
                  self.report("no provider: " + provider.error());
                  ::_exit(1);
              }
              const std::string& resolver = provider.resolver();
              self.report(std::to_string(provider.backend().port()) + " " +
                          resolver.substr(resolver.rfind(':') + 1) + " " +
                          std::to_string(provider.shadowsocks().port()));
              int received = 0;
              sigwait(&term, &received);
              ::_exit(0);
          }) {
        line_ = copy_.readLine();
        std::istringstream(line_) >> ports_.backend >> ports_.dns >> ports_.shadowsocks;
    }
    pid_t pid() override { return copy_.pid(); }
    std::string error() override { return ports_.shadowsocks > 0 ? "" : "the copy said: " + line_; }
    Ports ports() override { return ports_; }
    void send(int signalNumber) override { ::kill(copy_.pid(), signalNumber); }
    int waitForEnd() override {
        const auto status = testsupport::ForkedProgram::waitForChild(copy_.pid());
        if (!status) return -1;
        return WIFSIGNALED(*status) ? 128 + WTERMSIG(*status) : WEXITSTATUS(*status);
    }

private:
    testsupport::ForkedProgram copy_;
    std::string line_;
    Ports ports_;
};

bool dnsAnswers(int port) { return platform::dns::queryTxt("127.0.0.1", port, kPanelName, 500ms).ok(); }

enum class Hosted { byDemoProgram, byShellOfDemoProgram, byTestCopy };

struct Ending {
    const char* name;
    Hosted host;  // the one that gets the signal
    int signalNumber;
    int exitStatus;  // or 128 + the signal
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class ServersEndWithTheDemo : public testing::TestWithParam<Ending> {};

TEST_P(ServersEndWithTheDemo, NoServerOfItIsLeft) {
    const Ending& ending = GetParam();
    ASSERT_TRUE(testsupport::ForkedProgram::adoptOrphans());
    std::unique_ptr<Host> host;
    if (ending.host == Hosted::byTestCopy) {
        host = std::make_unique<ProviderCopyHost>();
    } else {
        host = std::make_unique<DemoProgramHost>(ending.host == Hosted::byShellOfDemoProgram);
    }
    ASSERT_GT(host->pid(), 0);
    ASSERT_EQ(host->error(), "");
    const Ports ports = host->ports();
    ASSERT_TRUE(demobackend::acceptsTcp(ports.backend));
    ASSERT_TRUE(demobackend::acceptsTcp(ports.shadowsocks));
    ASSERT_TRUE(dnsAnswers(ports.dns));
    const Descendants servers(host->pid());
    ASSERT_THAT(servers.names(), Contains("dnsmasq"));
    ASSERT_THAT(servers.names(), Contains("ss-server"));

    host->send(ending.signalNumber);
    EXPECT_EQ(host->waitForEnd(), ending.exitStatus);
    EXPECT_THAT(servers.stillRunningAfterWait(), IsEmpty());
    EXPECT_FALSE(dnsAnswers(ports.dns));
    EXPECT_FALSE(demobackend::acceptsTcp(ports.shadowsocks));
    EXPECT_FALSE(demobackend::acceptsTcp(ports.backend));
    // Nothing the demo started is left as this test's orphan, not even unreaped.
    std::vector<int> orphans;
    for (const auto& child : testsupport::childProcesses()) orphans.push_back(child.pid);
    EXPECT_THAT(orphans, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Endings, ServersEndWithTheDemo,
                         testing::Values(Ending{"DemoProgramKilled", Hosted::byDemoProgram, SIGKILL, 128 + SIGKILL},
                                         Ending{"DemoProgramStopped", Hosted::byDemoProgram, SIGTERM, 0},
                                         Ending{"ShellOfTheDemoProgramKilled", Hosted::byShellOfDemoProgram, SIGKILL,
                                                128 + SIGKILL},
                                         Ending{"ProviderCopyKilled", Hosted::byTestCopy, SIGKILL, 128 + SIGKILL},
                                         Ending{"ProviderCopyExitsWithoutStoppingIt", Hosted::byTestCopy, SIGTERM, 0}),
                         [](const testing::TestParamInfo<Ending>& endingInfo) { return std::string(endingInfo.param.name); });

}  // namespace
