// Pages and views are torn down on the main thread only; anywhere else the program stops at once
// with a line that names what went, instead of racing the GUI thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "ui/View.h"
#include "ui/ViewController.h"

namespace {

struct OffThreadCase {
    const char* name;
    // Makes the object on the main thread; the returned step destroys it.
    std::function<std::function<void()>()> make;
    const char* line;
};
void PrintTo(const OffThreadCase& c, std::ostream* os) { *os << c.name; }

class OffMainThread : public testing::TestWithParam<OffThreadCase> {};

TEST_P(OffMainThread, DestroyingStopsTheProgramWithALine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& c = GetParam();
    EXPECT_DEATH(
        {
            uitest::app();
            std::function<void()> destroy = c.make();
            std::thread(std::move(destroy)).join();
        },
        c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffMainThread,
    testing::Values(OffThreadCase{"page",
                                  [] {
                                      auto page = std::make_shared<ui::ViewController>();
                                      page->view();
                                      return std::function<void()>([page = std::move(page)]() mutable { page.reset(); });
                                  },
                                  "a view controller destroyed off the main thread"},
                    OffThreadCase{"view",
                                  [] {
                                      auto* view = new ui::View(ui::Rect{0, 0, 10, 10});
                                      return std::function<void()>([view] { delete view; });
                                  },
                                  "a view destroyed off the main thread"}),
    [](const auto& p) { return std::string(p.param.name); });

// The same on the main thread is the normal case: nothing stops.
TEST(OnMainThread, APageAndItsViewGoQuietly) {
    uitest::app();
    auto page = std::make_shared<ui::ViewController>();
    QPointer<ui::View> view = page->view();
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

}  // namespace
