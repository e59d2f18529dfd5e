// What the pages cost: resident memory with the main page shown, an idle main page that paints
// and wakes nothing, a connected page that repaints only its time, and large servers lists that
// make rows only when they come into view. Their opening times are in bench/ServersListBench.
#include <gtest/gtest.h>

#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Controllers/ConnectViewController.h"
#include "Controllers/MainViewController.h"
#include "Controllers/ServersListViewController.h"
#include "PageTestSupport.h"
#include "controls/CommonViewCell.h"
#include "core/StaticContext.h"
#include "ui/Timer.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;

namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Counts what the event loop delivers: paints by widget (with their areas in window
// coordinates) and timer events.
class EventCounter : public QObject {
public:
    EventCounter() { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }

    int paints = 0;
    int timers = 0;
    std::vector<QRect> paintedInWindow;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (auto* widget = qobject_cast<QWidget*>(object)) {
                const QRect r = static_cast<QPaintEvent*>(event)->rect();
                paintedInWindow.push_back(QRect(widget->mapTo(widget->window(), r.topLeft()), r.size()));
            }
        } else if (event->type() == QEvent::Timer) {
            ++timers;
        }
        return false;
    }
};

// Runs the event loop for the given time, sleeping between events.
void idleFor(std::chrono::milliseconds time) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, static_cast<int>(time.count() - clock.elapsed()));
    }
}

class PagePerformanceTest : public ::testing::Test {
protected:
    void SetUp() override { pages.start(); }
    uitest::AlertRecorder alerts;
    PageWorld pages;
};

}  // namespace

TEST_F(PagePerformanceTest, TheIdleMainPageTakesLittleMemoryAndDoesNothing) {
    PageWorld::setReply(PageWorld::reply(R"([{"name":"OpenVPN","Recommended":true,"countries":{
        "Germany":[{"ServerName":"Frankfurt 1","_gid":"DE","Recommended":true}]}}])"));
    auto main = pages.open<MainViewController>(Pages::Main);
    PageWorld::settle();
    idleFor(std::chrono::milliseconds(300));  // the first paints of the new page
    const long rss = residentKiB();
    std::printf("resident memory with the main page shown: %.1f MiB\n", static_cast<double>(rss) / 1024.0);
    if (!testsupport::kUnderSanitizer) {
        EXPECT_LT(rss, 40 * 1024);
    }

    EXPECT_EQ(ui::Timer::scheduledCount(), 0);
    EXPECT_EQ(ui::View::activeAnimationTimers(), 0);
    EventCounter counter;
    idleFor(std::chrono::seconds(1));
    std::printf("idle second on the main page: %d paints, %d timer events\n", counter.paints, counter.timers);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(counter.timers, 0);
}

TEST_F(PagePerformanceTest, TheConnectedPageRepaintsOnlyItsTime) {
    pages.windowController->handleVpnStatus(VPNStatus::CONNECTED);
    auto page = pages.shownAs<ConnectViewController>();
    ASSERT_NE(page, nullptr);
    // Wait for the first tick and the paints of the page's arrival.
    ASSERT_TRUE(PageWorld::runUntil([&] { return page->TimerText()->stringValue() == "00:00:00"; }));
    idleFor(std::chrono::milliseconds(600));
    const QRect time(page->TimerText()->mapTo(page->TimerText()->window(), QPoint(0, 0)), page->TimerText()->size());

    EventCounter counter;
    idleFor(std::chrono::milliseconds(2000));
    std::printf("connected page over 2 s: %d paints (%d timer events)\n", counter.paints, counter.timers);
    EXPECT_GE(counter.paints, 1) << "the time moved on";
    EXPECT_LE(counter.paints, 2 * 4 * 3) << "at most one repaint per tick, each of a few layers";
    for (const QRect& painted : counter.paintedInWindow) {
        EXPECT_TRUE(time.contains(painted)) << "painted outside the time field: " << painted.x() << "," << painted.y()
                                            << " " << painted.width() << "x" << painted.height();
    }
    EXPECT_LE(counter.timers, 6) << "the half-second timer, and nothing else";
}

