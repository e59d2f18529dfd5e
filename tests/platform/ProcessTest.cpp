#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <vector>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/Exit.h"
#include "support/ForkedProgram.h"
#include "support/TestEnv.h"

using platform::Process;
using platform::runToCompletion;

namespace {

// Everything a launched process reported, in the order it was reported.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;  // "out:<chunk>", "err:<chunk>", "end:<status>/<signal>"
    std::set<std::thread::id> threads;
    bool onMain = false;
    bool ended = false;

    void add(std::string event) {
        std::lock_guard lock(mutex);
        ended = ended || event.rfind("end:", 0) == 0;
        events.push_back(std::move(event));
        threads.insert(std::this_thread::get_id());
        onMain = onMain || platform::MainQueue::isMainThread();
        changed.notify_all();
    }
    bool launch(Process& process, std::optional<std::string> input = std::nullopt, bool withErr = true) {
        return process.launch(
            std::move(input), [this](const std::string& c) { add("out:" + c); },
            withErr ? Process::DataHandler([this](const std::string& c) { add("err:" + c); }) : nullptr,
            [this](Process::Termination t) { add("end:" + std::to_string(t.exitStatus) + "/" + std::to_string(t.signal)); });
    }
    bool waitEnd(std::chrono::milliseconds timeout = testsupport::kGenerousWait) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return ended; });
    }
    std::string joined(const std::string& prefix) {
        std::lock_guard lock(mutex);
        std::string all;
        for (const auto& e : events) {
            if (e.rfind(prefix, 0) == 0) all += e.substr(prefix.size());
        }
        return all;
    }
};

std::shared_ptr<Process> shell(const std::string& script) { return Process::create({"/bin/sh", "-c", script}); }

// Waits for the first output chunk (the child's "ready").
bool waitFirstEvent(Recorder& r) {
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, testsupport::kGenerousWait, [&] { return !r.events.empty(); });
}

}  // namespace

TEST(Process, ChunksArriveInOrderOffTheMainThreadAndTerminationComesLast) {
    Recorder r;
    // Output keeps flowing on stdout after the child closed stderr, and the other way round.
    auto p = shell("for i in 1 2 3; do echo out$i; echo err$i >&2; sleep 0.05; done; exec 2>&-; echo tail; exit 7");
    ASSERT_TRUE(r.launch(*p));
    ASSERT_TRUE(r.waitEnd());
    EXPECT_EQ(r.joined("out:"), "out1\nout2\nout3\ntail\n");
    EXPECT_EQ(r.joined("err:"), "err1\nerr2\nerr3\n");
    EXPECT_EQ(r.events.back(), "end:7/0");
    EXPECT_EQ(r.threads.size(), 1u) << "all handlers of one process run on one queue";
    EXPECT_FALSE(r.onMain);
}

TEST(Process, StandardInputIsWrittenThenClosed) {
    Recorder r;
    // cat only ends once its input is closed; a large text must not dead-lock against the output.
    std::string big(1 << 20, 'x');
    big += "\nend\n";
    auto p = Process::create({"/bin/cat"});
    ASSERT_TRUE(r.launch(*p, big));
    ASSERT_TRUE(r.waitEnd());
    EXPECT_EQ(r.joined("out:"), big);
    EXPECT_EQ(r.events.back(), "end:0/0");
}

TEST(Process, StreamWithoutHandlerGoesToTheNullDevice) {
    Recorder r;
    auto p = shell("head -c 1000000 /dev/zero >&2; echo done");
    ASSERT_TRUE(r.launch(*p, std::nullopt, /*withErr=*/false));
    ASSERT_TRUE(r.waitEnd());
    EXPECT_EQ(r.joined("out:"), "done\n");
    EXPECT_EQ(r.joined("err:"), "");
}

