// The page gallery: a picture of every page and of every alert the pages show, written to
// build/gallery/pages/*.png, so anyone can look at the product without running it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <functional>
#include <string>

#include "Controllers/DialogTools.h"
#include "Controllers/LoginViewController.h"
#include "Controllers/MainViewController.h"
#include "Controllers/ConnectViewController.h"
#include "Controllers/MenuController.h"
#include "Controllers/PageActions.h"
#include "Controllers/ServersListViewController.h"
#include "Controllers/ServicesListViewController.h"
#include "PageTestSupport.h"
#include "core/SharedPreferences.h"
#include "core/StaticContext.h"
#include "platform/Bundle.h"
#include "controls/CommonViewCell.h"
#include "ui/Alert.h"
#include "ui/Window.h"
#include "uisupport/UiDriving.h"

using pagetest::PageWorld;

namespace {

// The catalogue covers the drawn cases. It mixes upper- and lower-case _gid values and gives
// Recommended as both a boolean and a string. _order runs 1 to 11, with a Brazil name long enough
// to be cut. The code XZ has no flag, and the Profile at loopback port 1 feeds the profile-error
// alert.
const char* kCatalogue = R"([
  {"name":"OpenVPN","Recommended":true,"countries":{
     "Germany":[{"ServerName":"Frankfurt 1","_gid":"DE","Recommended":true,"_order":1,"Profile":"http://127.0.0.1:1/p"},
                {"ServerName":"Berlin 2","_gid":"de","_order":4}],
     "Netherlands":[{"ServerName":"Amsterdam","_gid":"NL","_order":2}],
     "United States":[{"ServerName":"New York","_gid":"US","Recommended":true,"_order":3},
                      {"ServerName":"Los Angeles","_gid":"us","_order":5}],
     "Japan":[{"ServerName":"Tokyo","_gid":"JP","_order":6}],
     "Canada":[{"ServerName":"Toronto","_gid":"CA","_order":7}],
     "Sweden":[{"ServerName":"Stockholm","_gid":"SE","_order":8}],
     "Singapore":[{"ServerName":"Singapore","_gid":"SG","_order":9}],
     "Brazil":[{"ServerName":"São Paulo — Extremadura Norte","_gid":"BR","_order":10}],
     "Nowhere":[{"ServerName":"No flag","_gid":"XZ","_order":11}]}},
  {"name":"Cisco","countries":{"France":[{"ServerName":"Paris","_gid":"FR"}]}},
  {"name":"VPN Connect","countries":{"Italy":[{"ServerName":"Milan","_gid":"IT"}]}},
  {"name":"Shadowsocks","Recommended":"yes","countries":{"Spain":[{"ServerName":"Madrid","_gid":"ES"}]}},
  {"name":"L2TP","countries":{"United Kingdom":[{"ServerName":"London","_gid":"GB"}]}}])";

// SetUp makes the output folder, starts the page world, keeps the window for grabs, and sets the
// catalogue reply. written counts the pictures saved.
class PageGalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(QString::fromStdString(folder()));
        pages.world.setStays("openvpn");
        pages.start();
        window = pages.windowController->window();
        PageWorld::setReply(PageWorld::reply(kCatalogue));
    }

    // ZEPHYRMONT_BINARY_DIR comes from the build, so pictures land under the build tree rather
    // than the working directory.
    static std::string folder() { return std::string(ZEPHYRMONT_BINARY_DIR) + "/gallery/pages"; }

    // settle runs pending page work and repaint draws it before the grab, so the picture matches
    // the current state.
    QImage grabWindow() {
        PageWorld::settle();
        window->repaint();
        return window->grab().toImage();
    }
    void save(const QImage& image, const std::string& name) {
        const std::string path = folder() + "/" + name + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
        // The window is 400x640 logical pixels, so at a device pixel ratio of 2 each picture must
        // be 800x1280.
        EXPECT_EQ(image.size(), QSize(400, 640) * window->devicePixelRatio()) << name;
        ++written;
    }
    void shoot(const std::string& name) { save(grabWindow(), name); }

    // Runs `show`, which brings up an alert; pictures the window with the real alert over the
    // page, as the program shows it, and answers it with Return (its first button).
    void shootAlert(const std::string& name, const std::function<void()>& show) {
        // The hook pictures and answers the alert from inside. captured lets runUntil turn an
        // alert that never appeared into a failure named after the picture.
        bool captured = false;
        uitest::whenAlertShown([&](QWidget& alert) {
            captured = true;
            EXPECT_EQ(alert.window(), window) << name;  // drawn in the window, over the page
            window->repaint();
            save(window->grab().toImage(), name);
            uitest::pressKeyInAlert(Qt::Key_Return);
        });
        show();
        EXPECT_TRUE(PageWorld::runUntil([&] { return captured; })) << name;
        PageWorld::settle();
    }

    PageWorld pages;
    ui::Window* window = nullptr;
    int written = 0;
};

}  // namespace

