// Start-up benchmark: exec to the program's window first painted and exec to the login page
// painted, each against exec to the first paint of a bare Qt window of the same size started in
// the same round, alternating, with dnsmasq and the backend fixture on loopback. The ratios are
// medians of the rounds' own ratios. Also the resident memory with the login page shown and the
// events during an idle two seconds.
//
//   build/bench/startup/startup_bench [rounds, 9 by default]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "AppWorld.h"
#include "Probe.h"

extern char** environ;

namespace {

struct Run {
    double firstPaintMs = -1;
    double loginPageMs = -1;  // the program only
    long rssKb = -1;
    int idleEvents = -1;
    int idlePaints = -1;
};

Run launch(const char* program) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    setenv("ZEPHYRMONT_BENCH_T0", std::to_string(startupbench::nowNs()).c_str(), 1);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (spawned != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run run;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::sscanf(line.c_str(), "first_paint_ms %lf", &run.firstPaintMs);
        std::sscanf(line.c_str(), "login_page_ms %lf", &run.loginPageMs);
        std::sscanf(line.c_str(), "rss_kb %ld", &run.rssKb);
        std::sscanf(line.c_str(), "idle_events %d idle_paints %d", &run.idleEvents, &run.idlePaints);
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    apptest::World world;  // fake whoami answering root, private settings and temporary folders
    apptest::Dnsmasq dns({"panel.zephyrmont.test,mchost=" + apptest::txtValue(world.loginUrl())});
    if (!dns.ready()) {
        std::fprintf(stderr, "dnsmasq did not start\n");
        return 1;
    }
    world.useResolver(dns.port());

    std::vector<double> bare, firstPaint, loginPage, firstPaintRatio, loginPageRatio;
    Run last;
    for (int i = 0; i < runs; ++i) {
        // Which goes first alternates, so a machine getting busier weighs on both alike.
        const bool bareFirst = i % 2 == 0;
        const Run first = launch(bareFirst ? STARTUP_BARE : STARTUP_APP);
        const Run second = launch(bareFirst ? STARTUP_APP : STARTUP_BARE);
        const Run& b = bareFirst ? first : second;
        const Run& a = bareFirst ? second : first;
        if (b.firstPaintMs < 0 || a.firstPaintMs < 0 || a.loginPageMs < 0) {
            std::fprintf(stderr, "run %d failed (bare %.2f, first paint %.2f, login page %.2f)\n", i, b.firstPaintMs,
                         a.firstPaintMs, a.loginPageMs);
            return 1;
        }
        bare.push_back(b.firstPaintMs);
        firstPaint.push_back(a.firstPaintMs);
        loginPage.push_back(a.loginPageMs);
        firstPaintRatio.push_back(a.firstPaintMs / b.firstPaintMs);
        loginPageRatio.push_back(a.loginPageMs / b.firstPaintMs);
        last = a;
        std::printf("run %d: bare %.1f ms, first paint %.1f ms, login page %.1f ms\n", i, b.firstPaintMs,
                    a.firstPaintMs, a.loginPageMs);
    }
    std::printf("median bare window %.1f ms, first paint %.1f ms, login page %.1f ms\n", median(bare),
                median(firstPaint), median(loginPage));
    std::printf("first paint / bare window: %.2f (target < 1.5)\n", median(firstPaintRatio));
    std::printf("login page / bare window: %.2f (target < 2.2)\n", median(loginPageRatio));
    std::printf("resident memory with the login page shown: %.1f MB (target < 40)\n", static_cast<double>(last.rssKb) / 1024.0);
    std::printf("idle 2 s with the login page: %d events, %d paints\n", last.idleEvents, last.idlePaints);
    return 0;
}
