#include "core/StaticContext.h"

#include <gtest/gtest.h>

#include <any>

#include "core/NotificationKeys.h"
#include "core/Pages.h"
#include "core/VPNControlProtocol.h"
#include "core/VPNStatus.h"
#include "platform/NotificationCenter.h"

TEST(StaticContext, StartsEmpty) {
    EXPECT_FALSE(StaticContext::apiResponse.has_value());
    EXPECT_EQ(StaticContext::selectedService, "");
    EXPECT_EQ(StaticContext::selectedCountry, "");
    EXPECT_TRUE(StaticContext::selectedServer.isNull());
    EXPECT_EQ(StaticContext::connectionState, 0);
    EXPECT_EQ(StaticContext::activeVpn, nullptr);
    EXPECT_FALSE(StaticContext::updateShown);
    EXPECT_FALSE(StaticContext::messageShown);
}

TEST(Vocabulary, StatusNamesAndOrder) {
    const std::pair<VPNStatus, std::string> cases[] = {
        {VPNStatus::CONNECTING, "CONNECTING"},
        {VPNStatus::CONNECTED, "CONNECTED"},
        {VPNStatus::DISCONNECTED, "DISCONNECTED"},
        {VPNStatus::ERROR, "ERROR"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(toString(cases[i].first), cases[i].second);
        EXPECT_EQ(static_cast<std::size_t>(cases[i].first), i);
    }
    static_assert(sizeof(VPNStatus) == 1 && sizeof(Pages) == 1);
    EXPECT_EQ(static_cast<int>(Pages::Splash), 0);
    EXPECT_EQ(static_cast<int>(Pages::Back), 6);
    EXPECT_EQ(static_cast<int>(Pages::Menu), 7);
}

TEST(Vocabulary, PageRequestsCarryAPagesValueUnderPageName) {
    EXPECT_STREQ(NotificationKeys::ChangePage, "ChangePageNotification");
    EXPECT_STREQ(NotificationKeys::PageName, "PageName");
    EXPECT_STREQ(NotificationKeys::ChangeStatus, "ChangeStatusNotification");

    // What a window controller reads from a request: a Pages value, or nothing for anything else.
    std::vector<Pages> requested;
    auto reg = platform::defaultCenter().addObserver(NotificationKeys::ChangePage, [&](const platform::Notification& n) {
        const auto it = n.userInfo.find(NotificationKeys::PageName);
        if (it == n.userInfo.end()) return;
        if (const auto* page = std::any_cast<Pages>(&it->second)) requested.push_back(*page);
    });
    platform::defaultCenter().post(NotificationKeys::ChangePage, {{NotificationKeys::PageName, Pages::Main}});
    platform::defaultCenter().post(NotificationKeys::ChangePage, {});
    platform::defaultCenter().post(NotificationKeys::ChangePage, {{NotificationKeys::PageName, 2}});
    EXPECT_EQ(requested, std::vector<Pages>{Pages::Main});
}
