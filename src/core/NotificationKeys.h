#pragma once

// Names of the page machine's and the status broadcast's notifications.
class NotificationKeys {
public:
    NotificationKeys() = delete;
    static constexpr const char* ChangePage = "ChangePageNotification";
    static constexpr const char* PageName = "PageName";
    static constexpr const char* ChangeStatus = "ChangeStatusNotification";
};
