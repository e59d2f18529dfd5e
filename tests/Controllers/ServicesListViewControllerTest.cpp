// The services list through the real window controller: its rows, badges and icons, clicks on
// rows and below them, and Back.
#include <gtest/gtest.h>

#include "Controllers/MainViewController.h"
#include "Controllers/ServicesListViewController.h"
#include "PageTestSupport.h"
#include "controls/CommonViewCell.h"
#include "core/StaticContext.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;

namespace {

// Each test gets a fresh window controller from PageWorld. The members are destroyed in reverse
// order, with the page world first.
class ServicesListTest : public ::testing::Test {
protected:
    void SetUp() override { pages.start(); }

    // Opens the services page through a page request and shows the list's window so that its rows
    // exist and take clicks.
    std::shared_ptr<ServicesListViewController> openList() {
        auto page = pages.open<ServicesListViewController>(Pages::Services);
        uitest::showWindowOf(*page->ServicesList);
        return page;
    }
    static controls::CommonViewCell& cell(ServicesListViewController& page, int row) {
        auto* c = dynamic_cast<controls::CommonViewCell*>(page.ServicesList->viewAtRow(row));
        EXPECT_NE(c, nullptr) << "row " << row;
        return *c;
    }

    uitest::AlertRecorder alerts;
    PageWorld pages;
};

}  // namespace

