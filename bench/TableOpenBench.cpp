// Opening a list of 20,000 rows (a large server catalogue): from building the table to its first
// paint with the rows in view, offscreen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QWindow>

#include "ui/Application.h"
#include "ui/ImageView.h"
#include "ui/TableCellView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace {

constexpr int kRows = 20000;

// Row views like the lists' cells: an icon, a title and a badge.
class Catalogue : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int asked = 0;
    int numberOfRowsInTableView(ui::TableView&) override { return kRows; }
    ui::View* viewForTableColumn(ui::TableView&, const std::string&, int row) override {
        ++asked;
        auto* cell = new ui::TableCellView(ui::Rect(0, 0, 320, 44));
        cell->addSubview(new ui::ImageView(ui::Rect(8, 8, 28, 28)));
        cell->addSubview(ui::TextField::labelWithString("Server " + std::to_string(row), ui::Rect(44, 12, 200, 20)));
        auto* badge = ui::TextField::labelWithString("Recommended", ui::Rect(240, 12, 72, 20));
        badge->setHidden(row % 7 != 0);
        cell->addSubview(badge);
        return cell;
    }
};

void TableOpen20000(benchmark::State& state) {
    int asked = 0;
    for (auto _ : state) {
        Catalogue catalogue;
        ui::Window window(ui::Rect(0, 0, 320, 480));
        window.setFixedContentSize({320, 480});
        auto* table = new ui::TableView(ui::Rect(0, 0, 320, 480));
        table->addTableColumn("ServerCell");
        table->setDataSource(&catalogue);
        table->setDelegate(&catalogue);
        window.setContentView(table);
        window.show();
        window.repaint();  // the first paint, rows in view
        benchmark::DoNotOptimize(table->numberOfRows());
        asked = catalogue.asked;
        state.PauseTiming();
        window.hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
    state.counters["rows_made"] = asked;
}
BENCHMARK(TableOpen20000)->Unit(benchmark::kMillisecond);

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