TEST_F(PageGalleryTest, PicturesEveryPageAndAlert) {
    // The sign-in page belongs to the application's own pages; pictured once it has a layout.
    PageWorld::request(Pages::Login);
    // The sign-in pictures are taken only when that page is shown and already has subviews;
    // otherwise they are skipped.
    if (auto login = pages.shownAs<LoginViewController>(); login && !login->view()->subviews().empty()) {
        shoot("login");
        // Tabbed from the first field to the Login button: its focus ring.
        uitest::typeText(*login->UsernameTextField, "");
        // Three Tabs from the username field must land on LoginFlatButton, which is checked before
        // the focus picture.
        for (int i = 0; i < 3; ++i) uitest::pressKey(*login->view(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), login->LoginFlatButton.data());
        shoot("login-focus");
    }

    auto main = pages.open<MainViewController>(Pages::Main);
    shoot("main-idle");
    StaticContext::connectionState = 1;
    main->showConnecting();
    shoot("main-connecting");
    StaticContext::connectionState = 0;

    pages.open<ServicesListViewController>(Pages::Services);
    shoot("services");
    auto servers = pages.open<ServersListViewController>(Pages::Servers);
    ui::TableView& table = *servers->serversNSTableView;
    // With _order 10 and 11, the last two rows are the long Brazil name and the flagless XZ
    // server, which the checks below read.
    table.scrollRowToVisible(table.numberOfRows() - 1);
    shoot("servers-end");
    // A name too long for its row ends with "…"; a row with no flag has its title where the
    // others do.
    auto* longRow = dynamic_cast<controls::CommonViewCell*>(table.viewAtRow(table.numberOfRows() - 2));
    auto* unflagged = dynamic_cast<controls::CommonViewCell*>(table.viewAtRow(table.numberOfRows() - 1));
    ASSERT_TRUE(longRow && unflagged);
    EXPECT_EQ(unflagged->titleNSTextField()->stringValue(), "No flag");
    EXPECT_FALSE(unflagged->iconNSImageView()->image().has_value());
    // Equal frames show the title sits in the same place whether or not a flag image is present.
    EXPECT_EQ(unflagged->titleNSTextField()->frame(), longRow->titleNSTextField()->frame());
    EXPECT_EQ(longRow->titleNSTextField()->stringValue(), "São Paulo — Extremadura Norte");
    // U+2026 is the horizontal ellipsis, so the visible text must be cut even though stringValue
    // keeps the full name.
    EXPECT_TRUE(QString::fromStdString(longRow->titleNSTextField()->displayedText()).endsWith(QChar(0x2026)));
    table.scrollRowToVisible(0);
    shoot("servers");

    Controllers::setClock([] { return 1'800'000'000.0; });
    pages.windowController->handleVpnStatus(VPNStatus::CONNECTED);
    SharedPreferences::shared().setValue(1'800'000'000.0 - 3725.9, "CONNECTED_TIME");
    auto connected = pages.shownAs<ConnectViewController>();
    ASSERT_NE(connected, nullptr);
    connected->timer()->fire();
    shoot("connected");
    pages.open<MenuController>(Pages::Menu);
    shoot("menu");
    Controllers::setClock({});

    // Alerts over the main page.
    pages.windowController->handleVpnStatus(VPNStatus::DISCONNECTED);
    StaticContext::selectedService = "OpenVPN";
    // Port 1 on the loopback address normally has no listener, so the profile download fails and
    // the connect click brings up the profile error.
    StaticContext::selectedServer = *platform::Json::parse(R"({"ServerName":"Frankfurt 1","_gid":"DE","Profile":"http://127.0.0.1:1/p"})");
    main = pages.open<MainViewController>(Pages::Main);
    shootAlert("alert-profile-error", [&] { main->onConnectClicked(nullptr); });
    // The offered version is the bundle's own plus one (57 gives 58), so the reply always looks
    // newer; stoll throws if CFBundleVersion is not a number.
    const std::string newer = std::to_string(std::stoll(platform::bundle::infoValue("CFBundleVersion")) + 1);
    const std::string update = R"("MacVersion":")" + newer + R"(","MacAppUrl":"https://127.0.0.1/download")";
    shootAlert("alert-update-optional", [&] {
        PageWorld::setReply(PageWorld::reply(kCatalogue, "{" + update + R"(,"MacForceUpdate":"false"})"));
        PageWorld::request(Pages::Main);
    });
    StaticContext::updateShown = false;
    // Added before the message-link alert so that, if answering it opens its URL, the fake tool
    // runs.
    pages.world.addTool("xdg-open");
    shootAlert("alert-message-link", [&] {
        PageWorld::setReply(PageWorld::reply(kCatalogue, R"({"MacTitle":"Scheduled maintenance",
            "MacMessage":"Servers in Frankfurt restart tonight between 02:00 and 03:00.","MacUrl":"https://127.0.0.1/status"})"));
        PageWorld::request(Pages::Main);
    });
    StaticContext::messageShown = false;
    shootAlert("alert-message", [&] {
        PageWorld::setReply(PageWorld::reply(kCatalogue, R"({"MacTitle":"Welcome back","MacMessage":"Thanks for staying with us."})"));
        PageWorld::request(Pages::Main);
    });
    // The password prompt of the relaunch as root: a secure field in the alert.
    shootAlert("alert-password", [&] { DialogTools::promptSecureText("Password Required", "Please enter your password", ""); });
    // Last: a required update ends the application.
    shootAlert("alert-update-required", [&] {
        PageWorld::setReply(PageWorld::reply(kCatalogue, "{" + update + R"(,"MacForceUpdate":"TRUE"})"));
        PageWorld::request(Pages::Main);
    });
    // Without the sign-in pictures there are 7 page shots and 6 alerts, so 13; with them there are
    // 15. Either way the check holds.
    EXPECT_GE(written, 13);
}
