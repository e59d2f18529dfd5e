// The main page through the real window controller: the driver each service name chooses and
// the arguments it gets, the connect toggle by state, the looks after status broadcasts, the
// selection defaults, the OpenVPN profile download, and the update and message prompts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "BackendFixture.h"
#include "Controllers/MainViewController.h"
#include "Controllers/MenuController.h"
#include "Controllers/ServersListViewController.h"
#include "Controllers/ServicesListViewController.h"
#include "Controllers/TavixWindowController.h"
#include "Controllers/Tunnels.h"
#include "PageTestSupport.h"
#include "core/NotificationKeys.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "drivers/OpenConnect.h"
#include "drivers/OpenVPN.h"
#include "drivers/Shadowsocks.h"
#include "drivers/ShadowsocksR.h"
#include "drivers/SystemVPN.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlSession.h"
#include "support/TestEnv.h"
#include "ui/Application.h"
#include "ui/Color.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

namespace {

// One server record with a distinct value in every connection field, so argument orders show.
const char* kServer = R"({"ServerName":"Frankfurt 1","_gid":"de","Recommended":true,"Address":"10.1.2.3",
    "Port":"8388","Password":"pw-1","Encryption":"aes-256-cfb","Obfs":"tls1.2_ticket_auth",
    "Protocol":"auth_sha1_v4","Secret":"s3cret","Profile":"http://127.0.0.1:1/none"})";

// Parses the record afresh on each call, so a case that edits its copy leaves later cases the
// untouched fields; the result is dereferenced unchecked, so kServer must stay valid JSON.
platform::Json server() { return *platform::Json::parse(kServer); }

// A driver stand-in for the toggle: counts the stops it is asked for.
struct CountingVpn : VPNControlProtocol {
    // Stays 0 unless the page calls disconnect on this driver; the toggle test compares it with
    // the stops each case expects.
    int stops = 0;
    // Only disconnect is overridden: it counts the call and returns true, and every other member
    // keeps what VPNControlProtocol gives.
    bool disconnect() override {
        ++stops;
        return true;
    }
};

// Looked up by name on each call; the first test asserts it resolves, because an empty optional
// here would make every Connecting check compare the fill against nothing.
std::optional<ui::Color> connectingColor() { return ui::Color::named("connectingColor"); }

// Shared by the main page tests: stored login, tunnel tools that stay up, a started page world,
// and two checks that read the whole look (status text and button fill) at once.
class MainPageTest : public ::testing::Test {
protected:
    // The stored user name reaches the OpenConnect arguments, so the driver test expects
    // "--user=alice".
    void SetUp() override {
        SharedPreferences::shared().setValue(std::string("alice"), "USERNAME");
        SharedPreferences::shared().setValue(std::string("secret"), "PASSWORD");
        // The tunnel tools stay up, so no report of theirs changes the look under the test.
        for (const char* tool : {"openvpn", "openconnect", "shadow"}) pages.world.setStays(tool);
        // Started only after the preferences and the stay-up tools are in place, so the first page
        // already sees them.
        pages.start();
    }

    // Each call asks for the main page again; cases set StaticContext first so the page reads the
    // state they chose.
    std::shared_ptr<MainViewController> openMain() { return pages.open<MainViewController>(Pages::Main); }

    // Both the text and the fill must match; the reason string is appended to either failure so a
    // looped case names itself.
    void expectConnectingLook(MainViewController& page, const std::string& why) {
        EXPECT_EQ(page.StatusText->stringValue(), "Connecting") << why;
        EXPECT_EQ(page.ConnectCircularButton->fillColor(), connectingColor()) << why;
    }
    // The idle look is the text "Connect Now" over a white fill.
    void expectIdleLook(MainViewController& page, const std::string& why) {
        EXPECT_EQ(page.StatusText->stringValue(), "Connect Now") << why;
        EXPECT_EQ(page.ConnectCircularButton->fillColor(), ui::Color::whiteColor()) << why;
    }

    uitest::AlertRecorder alerts;  // a failed profile download, for instance
    // The fake tools, their recorded calls and the window controller that every test of this
    // fixture drives.
    PageWorld pages;
};

}  // namespace

