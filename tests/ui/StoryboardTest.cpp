#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/Button.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Rect;

namespace {

class AwakeProbe : public ui::View {
public:
    using ui::View::View;
    int awoken = 0;
    void awakeFromNib() override { ++awoken; }
};

class PageController : public ui::ViewController {
public:
    static inline int alive = 0;
    PageController() { ++alive; }
    ~PageController() override { --alive; }
    int loads = 0;
    QPointer<AwakeProbe> probe;        // outlet
    QPointer<ui::Button> button;       // outlet
    int pressed = 0;
    void viewDidLoad() override {
        ++loads;
        EXPECT_NE(probe, nullptr);  // outlets are connected before viewDidLoad
        EXPECT_EQ(probe->awoken, 1);
    }
    void onPressed(ui::Control*) { ++pressed; }
};

void registerPages() {
    ui::Storyboard::registerScene(
        "Test", "Page", [] { return std::make_shared<PageController>(); },
        [](ui::ViewController& c) {
            auto& page = static_cast<PageController&>(c);
            auto* root = new ui::View(Rect(0, 0, 300, 200));
            page.probe = new AwakeProbe(Rect(0, 0, 10, 10));
            page.button = new ui::Button(Rect(10, 10, 80, 30));
            page.button->setTarget(&page);
            page.button->setAction(&PageController::onPressed);
            root->addSubview(page.probe);
            root->addSubview(page.button);
            return root;
        });
}

}  // namespace

TEST(Storyboard, InstantiatesControllersWithTheirViewTreeOutletsAndActions) {
    uitest::app();
    registerPages();
    const auto board = ui::Storyboard::storyboardWithName("Test");
    EXPECT_TRUE(board.hasIdentifier("Page"));
    EXPECT_EQ(board.instantiateControllerWithIdentifier("Missing"), nullptr);
    EXPECT_EQ(ui::Storyboard("Other").instantiateControllerWithIdentifier("Page"), nullptr);

    auto page = board.instantiate<PageController>("Page");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->identifier(), "Page");
    EXPECT_FALSE(page->isViewLoaded());  // loaded on first use
    ui::View* view = page->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(page->view(), view);
    EXPECT_EQ(page->loads, 1);
    EXPECT_EQ(view->frame(), Rect(0, 0, 300, 200));
    page->button->performClick();
    EXPECT_EQ(page->pressed, 1);
}

TEST(WindowController, SwapsContentAndReleasesTheControllerReplaced) {
    uitest::app();
    registerPages();
    const auto board = ui::Storyboard::storyboardWithName("Test");
    ui::WindowController controller;
    ui::Window* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowController(), &controller);

    QPointer<ui::View> firstView;
    {
        auto first = board.instantiate<PageController>("Page");
        controller.setContentViewController(first);
        firstView = first->view();
    }
    EXPECT_EQ(window->contentView(), firstView.data());
    EXPECT_EQ(window->size(), QSize(300, 200));  // the window takes the page's size
    EXPECT_EQ(PageController::alive, 1);

    auto kept = controller.contentViewController();  // like a saved controller for "Back"
    controller.setContentViewController(board.instantiate<PageController>("Page"));
    EXPECT_EQ(PageController::alive, 2);
    EXPECT_NE(window->contentView(), firstView.data());
    EXPECT_FALSE(firstView.isNull());

    // Putting the same controller back shows the same view, not a new one.
    controller.setContentViewController(kept);
    EXPECT_EQ(window->contentView(), firstView.data());
    EXPECT_EQ(PageController::alive, 1);
    kept.reset();
    controller.setContentViewController(nullptr);
    EXPECT_EQ(PageController::alive, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstView.isNull());
}

TEST(WindowController, APageReplacedFromItsOwnButtonOutlivesTheClick) {
    uitest::app();
    registerPages();
    const auto board = ui::Storyboard::storyboardWithName("Test");
    ui::WindowController controller;
    ui::Window* window = controller.window();
    auto first = board.instantiate<PageController>("Page");
    controller.setContentViewController(first);
    QPointer<ui::Button> pressed = first->button;
    QPointer<ui::View> firstView = first->view();
    bool aliveAfterSwap = false;
    // Like a page asking for another page from its button: the window swaps its content inside
    // the action, while the button is still handling the click.
    struct Swapper : QObject {
        std::function<void()> run;
        void onPressed(ui::Control*) { run(); }
    } swapper;
    swapper.run = [&] {
        controller.setContentViewController(board.instantiate<PageController>("Page"));
        aliveAfterSwap = !pressed.isNull();
    };
    pressed->setTarget(&swapper);
    pressed->setAction(&Swapper::onPressed);
    first.reset();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testsupport::kGenerousWaitMs));

    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 200 - 25));
    EXPECT_TRUE(aliveAfterSwap);
    EXPECT_EQ(PageController::alive, 1);  // the page itself went at once
    EXPECT_NE(window->contentView(), firstView.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstView.isNull());  // its views once the event was over
}
