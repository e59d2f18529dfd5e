// ProcessHelper::execute of /bin/true against a bare posix_spawn + waitpid of the same program.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "drivers/ProcessHelper.h"

extern char** environ;

static void BM_BareSpawnWait(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_BareSpawnWait)->UseRealTime();

static void BM_ProcessHelperExecute(benchmark::State& state) {
    for (auto _ : state) {
        auto out = ProcessHelper::execute({"/bin/true"});
        if (!out) state.SkipWithError("execute failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ProcessHelperExecute)->UseRealTime();

BENCHMARK_MAIN();
