// Behaviour through the real window controller and pages that nothing else pins: the start-up's
// default-route lookup, the watchdog's five-minute pause, the servers list's stable order with
// hundreds of equal keys, and the main page showing the server picked rather than the first one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "Controllers/MainViewController.h"
#include "Controllers/ServersListViewController.h"
#include "Controllers/WatchGuardService.h"
#include "PageTestSupport.h"
#include "core/StaticContext.h"
#include "drivers/OpenConnect.h"
#include "drivers/ResolveService.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;
using namespace std::chrono_literals;

namespace {

class StartUpAndSelectionTest : public ::testing::Test {
protected:
    uitest::AlertRecorder alerts;
    PageWorld pages;
};

}  // namespace

// Once the first page after the splash has painted, with the tool waited for off the main thread.
TEST_F(StartUpAndSelectionTest, TheStartUpLooksUpTheDefaultRoute) {
    pages.world.addTool("route", "echo 'gateway: 192.0.2.77'\n");
    pages.start();
    pages.request(Pages::Login);
    ASSERT_TRUE(PageWorld::runUntil([] { return ResolveService::shared().ensDefaultRoute == "192.0.2.77"; }));
    const auto calls = pages.world.callsOf("route");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (drivertest::Call{"route", "-n", "get", "default"}));
}

TEST_F(StartUpAndSelectionTest, TheWatchdogPausesFiveMinutesBetweenChecks) {
    pages.start();
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> pauses;
    // The loop's own pause, as it asks for it; then it waits for the end of the test.
    WatchGuardService::shared().setSleeper([&](std::chrono::milliseconds pause) {
        {
            std::lock_guard lock(mutex);
            pauses.push_back(pause);
        }
        std::this_thread::sleep_for(std::chrono::hours(1));
    });
    PageWorld::request(Pages::Main);
    ASSERT_TRUE(PageWorld::runUntil([&] {
        std::lock_guard lock(mutex);
        return !pauses.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(pauses.front(), std::chrono::milliseconds(std::chrono::seconds(300)));
}

// Sorting hundreds of rows reorders equal keys unless the sort is stable; a short list would not.
TEST_F(StartUpAndSelectionTest, HundredsOfServersWithEqualOrdersKeepTheCatalogueOrder) {
    pages.start();
    struct Row {
        std::string name;
        int order;
    };
    std::vector<Row> catalogue;  // in the document's order: country A, then country B
    std::string countries = "{";
    for (const char* country : {"A", "B"}) {
        countries += std::string(countries.size() > 1 ? "," : "") + "\"" + country + "\":[";
        for (int i = 0; i < 300; ++i) {
            const Row row{std::string(country) + "-" + std::to_string(i), (i * 7) % 3};
            countries += std::string(i ? "," : "") + R"({"ServerName":")" + row.name + R"(","_order":)" +
                         std::to_string(row.order) + "}";
            catalogue.push_back(row);
        }
        countries += "]";
    }
    countries += "}";
    PageWorld::setReply(PageWorld::reply(R"([{"name":"Shadowsocks","countries":)" + countries + "}]"));
    StaticContext::selectedService = "Shadowsocks";
    std::stable_sort(catalogue.begin(), catalogue.end(), [](const Row& a, const Row& b) { return a.order < b.order; });

    auto list = pages.open<ServersListViewController>(Pages::Servers);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> shown, expected;
    for (const auto& server : list->serverList) shown.push_back(server["ServerName"].text());
    for (const auto& row : catalogue) expected.push_back(row.name);
    EXPECT_EQ(shown, expected);
}

// The country of a click is a key of the catalogue here, so the page could find that country's
// first server; it shows the one picked.
TEST_F(StartUpAndSelectionTest, TheMainPageShowsAndConnectsTheServerPickedNotTheFirstOfItsCountry) {
    pages.start();
    PageWorld::setReply(PageWorld::reply(R"([{"name":"Cisco","countries":{"Japan":[
        {"ServerName":"Tokyo","_gid":"JP","_order":1,"Address":"10.0.0.1"},
        {"ServerName":"Osaka","_gid":"JP","_order":2,"Address":"10.0.0.2"}]}}])"));
    StaticContext::selectedService = "Cisco";
    auto list = pages.open<ServersListViewController>(Pages::Servers);
    ASSERT_NE(list, nullptr);
    uitest::showWindowOf(*list->serversNSTableView);
    uitest::clickRow(*list->serversNSTableView, 1);
    auto main = pages.shownAs<MainViewController>();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(StaticContext::selectedCountry, "Japan");
    EXPECT_EQ(main->ServerNameNSTextField->stringValue(), "Osaka");
    uitest::click(*main->ConnectCircularButton);
    const auto& command = OpenConnect::shared().command;
    EXPECT_NE(std::find(command.begin(), command.end(), "10.0.0.2"), command.end());
    EXPECT_EQ(std::find(command.begin(), command.end(), "10.0.0.1"), command.end());
}
