#pragma once
// The controller of the application's only window: it starts the application, it is the page
// machine (pages ask for pages by posting "ChangePageNotification"; only this controller swaps
// the window's content), and it turns the drivers' status reports into process-wide state.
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
    // The page shown when the menu was opened; Back shows it again. Never cleared.
    std::shared_ptr<ui::ViewController> oldViewController;

    void loadWindow() override;
    void windowDidLoad() override;

    // The observer entry of "ChangePageNotification".
    void performPageChange(const platform::Notification& notification);
    void changePage(const platform::Notification& notification);

    // Any thread: queues the report for the main queue and returns at once.
    void onVpnStatusChanged(VPNStatus status);
    // Main thread only.
    void handleVpnStatus(VPNStatus status);

    // The callback installed on every driver; it keeps this controller alive.
    VPNEventHandler driverEventHandler();

private:
    std::shared_ptr<TavixWindowController> self();
    std::shared_ptr<ui::ViewController> instantiate(Pages page) const;
    void show(std::shared_ptr<ui::ViewController> controller);

    platform::NotificationCenter::Registration pageObserver_;
};