TEST_F(MainPageTest, EachServiceNameChoosesItsDriverAndPassesTheServerFieldsInOrder) {
    // Without this, an unresolved color would make the Connecting look checks below meaningless.
    ASSERT_TRUE(connectingColor().has_value());
    // Each tool driver starts once here, so each tool ends with one report of its own. Counted,
    // so a case ends the tool of the case before and has its report handled before it looks.
    std::atomic<int> ends{0};
    // Replaces the driver's handler with one that forwards each status to the window controller's
    // handler for that driver, captured by value, and counts every DISCONNECTED report.
    const auto counted = [&](TunnelProcessDriver& driver) {
        driver.EventHandler = [&ends, report = pages.windowController->driverEventHandler(driver)](VPNStatus status) {
            report(status);
            if (status == VPNStatus::DISCONNECTED) ++ends;
        };
    };
    // SystemVPN is left out: its worker reports on its own later, so its end is not waited for.
    const std::vector<TunnelProcessDriver*> toolDrivers = {&OpenVPN::shared(), &OpenConnect::shared(),
                                                           &ShadowsocksR::shared(), &Shadowsocks::shared()};
    // Wrapped before any case runs, so no end report goes uncounted.
    for (auto* driver : toolDrivers) counted(*driver);
    // The wait passes once the running total of end reports reaches the number of drivers holding
    // a process; before any tool has started both are 0, so it passes at once. The main queue is
    // then drained so the page changes those reports queued are done before the next page is made.
    const auto endEarlierTools = [&] {
        int started = 0;
        for (auto* driver : toolDrivers) started += driver->process ? 1 : 0;
        Controllers::stopTunnelsExcept(nullptr);
        // An ASSERT inside a lambda returns only from the lambda, so a failed wait is recorded and
        // the case still goes on.
        ASSERT_TRUE(PageWorld::runUntil([&] { return ends.load() >= started; }));
        platform::MainQueue::drain();
    };
    const std::string user = "--user=alice";
    struct Case {
        std::string service;
        VPNControlProtocol* driver;  // nullptr: no driver chosen
        std::function<std::vector<std::string>()> command;
        std::vector<std::string> expected;  // in this order, inside the command
    };
    // The names that choose nothing come first, while no driver was ever active.
    const std::vector<Case> cases = {
        // Any other difference than letter case chooses nothing, yet the page shows Connecting.
        {"Shadowsocks ", nullptr, {}, {}},
        {"cisco2", nullptr, {}, {}},
        {"", nullptr, {}, {}},
        {"CISCO", &OpenConnect::shared(), [] { return OpenConnect::shared().command; }, {user, "10.1.2.3"}},
        {"Vpn Connect", &ShadowsocksR::shared(), [] { return ShadowsocksR::shared().command; },
         {"-s", "10.1.2.3", "-p", "8388", "-k", "-", "-m", "aes-256-cfb", "-O", "auth_sha1_v4", "-o",
          "tls1.2_ticket_auth"}},
        {"shadowsocks", &Shadowsocks::shared(), [] { return Shadowsocks::shared().command; },
         {"-s", "10.1.2.3", "-p", "8388", "-k", "-", "-m", "aes-256-cfb", "-t", "ss"}},
        {"OpenVPN", &OpenVPN::shared(), {}, {}},
        // Last: its worker reports on its own, later.
        {"L2TP", &SystemVPN::shared(), [] { return SystemVPN::shared().command; },
         {"--endpoint", "10.1.2.3", "--shared-secret", "-"}},
    };
    for (const auto& c : cases) {
        endEarlierTools();
        // State 0 makes the press take the starting branch, as the toggle test shows for state 0.
        StaticContext::connectionState = 0;
        // Service and server are set before the page is opened, since the press reads them from
        // StaticContext.
        StaticContext::selectedService = c.service;
        StaticContext::selectedServer = server();
        auto page = openMain();
        expectIdleLook(*page, c.service + ": the look before any press");
        uitest::click(*page->ConnectCircularButton);
        // Unmatched names expect nullptr here; they run first so nothing earlier could have left a
        // driver set.
        EXPECT_EQ(StaticContext::activeVpn, c.driver) << c.service;
        // Even a name that chooses no driver shows Connecting after the press.
        expectConnectingLook(*page, c.service);
        // Every case except L2TP expects the state to stay 0 right after the press.
        if (c.driver != &SystemVPN::shared()) {
            EXPECT_EQ(StaticContext::connectionState, 0) << c.service;
        }
        // OpenVPN and the unmatched names carry no command to check.
        if (!c.command) continue;
        // The expected arguments appear in this order.
        const auto command = c.command();
        std::size_t at = 0;
        for (const auto& arg : c.expected) {
            while (at < command.size() && command[at] != arg) ++at;
            // Reaching the end of the command means the argument is absent or came before an
            // earlier expected one.
            EXPECT_LT(at, command.size()) << c.service << ": " << arg << " missing or out of order";
        }
    }
}

