#pragma once
// What the window shows while a tunnel is up: server, service and the time since it came up,
// counted from "CONNECTED_TIME" on a half-second timer.
//
// The page ticks for as long as something holds it: the window while it shows the page, the
// window controller while the menu covers it. A page that nothing holds any more goes, and its
// timer with it, so pages of earlier connections do not tick on for the life of the process.
#include <cstdint>
#include <memory>
#include <string>

#include <QPointer>

#include "controls/CircularButton.h"
#include "ui/ImageView.h"
#include "ui/TextField.h"
#include "ui/Timer.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class ConnectViewController : public ui::ViewController {
public:
    ~ConnectViewController() override;

    // The page whose view loaded last, while it lives; it does not keep the page alive.
    static inline std::weak_ptr<ConnectViewController> instance;

    // Outlets, connected by the scene.
    ui::TextField* VersionTextField() const { return versionTextField_; }
    void setVersionTextField(ui::TextField* field) { versionTextField_ = field; }
    ui::ImageView* ServerIcon() const { return serverIcon_; }
    void setServerIcon(ui::ImageView* view) { serverIcon_ = view; }
    ui::TextField* ServiceName() const { return serviceName_; }
    void setServiceName(ui::TextField* field) { serviceName_ = field; }
    ui::TextField* TimerText() const { return timerText_; }
    void setTimerText(ui::TextField* field) { timerText_ = field; }
    controls::CircularButton* ConnectButton() const { return connectButton_; }
    void setConnectButton(controls::CircularButton* button) { connectButton_ = button; }
    ui::TextField* ServerName() const { return serverName_; }
    void setServerName(ui::TextField* field) { serverName_ = field; }
    ui::ImageView* ServiceIcon() const { return serviceIcon_; }
    void setServiceIcon(ui::ImageView* view) { serviceIcon_ = view; }

    void viewDidLoad() override;

    // Actions.
    void onMenuClicked(ui::Control* sender);
    void onDisconnectClicked(ui::Control* sender);
    // The time field's own action; it does nothing.
    void TimerText(ui::Control* sender);

    void timer_tick();

    // "%02d:%02d:%02d" of hours, minutes and seconds, each carrying the sign of the elapsed
    // time, truncated to whole seconds; a time beyond 64-bit seconds shows kOutOfRange.
    static std::string elapsedText(double elapsedSeconds);
    static constexpr const char* kOutOfRange = "--:--:--";

    // The page's timer while the page lives (for tests and idle checks).
    const std::shared_ptr<ui::Timer>& timer() const { return timer_; }

private:
    QPointer<ui::TextField> versionTextField_;
    QPointer<ui::ImageView> serverIcon_;
    QPointer<ui::TextField> serviceName_;
    QPointer<ui::TextField> timerText_;
    QPointer<controls::CircularButton> connectButton_;
    QPointer<ui::TextField> serverName_;
    QPointer<ui::ImageView> serviceIcon_;
    std::shared_ptr<ui::Timer> timer_;
};
