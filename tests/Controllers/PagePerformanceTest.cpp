// What the pages cost: resident memory with the main page shown, an idle main page that paints
// and wakes nothing, a connected page that repaints only its time, and a servers list of
// 20,000 servers that opens at once because rows are made only when they come into view.
#include <gtest/gtest.h>

#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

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
    if (!testsupport::kUnderAddressSanitizer) {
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

TEST_F(PagePerformanceTest, ServersListOfTwentyThousandOpensAtOnce) {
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
    auto main = pages.open<MainViewController>(Pages::Main);
    PageWorld::settle();

    QElapsedTimer clock;
    clock.start();
    PageWorld::request(Pages::Servers);
    auto list = pages.shownAs<ServersListViewController>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PageWorld::runUntil([&] {
        return list->serversNSTableView->numberOfRows() == 20000 && list->view()->isVisible();
    }));
    list->view()->window()->repaint();  // the first rows on screen
    const qint64 elapsed = clock.elapsed();
    std::printf("servers list of 20000 servers shown in %lld ms\n", static_cast<long long>(elapsed));
    const auto made = list->serversNSTableView->findChildren<controls::CommonViewCell*>().size();
    std::printf("row views made: %lld\n", static_cast<long long>(made));
    EXPECT_LT(made, 200) << "rows are made for what is in view and a few around it, not for 20000";
    // Generous on a busy machine; a quiet one takes a fraction of this.
    EXPECT_LT(elapsed, 1000);
    // Sorted by "_order", rows at the far end made on demand.
    auto* last = dynamic_cast<controls::CommonViewCell*>(list->serversNSTableView->viewAtRow(19999));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(list->serverList.back()["_order"].integer(), 499);
}