// A server whose field is not what it claims starts no tool: the press ends as a failed
// connection of that service does, with one line naming the field and its value.
TEST_F(MainPageTest, AServerFieldOutOfItsFormStartsNoToolAndThePageComesBackToConnectNow) {
    // One field of the fixed server is overwritten with a value that does not fit that field.
    struct Case {
        std::string service, field, value;
        std::string tool;  // the fake that must never start (or create, for the service tool)
    };
    // Option-like text, a URL, a space-separated address, a zero port and an option as the cipher,
    // each for the service whose tool would take it.
    const std::vector<Case> cases = {
        {"cisco", "Address", "--config=/etc/passwd", "openconnect"},
        {"cisco", "Address", "http://10.1.2.3/", "openconnect"},
        {"l2tp", "Address", "192.0.2.1 --l2tp HomeWiFi", "vpn"},
        {"shadowsocks", "Address", "-x", "shadow"},
        {"shadowsocks", "Port", "0", "shadow"},
        {"vpn connect", "Encryption", "--help", "shadow"},
    };
    for (const auto& c : cases) {
        StaticContext::connectionState = 0;
        StaticContext::selectedService = c.service;
        // The record is copied as raw JSON, the one field replaced, then dumped and parsed back so
        // the page gets an ordinary parsed server.
        platform::Json::Raw record = server().raw();
        record[c.field] = c.value;
        StaticContext::selectedServer = *platform::Json::parse(record.dump());
        auto page = openMain();
        // Capture starts before the press because the refusal line is printed to stdout.
        testing::internal::CaptureStdout();
        uitest::click(*page->ConnectCircularButton);
        expectConnectingLook(*page, c.service + ": the press shows Connecting at once");
        // The idle look comes back on a later turn, so it is waited for rather than checked at
        // once.
        const bool idle = PageWorld::runUntil([&] { return page->StatusText->stringValue() == "Connect Now"; });
        PageWorld::settle();
        // Read before the ASSERT so a failed wait does not return with stdout still captured, and
        // so the printed text can go into the failure message.
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(idle) << c.service << " " << c.value << "\n" << printed;
        expectIdleLook(*page, c.service + " " + c.value);
        // A refused server leaves the connection state at 0.
        EXPECT_EQ(StaticContext::connectionState, 0);
        // Only calls whose second argument is "delete" may have reached the tool; a tool that was
        // never called passes.
        for (const auto& call : pages.world.callsOf(c.tool)) {
            EXPECT_EQ(call.at(1), "delete") << c.service << " started " << c.tool;
        }
        // For the port case the line must contain: the server's Port "0" is refused.
        EXPECT_THAT(printed, testing::HasSubstr("the server's " + c.field + " \"" + c.value + "\" is refused"));
    }
    // Checked once after the loop, across every refused case.
    EXPECT_THAT(pages.world.callsOf("xattr"), testing::IsEmpty());
}

TEST_F(MainPageTest, TheToggleStopsTheActiveDriverWhileConnectingOrConnected) {
    // Shadowsocks is selected so that the state 0 case has a driver to start.
    StaticContext::selectedService = "Shadowsocks";
    StaticContext::selectedServer = server();
    struct Case {
        long state;
        bool withDriver;
        int stops;
        bool starts;
    };
    // States 1 and 2 stop a present driver once; without a driver nothing stops; state 7 neither
    // stops nor starts; only state 0 starts.
    for (const Case c : {Case{1, true, 1, false}, Case{2, true, 1, false}, Case{1, false, 0, false},
                         Case{2, false, 0, false}, Case{7, true, 0, false}, Case{0, true, 0, true}}) {
        // A fresh fake per case, so stops counts this press alone.
        CountingVpn fake;
        StaticContext::activeVpn = c.withDriver ? &fake : nullptr;
        StaticContext::connectionState = c.state;
        auto page = openMain();
        uitest::click(*page->ConnectCircularButton);
        // Names the state and whether a driver was set in every failure of the case.
        const std::string why = "state " + std::to_string(c.state) + (c.withDriver ? " with" : " without") + " a driver";
        EXPECT_EQ(fake.stops, c.stops) << why;
        if (c.starts) {
            EXPECT_EQ(StaticContext::activeVpn, &Shadowsocks::shared()) << why;
            expectConnectingLook(*page, why);
        } else {
            // No status broadcast reaches the page here, so it keeps the idle look it was made
            // with.
            expectIdleLook(*page, why + ": a press changes no look by itself");
        }
        // Cleared before the fake goes out of scope at the end of the iteration, so no case leaves
        // StaticContext pointing at a destroyed driver.
        StaticContext::activeVpn = nullptr;
    }
}

TEST_F(MainPageTest, StatusBroadcastsChangeTheLookOnALaterTurn) {
    // One page receives every step, so each look follows from the one before.
    auto page = openMain();
    struct Step {
        long state;
        bool connecting;  // the look afterwards
    };
    // Connecting, then idle, then connected (unchanged), then connecting again, connected.
    for (const Step step : {Step{1, true}, Step{0, false}, Step{2, false}, Step{1, true}, Step{2, true}}) {
        // Records the look before the broadcast, to show the post alone leaves it unchanged.
        const bool before = page->StatusText->stringValue() == "Connecting";
        StaticContext::connectionState = step.state;
        // The page reads connectionState when it handles the broadcast, so the state is set first.
        platform::defaultCenter().post(NotificationKeys::ChangeStatus);
        // Not within the post.
        EXPECT_EQ(page->StatusText->stringValue() == "Connecting", before) << "state " << step.state;
        // Lets the page's queued handling run.
        PageWorld::settle();
        // State 2 keeps the look it finds: after the idle step it stays Connect Now, after the
        // Connecting step it stays Connecting.
        if (step.connecting) expectConnectingLook(*page, "state " + std::to_string(step.state));
        else expectIdleLook(*page, "state " + std::to_string(step.state));
    }
}