TEST(Process, LaunchFailsForAProgramThatCannotStart) {
    testsupport::ScratchDir dir;
    testsupport::writeFile(dir.file("not-executable"), "#!/bin/sh\necho hi\n", 0644);
    for (const std::string& program : {std::string("/nonexistent/tool"), dir.file("not-executable"), dir.path()}) {
        Recorder r;
        auto p = Process::create({program});
        EXPECT_FALSE(r.launch(*p)) << program;
        EXPECT_FALSE(p->isRunning());
        EXPECT_EQ(p->pid(), 0);
        p->terminate();  // no effect, no crash
    }
}

TEST(Process, LaunchesOnlyOnce) {
    Recorder r;
    auto p = shell("exit 0");
    ASSERT_TRUE(r.launch(*p));
    EXPECT_FALSE(r.launch(*p));
    ASSERT_TRUE(r.waitEnd());
}

TEST(Process, TerminateSendsSigtermAndHasNoEffectAfterTheEnd) {
    Recorder r;
    auto p = Process::create({"/bin/sleep", "30"});
    p->terminate();  // before launch: nothing happens
    ASSERT_TRUE(r.launch(*p));
    EXPECT_TRUE(p->isRunning());
    EXPECT_GT(p->pid(), 0);
    p->terminate();
    ASSERT_TRUE(r.waitEnd());
    EXPECT_EQ(r.events.back(), "end:0/" + std::to_string(SIGTERM));
    EXPECT_FALSE(p->isRunning());
    p->terminate();
    p->signal(SIGKILL);
    EXPECT_EQ(r.events.size(), 1u);
}

TEST(Process, ArbitrarySignalsReachTheChild) {
    Recorder r;
    auto p = shell("trap 'echo got-int; exit 3' INT; echo ready; while :; do sleep 0.05; done");
    ASSERT_TRUE(r.launch(*p));
    // Wait for the trap to be installed before signalling.
    {
        std::unique_lock lock(r.mutex);
        ASSERT_TRUE(r.changed.wait_for(lock, testsupport::kGenerousWait, [&] { return !r.events.empty(); }));
    }
    p->signal(SIGINT);
    ASSERT_TRUE(r.waitEnd());
    EXPECT_EQ(r.joined("out:"), "ready\ngot-int\n");
    EXPECT_EQ(r.events.back(), "end:3/0");
}

TEST(Process, ChildGetsOnlyItsStandardStreamsAndDefaultSignals) {
    // A descriptor of ours without close-on-exec must not reach the child either.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto out = runToCompletion({"/bin/sh", "-c", "ls /proc/self/fd | sort -n | tr '\\n' ' '; grep SigIgn /proc/self/status"});
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->substr(0, out->find("SigIgn")), "0 1 2 3 ") << "3 is ls's own directory";
    // Only the classic signals matter here; the C library keeps two real-time ones for itself.
    const auto mask = std::stoull(out->substr(out->find("SigIgn:") + 8), nullptr, 16);
    EXPECT_EQ(mask & 0x7fffffffULL, 0u) << *out;
}

TEST(Process, RunToCompletionResults) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> input;
        std::optional<std::string> expected;
    } cases[] = {
        {{"/bin/sh", "-c", "true"}, std::nullopt, ""},
        {{"/bin/sh", "-c", "printf 'root\\n'"}, std::nullopt, "root\n"},
        {{"/bin/sh", "-c", "echo out; echo err >&2"}, std::nullopt, "out\n"},
        {{"/bin/sh", "-c", "echo partial; exit 1"}, std::nullopt, std::nullopt},
        {{"/bin/sh", "-c", "kill -TERM $$"}, std::nullopt, std::nullopt},
        {{"/no/such/program"}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {{"/bin/cat"}, std::string("fed \"$(x)\"\n"), "fed \"$(x)\"\n"},
        {{"/bin/cat"}, std::nullopt, ""},  // stdin is the null device
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runToCompletion(c.argv, c.input), c.expected) << (c.argv.empty() ? "" : c.argv.back());
    }
}