namespace {

// Opens the servers list of the selected service and waits until the table has that many rows
// and is on screen.
std::shared_ptr<ServersListViewController> openServersList(PageWorld& pages, int rows) {
    auto main = pages.open<MainViewController>(Pages::Main);
    PageWorld::settle();
    PageWorld::request(Pages::Servers);
    auto list = pages.shownAs<ServersListViewController>();
    EXPECT_NE(list, nullptr);
    if (!list) return nullptr;
    EXPECT_TRUE(PageWorld::runUntil([&] {
        return list->serversNSTableView->numberOfRows() == rows && list->view()->isVisible();
    }));
    list->view()->window()->repaint();  // the first rows on screen
    return list;
}

}  // namespace

// How long it takes is measured by bench/ServersListBench; here, what it shows.
TEST_F(PagePerformanceTest, ServersListOfTwentyThousandMakesOnlyTheRowsInViewAndSortsStably) {
    std::string countries;
    for (int c = 0; c < 100; ++c) {
        if (c) countries += ",";
        countries += "\"Country " + std::to_string(c) + "\":[";
        for (int s = 0; s < 200; ++s) {
            if (s) countries += ",";
            countries += R"({"ServerName":"Server )" + std::to_string(c) + "-" + std::to_string(s) +
                         R"(","_gid":"DE","Recommended":)" + (s % 7 == 0 ? "true" : "false") +
                         R"(,"_order":)" + std::to_string((c * 37 + s * 11) % 500) +
                         R"(,"Address":"10.0.0.1","Port":"8388","Password":"p","Encryption":"aes-256-gcm"})";
        }
        countries += "]";
    }
    PageWorld::setReply(PageWorld::reply(R"([{"name":"Shadowsocks","countries":{)" + countries + "}}]"));
    StaticContext::selectedService = "Shadowsocks";
    auto list = openServersList(pages, 20000);
    ASSERT_NE(list, nullptr);
    const auto made = list->serversNSTableView->findChildren<controls::CommonViewCell*>().size();
    EXPECT_LT(made, 200) << "rows are made for what is in view and a few around it, not for 20000";

    // Sorted by "_order"; equal ones keep the order of countries and of each country's servers.
    ASSERT_EQ(list->serverList.size(), 20000u);
    std::map<int, std::vector<std::pair<int, int>>> byOrder;  // _order: (country, server), in catalogue order
    for (int c = 0; c < 100; ++c) {
        for (int s = 0; s < 200; ++s) byOrder[(c * 37 + s * 11) % 500].emplace_back(c, s);
    }
    std::size_t row = 0;
    for (const auto& [order, servers] : byOrder) {
        for (const auto& [c, s] : servers) {
            const auto& server = list->serverList[row++];
            ASSERT_EQ(server["ServerName"].text(), "Server " + std::to_string(c) + "-" + std::to_string(s)) << "row " << row - 1;
            ASSERT_EQ(server["_order"].integer(), order);
        }
    }
    // Rows at the far end are made on demand.
    auto* last = dynamic_cast<controls::CommonViewCell*>(list->serversNSTableView->viewAtRow(19999));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(list->serverList.back()["_order"].integer(), 499);
}

// A catalogue of 100,000 countries: every country's server is a row, in catalogue order when
// their "_order" is equal, and a click on a row far down selects that server.
TEST_F(PagePerformanceTest, ServersListOfAHundredThousandCountriesShowsEveryCountrysServer) {
    constexpr int kCountries = 100000;
    std::string countries;
    for (int c = 0; c < kCountries; ++c) {
        // Two orders, so the sort moves rows; names out of any sorted order.
        countries += (c ? ",\"" : "\"") + std::to_string((c * 7919) % kCountries) + R"(":[{"ServerName":"Server )" +
                     std::to_string(c) + R"(","_gid":"DE","_order":)" + (c % 2 ? "1" : "0") + "}]";
    }
    PageWorld::setReply(PageWorld::reply(R"([{"name":"Shadowsocks","countries":{)" + countries + "}}]"));
    StaticContext::selectedService = "Shadowsocks";
    auto list = openServersList(pages, kCountries);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->serverList.size(), static_cast<std::size_t>(kCountries));
    for (int row = 0; row < kCountries; ++row) {
        const int country = row < kCountries / 2 ? 2 * row : 2 * (row - kCountries / 2) + 1;  // even ones first
        ASSERT_EQ(list->serverList[static_cast<std::size_t>(row)]["ServerName"].text(), "Server " + std::to_string(country))
            << "row " << row;
    }
    StaticContext::selectedServer = platform::Json();
    uitest::clickRow(*list->serversNSTableView, kCountries - 1);
    EXPECT_EQ(StaticContext::selectedServer["ServerName"].text(), "Server " + std::to_string(kCountries - 1));
}