// The end of the tunnel before is broadcast; a press comes before the page's later turn.
TEST_F(MainPageTest, AnIdleBroadcastJustBeforeAPressLeavesTheConnectingLook) {
    StaticContext::selectedService = "Shadowsocks";
    StaticContext::selectedServer = server();
    // Made before the state is set, so the page starts with the idle look.
    auto page = openMain();
    StaticContext::connectionState = 0;
    // The lambda passed to click posts ChangeStatus while the state is still 0, so an idle status
    // is queued alongside the press.
    uitest::click(*page->ConnectCircularButton,
                  [] { platform::defaultCenter().post(NotificationKeys::ChangeStatus); });
    // Runs the page's queued handling of that idle status.
    PageWorld::settle();
    EXPECT_EQ(StaticContext::activeVpn, &Shadowsocks::shared());
    // That later idle status does not undo the Connecting look the press set.
    expectConnectingLook(*page, "after the press");
}

TEST_F(MainPageTest, APageMadeWhileConnectingStopsTheDriverOnPress) {
    CountingVpn fake;
    StaticContext::activeVpn = &fake;
    // State 1 means Connecting, set before the page exists.
    StaticContext::connectionState = 1;
    auto page = openMain();
    // The page does not take its look from the state when made; only a broadcast changes it.
    expectIdleLook(*page, "the scene's look until a status arrives");
    uitest::click(*page->ConnectCircularButton);
    // Pressing still reads the state and stops the set driver once.
    EXPECT_EQ(fake.stops, 1);
    // Cleared before the local fake is destroyed.
    StaticContext::activeVpn = nullptr;
}

TEST_F(MainPageTest, TheFirstShowingSelectsTheFirstServiceCountryAndServerAndKeepsThem) {
    // OpenVPN comes first with Germany before France and Frankfurt first; Frankfurt carries "_gid"
    // in capitals and a numeric Recommended, and OpenVPN's own Recommended is "no" though Cisco's
    // is true.
    PageWorld::setReply(PageWorld::reply(R"([
        {"name":"OpenVPN","Recommended":"no","countries":{
            "Germany":[{"ServerName":"Frankfurt","_gid":"DE","Recommended":1},{"ServerName":"Berlin","_gid":"de"}],
            "France":[{"ServerName":"Paris","_gid":"fr"}]}},
        {"name":"Cisco","Recommended":true,"countries":{"Japan":[{"ServerName":"Tokyo","_gid":"jp"}]}}])"));
    auto page = openMain();
    EXPECT_EQ(StaticContext::selectedService, "OpenVPN");
    EXPECT_EQ(StaticContext::selectedCountry, "Germany");
    // The first server of the first country of the first service becomes the selection.
    EXPECT_EQ(StaticContext::selectedServer["ServerName"].text(), "Frankfurt");
    EXPECT_EQ(page->ServiceNameNSTextField->stringValue(), "OpenVPN");
    // The service's own "Recommended", though another service of the list is recommended.
    EXPECT_TRUE(page->ServiceRecommendationNSTextField->isHidden());
    EXPECT_TRUE(page->ServiceNSImageView->image().has_value());
    EXPECT_EQ(page->ServerNameNSTextField->stringValue(), "Frankfurt");
    // The numeric 1 in Frankfurt's Recommended shows the server label.
    EXPECT_FALSE(page->ServerRecommendationNSTextView->isHidden());
    // The capital "DE" still yields a flag.
    EXPECT_TRUE(page->CountryNSImageView->image().has_value()) << "the flag of \"DE\"";
    // The text is the fixed prefix followed by the bundle's short version string.
    EXPECT_EQ(page->VersionTextField->stringValue(), "Version : " + platform::bundle::infoValue("CFBundleShortVersionString"));

    // A newer reply that lists other things first changes no selection made before.
    PageWorld::setReply(PageWorld::reply(R"([{"name":"Cisco","Recommended":true,"countries":{"Japan":[{"ServerName":"Tokyo","_gid":"jp"}]}}])"));
    // A new page with the new reply; the selection already made is kept, not replaced by Tokyo.
    page = openMain();
    EXPECT_EQ(StaticContext::selectedService, "OpenVPN");
    EXPECT_EQ(StaticContext::selectedServer["ServerName"].text(), "Frankfurt");
    // The label is looked up by the selected name in the current reply, and Cisco is the only name
    // there.
    EXPECT_TRUE(page->ServiceRecommendationNSTextField->isHidden()) << "no service of that name any more";
    // The server card is drawn from the kept selection, not from the reply.
    EXPECT_EQ(page->ServerNameNSTextField->stringValue(), "Frankfurt");

    // A recommended service shows its label.
    StaticContext::selectedService = "Cisco";
    // Cisco is in the current reply with Recommended true.
    page = openMain();
    EXPECT_FALSE(page->ServiceRecommendationNSTextField->isHidden());
}