TEST(Process, ConcurrentRunsFromManyThreadsLeaveNoZombieOrDescriptor) {
    const auto before = testsupport::openDescriptors();
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string word = std::to_string(t) + "-" + std::to_string(i);
                if (runToCompletion({"/bin/echo", word}) == word + "\n") ++succeeded;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded, 50);

    // Launched processes too: each is reaped once it ends.
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::shared_ptr<Process>> processes;
    for (int i = 0; i < 10; ++i) {
        recorders.push_back(std::make_unique<Recorder>());
        processes.push_back(shell("echo " + std::to_string(i)));
        ASSERT_TRUE(recorders.back()->launch(*processes.back(), std::string("in")));
    }
    for (auto& r : recorders) ASSERT_TRUE(r->waitEnd());
    EXPECT_EQ(testsupport::zombieChildren(), 0);
    EXPECT_EQ(testsupport::openDescriptors(), before);
}

TEST(Process, SystemCommandsAreMappedAndOverridable) {
    testsupport::ScratchDir tools;
    testsupport::writeScript(tools.file("whoami"), "echo fake-user \"$@\"\n");
    EXPECT_EQ(runToCompletion({"/usr/bin/whoami"}), runToCompletion({"/usr/bin/id", "-un"}));
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", tools.path());
    EXPECT_EQ(runToCompletion({"/usr/bin/whoami", "a b"}), "fake-user a b\n");
    // Paths outside the table are never replaced.
    testsupport::writeScript(tools.file("echo"), "echo replaced\n");
    EXPECT_EQ(runToCompletion({"/bin/echo", "real"}), "real\n");
}

TEST(Process, AnIdleChildCostsNoCpuHere) {
    Recorder r;
    auto p = Process::create({"/bin/sleep", "30"});
    ASSERT_TRUE(r.launch(*p, std::string("")));
    auto cpu = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    };
    const auto before = cpu();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(cpu() - before, std::chrono::milliseconds(20)) << "the reader thread must block, not poll";
    p->terminate();
    ASSERT_TRUE(r.waitEnd());
}

TEST(Process, LaunchDetachedHandsOverItsInputAndIsReaped) {
    testsupport::ScratchDir dir;
    const std::string out = dir.file("got");
    // The child reads only after a pause: the text must already be waiting in its input.
    ASSERT_TRUE(platform::launchDetached({"/bin/sh", "-c", "sleep 0.2; cat > " + out + ".part && mv " + out + ".part " + out},
                                         "secret \"$x\"\n"));
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(testsupport::readFile(out), "secret \"$x\"\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(testsupport::zombieChildren(), 0);
    EXPECT_FALSE(platform::launchDetached({"/no/such/program"}, "x"));
}

struct StopCase {
    std::string script;  // prints "ready" once its traps are set
    int signal;
    std::chrono::milliseconds grace;
    std::string end;
};

TEST(Process, StopSendsItsSignalThenSigkillToAChildStillThereAfterTheGrace) {
    using namespace std::chrono_literals;
    const StopCase cases[] = {
        // An ignored signal stays ignored across exec: only SIGKILL ends this one.
        {"trap '' TERM; echo ready; exec sleep 30", SIGTERM, 200ms, "end:0/" + std::to_string(SIGKILL)},
        {"trap '' INT; echo ready; exec sleep 30", SIGINT, 200ms, "end:0/" + std::to_string(SIGKILL)},
        // A child that leaves on the signal is never killed, however long it takes.
        {"trap 'exit 3' INT; echo ready; while :; do sleep 0.05; done", SIGINT, testsupport::kGenerousWait, "end:3/0"},
        {"echo ready; exec sleep 30", SIGTERM, testsupport::kGenerousWait, "end:0/" + std::to_string(SIGTERM)},
    };
    for (const auto& c : cases) {
        Recorder r;
        auto p = shell(c.script);
        ASSERT_TRUE(r.launch(*p));
        ASSERT_TRUE(waitFirstEvent(r)) << c.script;
        p->stop(c.signal, c.grace);
        ASSERT_TRUE(r.waitEnd()) << c.script;
        EXPECT_EQ(r.events.back(), c.end) << c.script;
        EXPECT_FALSE(p->isRunning());
    }
}

TEST(Process, TerminateEndsAChildIgnoringSigtermWithinItsGrace) {
    Recorder r;
    auto p = shell("trap '' TERM; echo ready; exec sleep 300");
    ASSERT_TRUE(r.launch(*p));
    ASSERT_TRUE(waitFirstEvent(r));
    p->terminate();
    ASSERT_TRUE(r.waitEnd());
    EXPECT_EQ(r.events.back(), "end:0/" + std::to_string(SIGKILL));
}

TEST(Process, LaunchedChildGetsOnlyItsStandardStreamsAndDefaultSignals) {
    // A descriptor of ours without close-on-exec, an ignored and a blocked signal: none of them
    // reach the child.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::signal(SIGUSR1, SIG_IGN);
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, nullptr), 0);
    Recorder r;
    auto p = shell("ls /proc/self/fd | sort -n | tr '\\n' ' '; grep -E 'Sig(Ign|Blk)' /proc/self/status");
    ASSERT_TRUE(r.launch(*p, std::string("x")));
    ASSERT_TRUE(r.waitEnd());
    ::close(fds[0]);
    ::close(fds[1]);
    const std::string out = r.joined("out:");
    EXPECT_EQ(out.substr(0, out.find("Sig")), "0 1 2 3 ") << "3 is ls's own directory";
    for (const std::string field : {"SigBlk:", "SigIgn:"}) {
        const auto at = out.find(field);
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(std::stoull(out.substr(at + field.size() + 1), nullptr, 16) & 0x7fffffffULL, 0u) << field << out;
    }
}