// A badge appears for true, "yes", "TRUE" or 1. It does not appear for false, 0, "", a missing
// value or "sure". Only the known service names get an icon, so "Other", "Empty" and "Missing"
// have none.
TEST_F(ServicesListTest, RowsShowNameIconAndTheBadgeOfTheirOwnRecord) {
    PageWorld::setReply(PageWorld::reply(R"([
        {"name":"OpenVPN","Recommended":false},
        {"name":"Cisco","Recommended":"yes"},
        {"name":"VPN Connect","Recommended":"TRUE"},
        {"name":"Shadowsocks","Recommended":1},
        {"name":"L2TP","Recommended":0},
        {"name":"Other","Recommended":"sure"},
        {"name":"Empty","Recommended":""},
        {"name":"Missing"},
        {"name":"Cisco","Recommended":false},
        {"Recommended":true}])"));
    auto page = openList();
    struct Row {
        const char* title;
        bool badge;
        bool icon;
    };
    const Row expected[] = {
        {"OpenVPN", false, true}, {"Cisco", true, true}, {"VPN Connect", true, true}, {"Shadowsocks", true, true},
        {"L2TP", false, true},    {"Other", false, false}, {"Empty", false, false}, {"Missing", false, false},
        // A second service of the same name shows the first one's badge; a nameless one is "",
        // and "" names it.
        {"Cisco", true, true},    {"", true, false},
    };
    // Every record becomes a row, including the repeated and the nameless ones, for ten rows in
    // all.
    ASSERT_EQ(page->ServicesList->numberOfRows(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
        auto& c = cell(*page, i);
        EXPECT_EQ(c.titleNSTextField()->stringValue(), expected[i].title) << i;
        EXPECT_EQ(!c.detailNSTextField()->isHidden(), expected[i].badge) << i;
        EXPECT_EQ(c.iconNSImageView()->image().has_value(), expected[i].icon) << expected[i].title;
    }
}

TEST_F(ServicesListTest, AClickedServiceBecomesTheSelectionOfTheNewMainPage) {
    PageWorld::setReply(PageWorld::reply(R"([
        {"name":"OpenVPN","countries":{"Germany":[{"ServerName":"Frankfurt","_gid":"de"}]}},
        {"name":"Cisco","Recommended":true,"countries":{"Japan":[{"ServerName":"Tokyo","_gid":"JP"}],"Korea":[]}},
        {"name":"Cisco","countries":{}}])"));
    // This earlier selection must be replaced completely by the click.
    StaticContext::selectedService = "OpenVPN";
    StaticContext::selectedCountry = "Germany";
    StaticContext::selectedServer = *platform::Json::parse(R"({"ServerName":"Frankfurt"})");
    auto list = openList();
    uitest::clickRow(*list->ServicesList, 2);  // the second "Cisco": the name is what counts
    auto main = pages.shownAs<MainViewController>();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(StaticContext::selectedService, "Cisco");
    EXPECT_EQ(StaticContext::selectedCountry, "Japan") << "the main page took the first country again";
    EXPECT_EQ(StaticContext::selectedServer["ServerName"].text(), "Tokyo");
    EXPECT_EQ(main->ServiceNameNSTextField->stringValue(), "Cisco");
    // The recommendation shows because the first "Cisco" record has Recommended true, even though
    // the clicked record has no such field.
    EXPECT_FALSE(main->ServiceRecommendationNSTextField->isHidden());
    EXPECT_EQ(main->ServerNameNSTextField->stringValue(), "Tokyo");
    EXPECT_TRUE(main->CountryNSImageView->image().has_value());

    // Choosing the selected service again picks its first country and server afresh.
    StaticContext::selectedCountry = "Korea";
    // Korea is an empty list and Seoul is not in the catalogue. Clicking row 1 picks the already
    // selected service, and that must reset the choice to Japan and Tokyo instead of keeping this
    // stale one.
    StaticContext::selectedServer = *platform::Json::parse(R"({"ServerName":"Seoul"})");
    list = openList();
    uitest::clickRow(*list->ServicesList, 1);
    ASSERT_NE(pages.shownAs<MainViewController>(), nullptr);
    EXPECT_EQ(StaticContext::selectedCountry, "Japan");
    EXPECT_EQ(StaticContext::selectedServer["ServerName"].text(), "Tokyo");
}

// Neither the miss below the rows nor Back may change the service or country chosen before.
TEST_F(ServicesListTest, AClickBelowTheLastRowStaysAndBackChangesNothing) {
    PageWorld::setReply(PageWorld::reply(R"([{"name":"OpenVPN"},{"name":"Cisco"}])"));
    StaticContext::selectedService = "Cisco";
    StaticContext::selectedCountry = "Japan";
    auto list = openList();
    uitest::clickBelowLastRow(*list->ServicesList);
    EXPECT_EQ(pages.shown(), list);
    EXPECT_EQ(StaticContext::selectedService, "Cisco");

    // The cast checks that the first subview, taken as the Back control, really is a view before
    // it is clicked.
    auto* back = dynamic_cast<ui::View*>(list->view()->subviews().front());
    ASSERT_NE(back, nullptr);
    uitest::click(*back);
    ASSERT_NE(pages.shownAs<MainViewController>(), nullptr);
    EXPECT_EQ(StaticContext::selectedService, "Cisco");
    EXPECT_EQ(StaticContext::selectedCountry, "Japan");
}

// No reply is set at this point, so the page builds no rows. A click at row 0 then does nothing,
// and the page stays.
TEST_F(ServicesListTest, TheListIsTheCatalogueOfItsCreation) {
    auto empty = openList();
    EXPECT_EQ(empty->ServicesList->numberOfRows(), 0) << "no reply: no rows";
    uitest::clickRow(*empty->ServicesList, 0);
    EXPECT_EQ(pages.shown(), empty);

    // The page copies the catalogue when it is created. Row 1 is still "Cisco" after the reply
    // changes to L2TP alone, and clicking it selects "Cisco".
    PageWorld::setReply(PageWorld::reply(R"([{"name":"OpenVPN"},{"name":"Cisco"}])"));
    auto list = openList();
    // A newer reply while the page shows changes nothing on it.
    PageWorld::setReply(PageWorld::reply(R"([{"name":"L2TP"}])"));
    EXPECT_EQ(list->ServicesList->numberOfRows(), 2);
    EXPECT_EQ(cell(*list, 1).titleNSTextField()->stringValue(), "Cisco");
    uitest::clickRow(*list->ServicesList, 1);
    EXPECT_EQ(StaticContext::selectedService, "Cisco");
}