TEST_F(MainPageTest, EmptyCatalogueLevelsStayUnset) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        std::string service, country;
    };
    // Each case stops the defaults one level deeper: nothing, then a service only, then a service
    // and a country, and a country whose servers are not a list counts as empty.
    const Case cases[] = {
        {"no reply", std::nullopt, "", ""},
        {"no services", PageWorld::reply("[]"), "", ""},
        {"no countries", PageWorld::reply(R"([{"name":"Cisco","countries":{}}])"), "Cisco", ""},
        {"no servers", PageWorld::reply(R"([{"name":"Cisco","countries":{"Japan":[]}}])"), "Cisco", "Japan"},
        {"servers not a list", PageWorld::reply(R"([{"name":"Cisco","countries":{"Japan":{"a":1}}}])"), "Cisco", "Japan"},
    };
    for (const auto& c : cases) {
        // Cleared so each case starts without a stored catalogue; the no-reply case sets none.
        StaticContext::apiResponse.reset();
        if (c.reply) PageWorld::setReply(*c.reply);
        // All three selections are cleared so the defaults come from this case's catalogue alone.
        StaticContext::selectedService.clear();
        StaticContext::selectedCountry.clear();
        StaticContext::selectedServer = platform::Json();
        auto page = openMain();
        EXPECT_EQ(StaticContext::selectedService, c.service) << c.name;
        EXPECT_EQ(StaticContext::selectedCountry, c.country) << c.name;
        // No case has a first server, so the selection stays a null JSON value.
        EXPECT_TRUE(StaticContext::selectedServer.isNull()) << c.name;
        EXPECT_EQ(page->ServerNameNSTextField->stringValue(), "") << c.name;
        EXPECT_TRUE(page->ServerRecommendationNSTextView->isHidden()) << c.name;
        EXPECT_TRUE(page->ServiceRecommendationNSTextField->isHidden()) << c.name;
        EXPECT_FALSE(page->CountryNSImageView->image().has_value()) << c.name;
    }
    // Connecting with no server: the chosen driver refuses the empty address and starts nothing.
    auto page = openMain();
    StaticContext::connectionState = 0;
    uitest::click(*page->ConnectCircularButton);
    // Cisco chooses OpenConnect, as CISCO did in the driver test.
    EXPECT_EQ(StaticContext::activeVpn, &OpenConnect::shared());
    // The empty address is refused before any process is made.
    EXPECT_FALSE(OpenConnect::shared().process);
    // The page returns to Connect Now once the refusal is handled.
    EXPECT_TRUE(PageWorld::runUntil([&] { return page->StatusText->stringValue() == "Connect Now"; }));
}

TEST_F(MainPageTest, AServerWhoseRegionNamesNoFlagShowsNone) {
    // An unknown code, an empty one, digits, a path and a three-letter code.
    for (const char* gid : {"zz", "", "12", "../de", "deu"}) {
        // Built by joining strings; none of these codes holds a quote or backslash, so the text
        // stays valid JSON.
        StaticContext::selectedServer = *platform::Json::parse(std::string(R"({"ServerName":"X","_gid":")") + gid + "\"}");
        auto page = openMain();
        EXPECT_FALSE(page->CountryNSImageView->image().has_value()) << gid;
    }
}

TEST_F(MainPageTest, TheButtonsAskForMenuServersAndServices) {
    auto page = openMain();
    // The menu button asks for the menu page.
    uitest::click(*page->MenuFlatbutton);
    ASSERT_NE(pages.shownAs<MenuController>(), nullptr);
    // Back shows the same main page, not a new one.
    PageWorld::request(Pages::Back);
    // The same shared pointer as before the menu, not just any main page.
    EXPECT_EQ(pages.shownAs<MainViewController>(), page);
    // A click on the server name stands for the whole server card.
    uitest::click(*page->ServerNameNSTextField);  // anywhere on the server card
    EXPECT_NE(pages.shownAs<ServersListViewController>(), nullptr);
    // Reopened to get back to main before trying the service card.
    page = openMain();
    uitest::click(*page->ServiceNameNSTextField);  // anywhere on the service card
    EXPECT_NE(pages.shownAs<ServicesListViewController>(), nullptr);
}

namespace {

// Main page tests whose selected server names an OpenVPN profile URL on a local backend.
class ProfileDownloadTest : public MainPageTest {
protected:
    // The base setup runs first, so preferences, stay-up tools and the started world are in place
    // before the routes are added.
    void SetUp() override {
        MainPageTest::SetUp();
        // A profile whose body is checked byte for byte once written.
        backend.reply("/profile.ovpn", backendfixture::Reply(200, "client\nremote 127.0.0.1 1194\n"));
        backend.reply("/missing.ovpn", backendfixture::Reply(404, "not here"));
        // Lowercase still chooses the OpenVPN driver.
        StaticContext::selectedService = "openvpn";
    }
    // The server holds only a name and the profile URL on this backend.
    void selectProfile(const std::string& path) {
        StaticContext::selectedServer = *platform::Json::parse(R"({"ServerName":"Amsterdam","Profile":")" + backend.url(path) + "\"}");
    }
    backendfixture::Backend backend;
};

}  // namespace

