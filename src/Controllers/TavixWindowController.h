#pragma once
// The controller of the application's only window: it starts the application, it is the page
// machine (pages ask for pages by posting "ChangePageNotification"; only this controller swaps
// the window's content), and it turns the drivers' status reports into process-wide state.
#include <cstdint>
#include <memory>

#include "core/Pages.h"
#include "core/VPNControlProtocol.h"
#include "core/VPNStatus.h"
#include "platform/NotificationCenter.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class TavixWindowController : public ui::WindowController {
public:
    TavixWindowController();
    ~TavixWindowController() override;

    Pages currentPage = Pages::Splash;
    // The page shown when the menu was opened and the currentPage it had; Back shows it again
    // with that page state. Never cleared.
    std::shared_ptr<ui::ViewController> oldViewController;
    Pages oldPage = Pages::Splash;

    void loadWindow() override;
    void windowDidLoad() override;

    // The observer entry of "ChangePageNotification".
    void performPageChange(const platform::Notification& notification);
    void changePage(const platform::Notification& notification);

    // Any thread: queues the report of `from` for the main queue and returns at once.
    void onVpnStatusChanged(VPNStatus status, VPNControlProtocol* from);
    // Main thread only. A report of a driver other than the active one is printed and changes
    // nothing else: a tunnel that was replaced cannot stop or replace the page of the new one.
    void handleVpnStatus(VPNStatus status, VPNControlProtocol* from);
    // The same, as a report of the active driver.
    void handleVpnStatus(VPNStatus status);

    // The callback installed on that driver; it keeps this controller alive.
    VPNEventHandler driverEventHandler(VPNControlProtocol& driver);

private:
    std::shared_ptr<TavixWindowController> self();
    // Null for a value that names no page.
    std::shared_ptr<ui::ViewController> instantiate(Pages page) const;
    // A new controller for the page, made the content unless a newer request was shown while
    // its view loaded.
    void showNew(Pages page, std::uint64_t request);
    // Loads the controller's view (its viewDidLoad may run an alert, whose loop handles other
    // requests), then makes it the content if `request` is still the newest.
    void install(std::shared_ptr<ui::ViewController> controller, std::uint64_t request);

    platform::NotificationCenter::Registration pageObserver_;
    std::uint64_t requests_ = 0;  // page requests acted on so far
    bool routeLookedUp_ = false;
};
