// The full catalogue walk the servers list makes (every service, its countries, their servers)
// at 1k, 10k and 100k servers: five services with 2, 20 and 200 countries each, 100 servers a
// country. The three catalogues are walked in every round, so the time per server is compared
// within one round; a walk that grows faster than the number of servers shows as a spread.
//
//   build/bench/DataAdapterBench --benchmark_repetitions=5
//
// "spread" is the largest median time per server over the smallest.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Interleaved.h"
#include "core/DataAdapter.h"
#include "core/StaticContext.h"
#include "platform/Json.h"

namespace {

constexpr int kServices = bench::kCatalogueServices;
constexpr int kServersPerCountry = 100;
constexpr int kCountriesPerService[] = {2, 20, 200};

// Every server of every country of every service, through the readers alone, as the servers
// list reads them (all countries of a service in one walk): what the pages then read of each
// server costs the same at any size and would only hide the walk's own cost.
std::size_t walk() {
    std::size_t servers = 0;
    for (const auto& service : DataAdapter::getServiceNames()) servers += DataAdapter::getAllServers(service).size();
    return servers;
}

struct Catalogues {
    std::vector<platform::Json> replies;
    Catalogues() {
        for (const int countries : kCountriesPerService) replies.push_back(platform::Json(bench::catalogueReply(countries, kServersPerCountry)));
    }
};

const Catalogues& catalogues() {
    static const Catalogues built;
    return built;
}

void BM_CatalogueWalk(benchmark::State& state) {
    const auto& built = catalogues();
    bench::Interleaved rounds;
    for (std::size_t i = 0; i < built.replies.size(); ++i) {
        const int servers = kServices * kCountriesPerService[i] * kServersPerCountry;
        rounds.add(std::to_string(servers) + " servers", [&built, i, servers] {
            StaticContext::apiResponse = built.replies[i];
            if (walk() != static_cast<std::size_t>(servers)) std::abort();
        }, servers);
    }
    rounds.run(state);
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        state.counters["ns_per_server_" + std::to_string(kServices * kCountriesPerService[i] * kServersPerCountry)] =
            rounds.medianPerWork(i) * 1e9;
    }
    state.counters["spread"] = rounds.spread();
}

BENCHMARK(BM_CatalogueWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
