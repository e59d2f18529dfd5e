// Reading a reply whose catalogue has 1k, 10k and 100k countries: platform::Json::parse (ordered,
// the reader of every reply) against nlohmann::json::parse (unordered, a tree of std::map) of the
// same text, all six in every round. A reader that grows faster than the members shows as a spread
// of its time per member across the sizes.
//
//   build/bench/JsonParseBench --benchmark_repetitions=3
//
// ns_per_member_N: median time per country member at N countries; spread: largest over smallest
// of ours across the sizes (target: under 1.5); ratio_N: ours over nlohmann::json at N.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Interleaved.h"
#include "platform/Json.h"

namespace {

constexpr int kSizes[] = {1000, 10000, 100000};

// About 50 bytes a country, as in a real catalogue of one server per country (100k: 5 MB).
std::string reply(int countries) {
    std::string text = R"({"User":{"Status":"OK"},"Services":[{"name":"Shadowsocks","countries":{)";
    for (int c = 0; c < countries; ++c) {
        // Names in no sorted order.
        text += (c ? ",\"" : "\"") + std::to_string((c * 7919) % countries) + R"(":[{"ServerName":"s)" +
                std::to_string(c) + R"(","_order":)" + std::to_string(c % 50) + "}]";
    }
    return text + "}}]}";
}

std::size_t countriesOf(const platform::Json& root) { return root.raw()["Services"][0]["countries"].size(); }

void BM_ReplyParse(benchmark::State& state) {
    std::vector<std::string> texts;
    for (const int size : kSizes) texts.push_back(reply(size));
    bench::Interleaved rounds;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t members = static_cast<std::size_t>(kSizes[i]);
        rounds.add("ours " + std::to_string(members), [&texts, i, members] {
            const auto parsed = platform::Json::parse(texts[i]);
            if (!parsed || countriesOf(*parsed) != members) std::abort();
        }, static_cast<double>(members));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t members = static_cast<std::size_t>(kSizes[i]);
        rounds.add("nlohmann::json " + std::to_string(members), [&texts, i, members] {
            const auto parsed = nlohmann::json::parse(texts[i], nullptr, false);
            if (parsed.is_discarded() || parsed["Services"][0]["countries"].size() != members) std::abort();
        }, static_cast<double>(members));
    }
    rounds.run(state);

    double low = 0, high = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const double perMember = rounds.medianPerWork(i) * 1e9;
        low = i == 0 ? perMember : std::min(low, perMember);
        high = i == 0 ? perMember : std::max(high, perMember);
        state.counters["ns_per_member_" + std::to_string(kSizes[i])] = perMember;
        state.counters["library_ns_per_member_" + std::to_string(kSizes[i])] =
            rounds.medianPerWork(i + texts.size()) * 1e9;
        state.counters["ratio_" + std::to_string(kSizes[i])] = rounds.medianRatio(i, i + texts.size());
    }
    state.counters["spread"] = low > 0 ? high / low : 0.0;
}

BENCHMARK(BM_ReplyParse)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
