#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderToMatchingNames) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto a = center.addObserver("Page", [&](const Notification& n) {
        seen.push_back("a:" + std::any_cast<std::string>(n.userInfo.at("PageName")));
    });
    auto other = center.addObserver("Status", [&](const Notification&) { seen.push_back("status"); });
    auto b = center.addObserver("Page", [&](const Notification& n) { seen.push_back("b:" + n.name); });
    center.post("Page", {{"PageName", std::string("Main")}});
    EXPECT_EQ(seen, (std::vector<std::string>{"a:Main", "b:Page"}));
}

TEST(NotificationCenter, DeliversOnThePostingThread) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    auto r = center.addObserver("X", [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread poster([&] { center.post("X"); });
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenter, ARegistrationThatEndsIsNeverCalledAgain) {
    NotificationCenter center;
    int calls = 0;
    {
        auto r = center.addObserver("X", [&](const Notification&) { ++calls; });
        center.post("X");
    }
    center.post("X");
    EXPECT_EQ(calls, 1);

    // Moved registrations keep the observer; reset ends it.
    NotificationCenter::Registration kept;
    kept = center.addObserver("X", [&](const Notification&) { ++calls; });
    NotificationCenter::Registration moved(std::move(kept));
    center.post("X");
    EXPECT_EQ(calls, 2);
    moved.reset();
    center.post("X");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsSkipped) {
    NotificationCenter center;
    std::vector<std::string> seen;
    std::optional<NotificationCenter::Registration> second;
    auto first = center.addObserver("X", [&](const Notification&) {
        seen.push_back("first");
        second.reset();  // a page that goes away while the notification is delivered
    });
    second = center.addObserver("X", [&](const Notification&) { seen.push_back("second"); });
    center.post("X");
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) { EXPECT_EQ(&platform::defaultCenter(), &platform::defaultCenter()); }
