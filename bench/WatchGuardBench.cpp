// The account watchdog's loop with a short interval (2 ms, a real sleep) against the backend
// fixture on loopback: how long a run of checks takes from the backend seeing the first of them
// to its seeing the last, and until the main thread has handled every reply.
//
//   build/bench/WatchGuardBench
//
// ms_per_check: between two checks the backend sees (the interval is 2 ms of it);
// ms_all_handled: a run of 20 checks, from its first request until every reply was handled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "AppWorld.h"
#include "Controllers/WatchGuardService.h"
#include "core/HttpClient.h"
#include "core/SharedPreferences.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChecks = 20;

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void WatchGuardShortInterval(benchmark::State& state) {
    apptest::World world;
    world.replyStatus("OK");
    HttpClient::baseUrls.replace({world.loginUrl()});
    SharedPreferences::shared().setValue(std::string("user"), "USERNAME");
    SharedPreferences::shared().setValue(std::string("pw"), "PASSWORD");
    auto& service = WatchGuardService::shared();
    service.setInterval(2ms);
    // Each reply prints a line; kept out of the benchmark's report.
    std::ostringstream swallowed;
    auto* const printed = std::cout.rdbuf(swallowed.rdbuf());
    service.start();  // runs until the process ends

    std::vector<double> perCheck;
    std::vector<double> allHandled;
    for (auto _ : state) {
        const std::size_t first = world.logins().size() + 1;
        if (!world.waitForRequests(first, 60s)) std::abort();
        const auto start = std::chrono::steady_clock::now();
        if (!world.waitForRequests(first + kChecks - 1, 60s)) std::abort();
        const auto seen = std::chrono::steady_clock::now();
        // Every reply of the run handled: as many "Status OK" lines as checks so far, or more.
        const auto handled = [&] {
            const std::string text = swallowed.str();
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= first + kChecks - 1;
        };
        if (!apptest::runUntil(handled, 60s)) std::abort();
        const auto done = std::chrono::steady_clock::now();
        perCheck.push_back(std::chrono::duration<double, std::milli>(seen - start).count() / (kChecks - 1));
        allHandled.push_back(std::chrono::duration<double, std::milli>(done - start).count());
    }
    std::cout.rdbuf(printed);
    state.counters["ms_per_check"] = median(perCheck);
    state.counters["ms_all_handled"] = median(allHandled);
    state.counters["failed"] = static_cast<double>(service.failed);
}

BENCHMARK(WatchGuardShortInterval)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