TEST_F(ProfileDownloadTest, TheDownloadedProfileStartsOpenVpn) {
    selectProfile("/profile.ovpn");
    auto page = openMain();
    uitest::click(*page->ConnectCircularButton);
    // The driver is chosen at once, before the download is done.
    EXPECT_EQ(StaticContext::activeVpn, &OpenVPN::shared());
    expectConnectingLook(*page, "before the download ends");
    // The process starts only after the profile arrives.
    ASSERT_TRUE(PageWorld::runUntil([] { return OpenVPN::shared().process != nullptr; }));
    // The downloaded body is written unchanged to the temporary openvpn.conf.
    EXPECT_EQ(testsupport::readFile(pages.world.tmpPath("openvpn.conf")), "client\nremote 127.0.0.1 1194\n");
    EXPECT_EQ(alerts.count(), 0u);
    // Exactly one request, to the profile path.
    ASSERT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(backend.requests()[0].path, "/profile.ovpn");
}

TEST_F(ProfileDownloadTest, AFailedDownloadSaysSoAndKeepsConnecting) {
    {
        selectProfile("/missing.ovpn");
        auto page = openMain();
        uitest::click(*page->ConnectCircularButton);
        // The alert comes after the failed download, so it is waited for.
        ASSERT_TRUE(PageWorld::runUntil([&] { return alerts.count() == 1; }));
        EXPECT_EQ(alerts.last().message, "Error");
        EXPECT_EQ(alerts.last().informative, "Unable to download profile");
        EXPECT_EQ(alerts.last().style, ui::AlertStyle::Critical);
        EXPECT_THAT(alerts.last().buttons, ElementsAre("OK"));
        // After the failure the driver stays chosen and the look stays Connecting; only the
        // process is never made.
        EXPECT_EQ(StaticContext::activeVpn, &OpenVPN::shared());
        expectConnectingLook(*page, "after the failed download");
        EXPECT_EQ(OpenVPN::shared().process, nullptr) << "nothing started";
    }
    // Nothing listening at all fails the same way, and so does a profile past what one request
    // may hold (small on the wire, endless once decoded).
    backend.reply("/endless.ovpn",
                  backendfixture::Reply(200, backendfixture::gzipOfRepeated('#', 2 * platform::UrlSession::maxBodyBytes),
                                        "application/octet-stream", {{"Content-Encoding", "gzip"}}));
    // A port nothing listens on, and a gzip body that decodes to twice maxBodyBytes.
    const std::string failing[] = {
        "http://127.0.0.1:" + std::to_string(backendfixture::closedPort()) + "/p",
        backend.url("/endless.ovpn"),
    };
    for (const auto& url : failing) {
        // Adds the URL to every failure inside the loop.
        SCOPED_TRACE(url);
        // Alerts add up across the test, so each case waits for one more than it found.
        const std::size_t before = alerts.count();
        // A server with only a Profile member is enough to start the download.
        StaticContext::selectedServer = *platform::Json::parse(R"({"Profile":")" + url + "\"}");
        auto page = openMain();
        uitest::click(*page->ConnectCircularButton);
        ASSERT_TRUE(PageWorld::runUntil([&] { return alerts.count() == before + 1; }));
        EXPECT_EQ(alerts.last().informative, "Unable to download profile");
        EXPECT_EQ(OpenVPN::shared().process, nullptr) << "nothing started";
    }
}

// The update prompt and the server message, answered through the alert handler.
namespace {

// Reads CFBundleVersion as a whole number and adds offset: were it "120", build(1) gives "121" and
// build(-1) gives "119"; stoll throws if the value is not numeric.
std::string build(long offset) {
    return std::to_string(std::stoll(platform::bundle::infoValue("CFBundleVersion")) + offset);
}

// Tests for the prompts the main page shows from the settings in its reply, with xdg-open recorded
// so opened links can be checked.
class PromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Added before start so each link the page opens is recorded as an xdg-open call.
        pages.world.addTool("xdg-open");
        pages.start();
    }
    // Shows a new main page with these settings.
    std::shared_ptr<MainViewController> showWith(const std::string& settings) {
        // The empty catalogue keeps selections out of the way; the prompts are shown while the
        // page opens, so alerts can be checked as soon as this returns.
        PageWorld::setReply(PageWorld::reply("[]", settings));
        return pages.open<MainViewController>(Pages::Main);
    }
    // The first argument of each recorded xdg-open call, i.e. each link opened.
    std::vector<std::string> opened() { return pages.firstArguments("xdg-open"); }
    bool terminating() const { return ui::Application::shared()->isTerminating(); }

    PageWorld pages;
};

}  // namespace

