// The servers list through the real window controller: every country's servers in one list,
// the stable sort by "_order", rows with flags and badges, the country name of a click, Back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Controllers/MainViewController.h"
#include "Controllers/ServersListViewController.h"
#include "PageTestSupport.h"
#include "controls/CommonViewCell.h"
#include "core/StaticContext.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;
using testing::ElementsAre;

namespace {

// Each test gets a fresh PageWorld whose SetUp makes and shows the real window. The members are
// destroyed in reverse order, so the page world goes before the alert recorder.
class ServersListTest : public ::testing::Test {
protected:
    void SetUp() override { pages.start(); }

    // Asks for the servers page through a page request, the way the app does it, and then shows
    // the table's window so that rows can be made and clicked. It expects the page to exist,
    // because open only records a failure when the window shows some other page.
    std::shared_ptr<ServersListViewController> openList() {
        auto page = pages.open<ServersListViewController>(Pages::Servers);
        uitest::showWindowOf(*page->serversNSTableView);
        return page;
    }
    static controls::CommonViewCell& cell(ServersListViewController& page, int row) {
        auto* c = dynamic_cast<controls::CommonViewCell*>(page.serversNSTableView->viewAtRow(row));
        EXPECT_NE(c, nullptr) << "row " << row;
        return *c;
    }
    // Reads each row's title through its cell in table order, so the result can be compared whole
    // against the expected order.
    static std::vector<std::string> titles(ServersListViewController& page) {
        std::vector<std::string> result;
        for (int i = 0; i < page.serversNSTableView->numberOfRows(); ++i)
            result.push_back(cell(page, i).titleNSTextField()->stringValue());
        return result;
    }

    uitest::AlertRecorder alerts;
    PageWorld pages;
};

}  // namespace

// Every country's servers are joined in catalogue order and then stably sorted by "_order". In the
// first case that gives x3(3), x1(1), y2(2), y1(1), which sorts to x1, y1, y2, x3. In the second
// case a missing order and "abc" sort level with 0 and keep their catalogue order (none, zero,
// word, b-none). The text "3" counts as 3, and 1.9 sorts between 0 and 3.
TEST_F(ServersListTest, AllCountriesInOneListSortedStablyByOrder) {
    struct Case {
        const char* name;
        std::string countries;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"two countries X, Y",
         R"({"X":[{"ServerName":"x3","_order":3},{"ServerName":"x1","_order":1}],
             "Y":[{"ServerName":"y2","_order":2},{"ServerName":"y1","_order":1}]})",
         {"x1", "y1", "y2", "x3"}},
        {"missing and text orders",
         R"({"A":[{"ServerName":"none"},{"ServerName":"minus","_order":-2},{"ServerName":"text3","_order":"3"},
                  {"ServerName":"zero","_order":0},{"ServerName":"word","_order":"abc"}],
             "B":[{"ServerName":"one","_order":1.9},{"ServerName":"b-none"}]})",
         {"minus", "none", "zero", "word", "b-none", "one", "text3"}},
        {"all equal keep countries and array order",
         R"({"B":[{"ServerName":"b1","_order":5},{"ServerName":"b2","_order":5}],"A":[{"ServerName":"a1","_order":5}]})",
         {"b1", "b2", "a1"}},
        {"a country that is no list", R"({"A":{"ServerName":"nope"},"B":[{"ServerName":"b"}]})", {"b"}},
    };
    // A new reply and a new page for each case. Setting the selected country to "ignored" shows
    // that the list does not filter by the selected country.
    for (const auto& c : cases) {
        PageWorld::setReply(PageWorld::reply(R"([{"name":"Shadowsocks","countries":)" + c.countries + "}]"));
        StaticContext::selectedService = "Shadowsocks";
        StaticContext::selectedCountry = "ignored";
        auto page = openList();
        EXPECT_EQ(titles(*page), c.titles) << c.name;
    }
    // A service the reply does not name lists nothing.
    StaticContext::selectedService = "shadowsocks";
    // Service names match case-sensitively, so "shadowsocks" finds no service and the list has no
    // rows.
    EXPECT_EQ(openList()->serversNSTableView->numberOfRows(), 0);
}

