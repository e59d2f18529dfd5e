// Opening the servers list, the reply already read: from making the page (its view loads every
// server of the service and sorts them) to the window's first paint with the rows in view,
// offscreen. Two catalogues: 100,000 countries of one server each, and 20,000 servers in 100
// countries.
//
//   build/bench/ServersListBench
//
// open_ms: the median time of one opening (target at 100k countries: under 100 ms).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"
#include "Controllers/ServersListViewController.h"
#include "core/StaticContext.h"
#include "platform/Json.h"
#include "ui/Application.h"
#include "ui/Storyboard.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

platform::Json catalogue(int countries, int serversPerCountry) {
    std::string text = R"({"User":{"Status":"OK"},"Services":[{"name":"Shadowsocks","countries":{)";
    for (int c = 0; c < countries; ++c) {
        text += (c ? ",\"" : "\"") + std::to_string((c * 7919) % countries) + "\":[";
        for (int s = 0; s < serversPerCountry; ++s) {
            text += (s ? "," : "") + std::string(R"({"ServerName":"Server )") + std::to_string(c) + "-" +
                    std::to_string(s) + R"(","_gid":"DE","Recommended":)" + (s % 7 == 0 ? "true" : "false") +
                    R"(,"_order":)" + std::to_string((c * 37 + s * 11) % 500) +
                    R"(,"Address":"10.0.0.1","Port":"8388","Password":"p","Encryption":"aes-256-gcm"})";
        }
        text += "]";
    }
    auto parsed = platform::Json::parse(text + "}}]}");
    if (!parsed) std::abort();
    return *parsed;
}

void openServersList(benchmark::State& state, int countries, int serversPerCountry) {
    StaticContext::apiResponse = catalogue(countries, serversPerCountry);
    StaticContext::selectedService = "Shadowsocks";
    MainStoryboard::registerScenes();
    const int rows = countries * serversPerCountry;
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto page = ui::Storyboard(MainStoryboard::name).instantiate<ServersListViewController>("ServersScreen");
        auto window = std::make_unique<ui::Window>(ui::Rect(0, 0, SceneKit::kWidth, SceneKit::kHeight));
        window->setContentViewController(page);
        window->show();
        window->repaint();  // the first paint, rows in view
        if (page->serversNSTableView->numberOfRows() != rows) std::abort();
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        window.reset();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::nth_element(millis.begin(), millis.begin() + static_cast<std::ptrdiff_t>(millis.size() / 2), millis.end());
    state.counters["open_ms"] = millis[millis.size() / 2];
    state.counters["rows"] = rows;
}

void ServersList100kCountries(benchmark::State& state) { openServersList(state, 100000, 1); }
void ServersList20000Servers(benchmark::State& state) { openServersList(state, 100, 200); }
BENCHMARK(ServersList100kCountries)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ServersList20000Servers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    ui::Application app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