TEST_F(PromptTest, TheUpdateAlertComesOnlyForANewerValidBuildNumber) {
    struct Case {
        std::string settings;
        bool shown;
    };
    const std::string url = R"("MacAppUrl":"http://127.0.0.1/app")";
    // Only a version string that parses as a newer build, with a string force flag and a
    // MacAppUrl, shows the alert; a leading space, a decimal part, a lone sign, an overflowing
    // value, a JSON number, a boolean flag, a missing member and a non-object each show none.
    const Case cases[] = {
        {R"({"MacVersion":")" + build(1) + R"(","MacForceUpdate":"false",)" + url + "}", true},
        {R"({"MacVersion":"+)" + build(1) + R"(","MacForceUpdate":"false",)" + url + "}", true},
        {R"({"MacVersion":")" + build(0) + R"(","MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":")" + build(-1) + R"(","MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":" )" + build(1) + R"(","MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":")" + build(1) + R"(.0","MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":"","MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":"+","MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":"99999999999999999999","MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":)" + build(1) + R"(,"MacForceUpdate":"true",)" + url + "}", false},
        {R"({"MacVersion":")" + build(1) + R"(","MacForceUpdate":true,)" + url + "}", false},
        {R"({"MacVersion":")" + build(1) + R"(","MacForceUpdate":"true"})", false},
        {R"({"MacForceUpdate":"true",)" + url + "}", false},
        {R"("not an object")", false},
    };
    for (const auto& c : cases) {
        // The flag allows one update alert per process, so each case clears it to be shown again.
        StaticContext::updateShown = false;
        uitest::AlertRecorder alerts;
        // Cancel answers the optional alerts, so no case ends the application.
        alerts.answer(ui::AlertSecondButtonReturn);  // Cancel for the optional one
        showWith(c.settings);
        EXPECT_EQ(alerts.count(), c.shown ? 1u : 0u) << c.settings;
        EXPECT_EQ(StaticContext::updateShown, c.shown) << c.settings;
        // The details are read only when the single alert did appear.
        if (c.shown && alerts.count() == 1) {
            EXPECT_EQ(alerts.last().message, "Update Available");
            EXPECT_EQ(alerts.last().informative, "New version is available,Download it now");
            EXPECT_EQ(alerts.last().style, ui::AlertStyle::Informational);
            EXPECT_THAT(alerts.last().buttons, ElementsAre("Download", "Cancel"));
        }
    }
    // No required update was ever shown, since the required cases all fail another check.
    EXPECT_FALSE(terminating());
}

TEST_F(PromptTest, AnOptionalUpdateIsOfferedOnceAndDownloadOpensTheLink) {
    // Each of these force values gives the optional alert with Cancel; the required tests use TRUE
    // and True.
    for (const char* force : {"false", "yes", "1"}) {
        StaticContext::updateShown = false;
        // Each value gets its own link, so the opened links show which case opened which.
        const std::string settings = R"({"MacVersion":")" + build(1) + R"(","MacForceUpdate":")" + force +
                                     R"(","MacAppUrl":"http://127.0.0.1/app?v=)" + force + "\"}";
        uitest::AlertRecorder alerts;
        alerts.answerButton("Download");
        showWith(settings);
        ASSERT_EQ(alerts.count(), 1u) << force;
        EXPECT_THAT(alerts.last().buttons, ElementsAre("Download", "Cancel")) << force;
        EXPECT_TRUE(StaticContext::updateShown);
        // Returning to the main page asks no second time.
        showWith(settings);
        EXPECT_EQ(alerts.count(), 1u) << force;
    }
    // Waits for all three opens before reading them.
    ASSERT_TRUE(pages.waitForTool("xdg-open", 3));
    // The browsers start one after the other but may record in any order.
    EXPECT_THAT(opened(), UnorderedElementsAre("http://127.0.0.1/app?v=false", "http://127.0.0.1/app?v=yes",
                                               "http://127.0.0.1/app?v=1"));
    EXPECT_FALSE(terminating());
}

TEST_F(PromptTest, ARequiredUpdateDownloadOpensTheLinkThenEndsTheApplication) {
    uitest::AlertRecorder alerts;
    alerts.answerButton("Download");
    // A newer build, a required update and a message, to show the message never follows.
    showWith(R"({"MacVersion":")" + build(1) + R"(","MacForceUpdate":"TRUE","MacAppUrl":"http://127.0.0.1/app",
                 "MacTitle":"Hello","MacMessage":"News"})");
    ASSERT_EQ(alerts.count(), 1u) << "the message never shows after the end";
    // The required alert offers Exit in place of Cancel.
    EXPECT_THAT(alerts.last().buttons, ElementsAre("Download", "Exit"));
    EXPECT_TRUE(terminating());
    // Neither once-only flag is set after a required update ends the application.
    EXPECT_FALSE(StaticContext::updateShown);
    EXPECT_FALSE(StaticContext::messageShown);
    // The link opens even though the application ends.
    ASSERT_TRUE(pages.waitForTool("xdg-open"));
    EXPECT_THAT(opened(), ElementsAre("http://127.0.0.1/app"));
}

