#pragma once
// The selected service and server, and the connect button; the update prompt and the server
// message. The connection state is StaticContext's: the page reads and writes it and follows
// "ChangeStatusNotification". It only counts the connects pressed, so that a profile download
// that a later connect or another service replaced starts nothing.
#include <cstdint>
#include <optional>
#include <string>

#include <QPointer>

#include "controls/CircularButton.h"
#include "controls/FlatButton.h"
#include "core/Pages.h"
#include "platform/NotificationCenter.h"
#include "ui/ImageView.h"
#include "ui/TextField.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class MainViewController : public ui::ViewController {
public:
    // Outlets, connected by the scene.
    QPointer<ui::TextField> VersionTextField;
    QPointer<ui::TextField> StatusText;
    QPointer<controls::FlatButton> MenuFlatbutton;
    QPointer<controls::CircularButton> ConnectCircularButton;
    QPointer<ui::TextField> ServerNameNSTextField;
    QPointer<ui::TextField> ServerRecommendationNSTextView;
    QPointer<ui::TextField> ServiceRecommendationNSTextField;
    QPointer<ui::TextField> ServiceNameNSTextField;
    QPointer<ui::ImageView> CountryNSImageView;
    QPointer<ui::ImageView> ServiceNSImageView;
    QPointer<ui::ImageView> imgConnectIcon;

    void viewDidLoad() override;

    // Actions.
    void onConnectClicked(ui::Control* sender);
    void onMenuClicked(ui::Control* sender);
    void onServersClicked(ui::Control* sender);
    void onServicesClicked(ui::Control* sender);

    // Observer of "ChangeStatusNotification".
    void statusChanged(const platform::Notification& notification);

    virtual void startConnection();
    virtual void showConnecting();
    virtual void checkForUpdate();
    virtual void refreshStatus();
    virtual void showSelection();

    void showServerMessage();
    void toggleConnection();
    void requestPage(Pages page);
    void applyConnectionState();
    // The completion of the profile download of the connect numbered `start`; it starts OpenVPN
    // only while that connect is the latest.
    void handleProfileDownload(std::optional<std::string> profile, std::optional<std::string> error,
                               std::uint64_t start);
    // On load: a tunnel of the selected service that is still coming up shows as connecting; one
    // of another service, chosen away from while it came up, is stopped.
    void followStartedTunnel();

    // A build number: an optional "+" or "-" and one or more digits 0-9, within signed 64 bits.
    static std::optional<std::int64_t> parseVersion(const std::string& text);

private:
    void showIdle();

    static inline std::uint64_t starts_ = 0;         // connects pressed in this process
    static inline bool profilePending_ = false;      // the latest connect waits for its OpenVPN profile

    platform::NotificationCenter::Registration statusObserver_;
};
