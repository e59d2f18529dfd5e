#pragma once
// The pages through the real window controller: an isolated process environment with fake
// system commands and tool assets, the window controller made and its window shown, page
// requests posted as the pages post them, and the backend reply the pages read.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controllers/TavixWindowController.h"
#include "core/Pages.h"
#include "drivers/DriverTestSupport.h"
#include "platform/Json.h"
#include "ui/ViewController.h"

namespace pagetest {

class PageWorld {
public:
    PageWorld();
    ~PageWorld();

    // Makes the window controller (its window and the splash page) and shows the window.
    void start();

    // Parses the text as the last accepted backend reply.
    static void setReply(const std::string& json);
    // A reply with these services (the text of the "Services" array) and settings.
    static std::string reply(const std::string& services, const std::string& settings = "{}");

    // Posts a page request, as a page does.
    static void request(Pages page);

    // The page the window shows.
    std::shared_ptr<ui::ViewController> shown() const;
    template <class T>
    std::shared_ptr<T> shownAs() const {
        return std::dynamic_pointer_cast<T>(shown());
    }
    // Shows the page and answers it, failing the test when it is not of that class.
    template <class T>
    std::shared_ptr<T> open(Pages page) {
        request(page);
        auto p = shownAs<T>();
        EXPECT_NE(p, nullptr) << "the window does not show the requested page";
        return p;
    }

    // Runs the event loop (main queue, timers, deferred releases) until pred holds; false when
    // it did not within the bound.
    static bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Lets the turns already queued run (main queue items and deferred releases).
    static void settle();

    // Runs the event loop until the fake tool was called at least `count` times; false when not
    // within the bound.
    bool waitForTool(const std::string& name, std::size_t count = 1) const;
    // The first argument of each call of the fake tool.
    std::vector<std::string> firstArguments(const std::string& name) const;

    drivertest::FakeWorld world;
    std::shared_ptr<TavixWindowController> windowController;
};

}  // namespace pagetest