TEST_F(PromptTest, ARequiredUpdateExitEndsTheApplicationBeforeTheMessage) {
    uitest::AlertRecorder alerts;
    alerts.answerButton("Exit");
    showWith(R"({"MacVersion":")" + build(1) + R"(","MacForceUpdate":"True","MacAppUrl":"http://127.0.0.1/app",
                 "MacTitle":"Hello","MacMessage":"News"})");
    // Exit answers the one alert and nothing else is shown.
    EXPECT_EQ(alerts.count(), 1u);
    EXPECT_TRUE(terminating());
    // Exit opens no link.
    EXPECT_TRUE(opened().empty());
}

TEST_F(PromptTest, TheServerMessageShowsOnceWithALinkButtonOnlyForARealLink) {
    struct Case {
        std::string url;  // the "MacUrl" member, or empty for none
        std::vector<std::string> buttons;
        bool opens;
    };
    // No MacUrl or "NULL" in either case gives only OK; any other string, even an empty one, gives
    // the link buttons, and only a real link is opened.
    const Case cases[] = {
        {"", {"OK"}, false},
        {R"("MacUrl":"NULL")", {"OK"}, false},
        {R"("MacUrl":"null")", {"OK"}, false},
        {R"("MacUrl":"")", {"Open Url", "Close"}, false},
        {R"("MacUrl":"http://127.0.0.1/news")", {"Open Url", "Close"}, true},
    };
    for (const auto& c : cases) {
        // The message shows once per process, so each case clears the flag.
        StaticContext::messageShown = false;
        uitest::AlertRecorder alerts;
        // The first button is Open Url where offered, otherwise OK.
        alerts.answer(ui::AlertFirstButtonReturn);
        const std::string settings =
            R"({"MacTitle":"Maintenance","MacMessage":"Tonight 2-3 am")" + (c.url.empty() ? "" : "," + c.url) + "}";
        showWith(settings);
        ASSERT_EQ(alerts.count(), 1u) << settings;
        EXPECT_EQ(alerts.last().message, "Maintenance");
        EXPECT_EQ(alerts.last().informative, "Tonight 2-3 am");
        EXPECT_EQ(alerts.last().style, ui::AlertStyle::Informational);
        EXPECT_EQ(alerts.last().buttons, c.buttons) << settings;
        EXPECT_TRUE(StaticContext::messageShown);
        showWith(settings);
        EXPECT_EQ(alerts.count(), 1u) << "shown once per process";
    }
    // Across every case one link opened, so the empty-string URL picked Open Url without opening
    // anything.
    ASSERT_TRUE(pages.waitForTool("xdg-open"));
    EXPECT_THAT(opened(), ElementsAre("http://127.0.0.1/news"));
}

TEST_F(PromptTest, AMessageWithoutTitleOrTextIsNotShown) {
    // A missing title or text, or one that is not a string, shows nothing.
    for (const char* settings : {R"({"MacTitle":"Hi"})", R"({"MacMessage":"Hi"})", R"({"MacTitle":1,"MacMessage":"Hi"})",
                                 R"({"MacTitle":"Hi","MacMessage":false})"}) {
        uitest::AlertRecorder alerts;
        showWith(settings);
        EXPECT_EQ(alerts.count(), 0u) << settings;
        EXPECT_FALSE(StaticContext::messageShown) << settings;
    }
    // Empty texts count as present.
    uitest::AlertRecorder alerts;
    // messageShown is still false here, since no case above set it.
    showWith(R"({"MacTitle":"","MacMessage":""})");
    EXPECT_EQ(alerts.count(), 1u);
}

TEST_F(PromptTest, TheUpdateComesBeforeTheMessage) {
    uitest::AlertRecorder alerts;
    // The first answer goes to the update alert and the second to the message that follows.
    alerts.answerButton("Cancel");
    alerts.answer(ui::AlertFirstButtonReturn);
    // "no" makes the update optional, so Cancel lets the message follow.
    showWith(R"({"MacVersion":")" + build(1) + R"(","MacForceUpdate":"no","MacAppUrl":"http://127.0.0.1/app",
                 "MacTitle":"Hello","MacMessage":"News"})");
    // Both alerts, update first.
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_EQ(alerts.shown()[0].message, "Update Available");
    EXPECT_EQ(alerts.shown()[1].message, "Hello");
    EXPECT_FALSE(terminating());
}

TEST(MainPageVersion, BuildNumbersAreSigned64BitDecimalIntegers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // An optional sign, ASCII digits with leading zeros allowed, and the full 64-bit range;
    // overflow, a lone sign, whitespace, a decimal point, doubled signs, hex and digits outside
    // ASCII all give no value.
    const Case cases[] = {
        {"42", 42}, {"+43", 43}, {"-7", -7}, {"007", 7}, {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {" 42", std::nullopt}, {"42 ", std::nullopt},
        {"4.2", std::nullopt}, {"+-4", std::nullopt}, {"--4", std::nullopt}, {"0x10", std::nullopt},
        {"٤٢", std::nullopt},
    };
    // parseVersion is called directly, with no page.
    for (const auto& c : cases) EXPECT_EQ(MainViewController::parseVersion(c.text), c.value) << c.text;
}
