#pragma once
// Several variants of one job measured in the same rounds: every round runs each variant once,
// starting with a different one each time, so a machine that gets busier or quieter in the middle
// of a run weighs on all of them alike. Comparisons are medians of per-round ratios, not ratios of
// medians taken in separate runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class Interleaved {
public:
    // fn runs the job once; work is how many units (servers, bytes...) one run handles.
    void add(std::string name, std::function<void()> fn, double work = 1.0) {
        variants_.push_back(Variant{std::move(name), std::move(fn), work, {}});
    }

    // One round: every variant once, in rotated order.
    void round() {
        const std::size_t count = variants_.size();
        for (std::size_t k = 0; k < count; ++k) {
            Variant& variant = variants_[(rounds_ + k) % count];
            const auto start = std::chrono::steady_clock::now();
            variant.fn();
            const auto stop = std::chrono::steady_clock::now();
            variant.seconds.push_back(std::chrono::duration<double>(stop - start).count());
        }
        ++rounds_;
    }

    // Runs the rounds of a benchmark; each iteration is one round.
    void run(benchmark::State& state) {
        for (auto _ : state) round();
    }

    // Median time of one run of variant i, divided by its work.
    double medianPerWork(std::size_t i) const { return median(variants_[i].seconds) / variants_[i].work; }

    // Median over the rounds of (a's time per work / b's time per work) within the round.
    double medianRatio(std::size_t a, std::size_t b) const {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < rounds_; ++r) {
            ratios.push_back((variants_[a].seconds[r] / variants_[a].work) /
                             (variants_[b].seconds[r] / variants_[b].work));
        }
        return median(ratios);
    }

    // Largest over smallest median time per work across all variants.
    double spread() const {
        double low = 0, high = 0;
        for (std::size_t i = 0; i < variants_.size(); ++i) {
            const double perWork = medianPerWork(i);
            low = i == 0 ? perWork : std::min(low, perWork);
            high = i == 0 ? perWork : std::max(high, perWork);
        }
        return low > 0 ? high / low : 0.0;
    }

    const std::string& name(std::size_t i) const { return variants_[i].name; }
    std::size_t size() const { return variants_.size(); }

private:
    struct Variant {
        std::string name;
        std::function<void()> fn;
        double work;
        std::vector<double> seconds;
    };

    static double median(std::vector<double> values) {
        if (values.empty()) return 0.0;
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    std::vector<Variant> variants_;
    std::size_t rounds_ = 0;
};

}  // namespace bench