// A badge appears for Recommended true or "y", but not for "no" or 0. The flag is looked up from
// "_gid" without regard to case, and "ZZ" has none. A row with no ServerName gets an empty title.
TEST_F(ServersListTest, RowsShowTitleFlagAndBadge) {
    PageWorld::setReply(PageWorld::reply(R"([{"name":"Cisco","countries":{"All":[
        {"ServerName":"Berlin","_gid":"DE","Recommended":true},
        {"ServerName":"Paris","_gid":"fr","Recommended":"y"},
        {"ServerName":"Nowhere","_gid":"ZZ","Recommended":"no"},
        {"_gid":"us"},
        {"ServerName":"Lower","_gid":"de","Recommended":0}]}}])"));
    StaticContext::selectedService = "Cisco";
    auto page = openList();
    struct Row {
        const char* title;
        bool badge;
        bool flag;
    };
    const Row expected[] = {{"Berlin", true, true}, {"Paris", true, true}, {"Nowhere", false, false},
                            {"", false, true}, {"Lower", false, true}};
    ASSERT_EQ(page->serversNSTableView->numberOfRows(), 5);
    for (int i = 0; i < 5; ++i) {
        auto& c = cell(*page, i);
        EXPECT_EQ(c.titleNSTextField()->stringValue(), expected[i].title) << i;
        EXPECT_EQ(!c.detailNSTextField()->isHidden(), expected[i].badge) << i;
        EXPECT_EQ(c.iconNSImageView()->image().has_value(), expected[i].flag) << i;
    }
    // "DE" and "de" are the same flag.
    EXPECT_EQ(cell(*page, 0).iconNSImageView()->image()->pixels(), cell(*page, 4).iconNSImageView()->image()->pixels());
}

// Row 1 is "picked", because its "_order" of 2 sorts after "first". The region name comes from
// "_gid" regardless of case. An empty, unknown or numeric gid gives "Unknown". The whole clicked
// record, including nested "Extra", becomes the selected server.
TEST_F(ServersListTest, AClickedServerAndItsRegionNameReachTheNewMainPage) {
    struct Case {
        const char* gid;
        const char* country;
    };
    for (const Case c : {Case{"US", "United States"}, Case{"de", "Germany"}, Case{"", "Unknown"}, Case{"ZZ", "Unknown"},
                         Case{"12", "Unknown"}}) {
        PageWorld::setReply(PageWorld::reply(std::string(R"([{"name":"Cisco","countries":{"Key":[
            {"ServerName":"first","_order":1},{"ServerName":"picked","_order":2,"_gid":")") + c.gid +
                                             R"(","Address":"10.0.0.9","Extra":{"kept":[1,2]}}]}}])"));
        StaticContext::selectedService = "Cisco";
        // The selection is cleared first, so that only the click can set the values checked below.
        StaticContext::selectedServer = platform::Json();
        auto list = openList();
        uitest::clickRow(*list->serversNSTableView, 1);
        auto main = pages.shownAs<MainViewController>();
        ASSERT_NE(main, nullptr) << c.gid;
        EXPECT_EQ(StaticContext::selectedCountry, c.country) << c.gid;
        EXPECT_EQ(StaticContext::selectedService, "Cisco");
        EXPECT_EQ(StaticContext::selectedServer["Address"].text(), "10.0.0.9");
        EXPECT_EQ(StaticContext::selectedServer["Extra"], *platform::Json::parse(R"({"kept":[1,2]})"));
        EXPECT_EQ(main->ServerNameNSTextField->stringValue(), "picked");
    }
}

// The selection set beforehand must survive both the miss and Back.
TEST_F(ServersListTest, AClickBelowTheLastRowStaysAndBackChangesNothing) {
    PageWorld::setReply(PageWorld::reply(R"([{"name":"Cisco","countries":{"K":[{"ServerName":"a"},{"ServerName":"b"}]}}])"));
    StaticContext::selectedService = "Cisco";
    StaticContext::selectedCountry = "K";
    StaticContext::selectedServer = *platform::Json::parse(R"({"ServerName":"a"})");
    auto list = openList();
    uitest::clickBelowLastRow(*list->serversNSTableView);
    EXPECT_EQ(pages.shown(), list);
    EXPECT_EQ(StaticContext::selectedServer["ServerName"].text(), "a");

    // The Back control is taken to be the page view's first subview.
    auto* back = list->view()->subviews().front();
    uitest::click(*back);
    auto main = pages.shownAs<MainViewController>();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(StaticContext::selectedCountry, "K");
    EXPECT_EQ(main->ServerNameNSTextField->stringValue(), "a");
}