// The tool is launched from a thread that ends at once; it must live on while the program does,
// and die when the program is killed.
TEST(Process, ALaunchedToolDiesWithTheProgramNotWithTheThreadThatLaunchedIt) {
    ASSERT_TRUE(testsupport::ForkedProgram::adoptOrphans());
    testsupport::ForkedProgram program([](testsupport::ForkedProgram& self) {
        std::shared_ptr<Process> tool;
        std::thread([&] {
            tool = Process::create({"/bin/sleep", "300"});
            tool->launch(std::nullopt, nullptr, nullptr, nullptr);
        }).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        self.report(std::to_string(tool->pid()) + (tool->isRunning() ? " running" : " ended"));
        for (;;) ::pause();
    });
    ASSERT_GT(program.pid(), 0);
    const std::string line = program.readLine();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.substr(line.find(' ')), " running");
    const pid_t tool = std::stoi(line);
    ASSERT_EQ(::kill(program.pid(), SIGKILL), 0);
    ASSERT_TRUE(testsupport::ForkedProgram::waitForChild(program.pid()));
    const auto status = testsupport::ForkedProgram::waitForChild(tool);
    ASSERT_TRUE(status) << "the tool outlived the program";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

// A program that stops its tool and ends at once still lets the tool finish its clean-up, whether
// it ends the program's way or through std::exit.
TEST(Process, TheEndOfTheProgramWaitsForAStoppedToolToFinish) {
    const std::vector<std::pair<const char*, void (*)()>> ends = {
        {"endProcess", [] { platform::endProcess(0); }},
        {"std::exit", [] { std::exit(0); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        testsupport::ScratchDir dir;
        const std::string marker = dir.file("cleaned-up");
        testsupport::ForkedProgram program([&, end = end](testsupport::ForkedProgram&) {
            Recorder r;
            auto tool = shell("trap 'sleep 0.3; echo done > " + marker + "; exit 0' TERM; echo ready; "
                              "while :; do sleep 0.05; done");
            if (!r.launch(*tool) || !waitFirstEvent(r)) ::_exit(2);
            tool->terminate();
            end();
        });
        ASSERT_GT(program.pid(), 0);
        const auto status = testsupport::ForkedProgram::waitForChild(program.pid());
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status));  // a leak check at exit may set its own status
        EXPECT_EQ(testsupport::readFile(marker), "done\n");
    }
}
