/*
 * Checks that a storyboard scene, registered as a controller factory plus a builder for its view
 * tree, yields controllers whose views load lazily with outlets and target-actions already wired.
 * It also checks that a WindowController shows such controllers as window content. The
 * WindowController tests track lifetimes through static alive counters and QPointer guards on
 * views. They expect a replaced controller to be released only after the event loop takes a turn,
 * so code still running inside the replaced page's own action, even through a nested event loop,
 * keeps its members and views.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/Button.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Rect;

namespace {

// Counts awakeFromNib calls so the page can check, while loading, that the builder's views were
// awoken exactly once.
class AwakeProbe : public ui::View {
public:
    using ui::View::View;
    int awoken = 0;
    void awakeFromNib() override { ++awoken; }
};

class PageController : public ui::ViewController {
public:
    // Counts live instances across every test in the file; the WindowController tests read it to
    // see when a replaced page is actually destroyed.
    static inline int alive = 0;
    PageController() { ++alive; }
    ~PageController() override { --alive; }
    int loads = 0;
    QPointer<AwakeProbe> probe;        // outlet
    QPointer<ui::Button> button;       // outlet
    int pressed = 0;
    // Runs once the builder's tree is installed; the expectations inside turn a wrong order, such
    // as outlets set or views awoken after this call, into a test failure.
    void viewDidLoad() override {
        ++loads;
        EXPECT_NE(probe, nullptr);  // outlets are connected before viewDidLoad
        EXPECT_EQ(probe->awoken, 1);
    }
    void onPressed(ui::Control*) { ++pressed; }
};

void registerPages() {
    // Registers under storyboard "Test" with identifier "Page": the first lambda makes the
    // controller, and the second builds its root view and fills the outlets on the controller it
    // is handed. The static_cast holds because this factory only makes PageController.
    ui::Storyboard::registerScene(
        "Test", "Page", [] { return std::make_shared<PageController>(); },
        [](ui::ViewController& c) {
            auto& page = static_cast<PageController&>(c);
            // The 300 by 200 root frame is what the window takes as its size in the second test.
            auto* root = new ui::View(Rect(0, 0, 300, 200));
            page.probe = new AwakeProbe(Rect(0, 0, 10, 10));
            page.button = new ui::Button(Rect(10, 10, 80, 30));
            // The button's target is the page itself; the first test presses it through
            // performClick and the third test retargets it.
            page.button->setTarget(&page);
            page.button->setAction(&PageController::onPressed);
            root->addSubview(page.probe);
            root->addSubview(page.button);
            return root;
        });
}

// Lets the main loop take one turn, as it does after every event.
void oneTurn() {
    QEventLoop loop;
    // The quit is queued behind anything already posted, such as a deferred release of a replaced
    // page, so that work has run by the time exec returns.
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

TEST(Storyboard, InstantiatesControllersWithTheirViewTreeOutletsAndActions) {
    uitest::app();
    registerPages();
    const auto board = ui::Storyboard::storyboardWithName("Test");
    EXPECT_TRUE(board.hasIdentifier("Page"));
    // An unknown identifier gives nullptr, and so does a known identifier asked of a storyboard it
    // was never registered under.
    EXPECT_EQ(board.instantiateControllerWithIdentifier("Missing"), nullptr);
    EXPECT_EQ(ui::Storyboard("Other").instantiateControllerWithIdentifier("Page"), nullptr);

    auto page = board.instantiate<PageController>("Page");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->identifier(), "Page");
    EXPECT_FALSE(page->isViewLoaded());  // loaded on first use
    ui::View* view = page->view();
    ASSERT_NE(view, nullptr);
    // A second view() call returns the same view and loads stays 1, so the builder and viewDidLoad
    // run once per controller.
    EXPECT_EQ(page->view(), view);
    EXPECT_EQ(page->loads, 1);
    EXPECT_EQ(view->frame(), Rect(0, 0, 300, 200));
    // performClick goes through the action set in the builder and reaches onPressed on this same
    // page.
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

    // QPointer goes null once the view is destroyed, which lets the test see when the first page's
    // tree is released without keeping it alive.
    QPointer<ui::View> firstView;
    {
        // The local shared_ptr ends with this scope, leaving the window controller as the only
        // owner, which is why alive stays 1 below.
        auto first = board.instantiate<PageController>("Page");
        controller.setContentViewController(first);
        firstView = first->view();
    }
    EXPECT_EQ(window->contentView(), firstView.data());
    EXPECT_EQ(window->size(), QSize(300, 200));  // the window takes the page's size
    EXPECT_EQ(PageController::alive, 1);

    // kept shares ownership, so replacing the content leaves two pages alive and the first view
    // intact.
    auto kept = controller.contentViewController();  // like a saved controller for "Back"
    controller.setContentViewController(board.instantiate<PageController>("Page"));
    EXPECT_EQ(PageController::alive, 2);
    EXPECT_NE(window->contentView(), firstView.data());
    EXPECT_FALSE(firstView.isNull());

    // Putting the same controller back shows the same view, not a new one. The page replaced
    // goes once the loop has taken its turn, not inside the call.
    controller.setContentViewController(kept);
    EXPECT_EQ(window->contentView(), firstView.data());
    EXPECT_EQ(PageController::alive, 2);
    // Only after one loop turn is the second page, displaced by kept, destroyed, taking alive from
    // 2 to 1.
    oneTurn();
    EXPECT_EQ(PageController::alive, 1);
    kept.reset();
    // With kept reset, clearing the content drops the last reference; destruction still waits for
    // the next turn, and the page's views go with it.
    controller.setContentViewController(nullptr);
    EXPECT_EQ(PageController::alive, 1);
    oneTurn();
    EXPECT_EQ(PageController::alive, 0);
    EXPECT_TRUE(firstView.isNull());
}

// The same deferral seen from inside a real event: the page is swapped out by its own button's
// action during a mouse click.
TEST(WindowController, APageReplacedFromItsOwnButtonOutlivesTheClick) {
    uitest::app();
    registerPages();
    const auto board = ui::Storyboard::storyboardWithName("Test");
    ui::WindowController controller;
    ui::Window* window = controller.window();
    auto first = board.instantiate<PageController>("Page");
    controller.setContentViewController(first);
    // QPointers let the test see whether the button and first view survive the swap without
    // holding them.
    QPointer<ui::Button> pressed = first->button;
    QPointer<ui::View> firstView = first->view();
    bool aliveAfterSwap = false;
    int pagesAfterSwap = 0;
    // Like a page asking for another page from its button: the window swaps its content inside
    // the action, while the button is still handling the click.
    struct Swapper : QObject {
        std::function<void()> run;
        void onPressed(ui::Control*) { run(); }
    } swapper;
    // Runs inside the click; it records whether the pressed button still exists and how many pages
    // are alive right after the swap. The test expects the button alive and two pages.
    swapper.run = [&] {
        controller.setContentViewController(board.instantiate<PageController>("Page"));
        aliveAfterSwap = !pressed.isNull();
        pagesAfterSwap = PageController::alive;
    };
    pressed->setTarget(&swapper);
    pressed->setAction(&Swapper::onPressed);
    // After this, only the window controller owns the first page, so the page survives its own
    // click only because its release is deferred.
    first.reset();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testsupport::kGenerousWaitMs));

    // The window is 200 high and the button spans 10 to 40 from the bottom, so y = 200 - 25 = 175
    // from the top hits its middle; x 50 lies within its 10 to 90 span.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(50, 200 - 25));
    EXPECT_TRUE(aliveAfterSwap);
    EXPECT_EQ(pagesAfterSwap, 2);
    EXPECT_NE(window->contentView(), firstView.data());
    oneTurn();
    EXPECT_EQ(PageController::alive, 1);  // the page and its views once the event was over
    EXPECT_TRUE(firstView.isNull());
}

namespace {
// A page that asks for the next page from its own button, then goes on with its own members,
// including through a nested loop as a modal alert runs one.
class SelfReplacingPage : public ui::ViewController {
public:
    // Static so the test can read the counter and log after the page that wrote them is gone.
    static inline int alive = 0;
    static inline std::vector<std::string> log;
    ui::WindowController* windowController = nullptr;
    std::string name = "first";
    QPointer<ui::Button> button;
    bool nestedLoop = false;
    SelfReplacingPage() { ++alive; }
    ~SelfReplacingPage() override { --alive; }
    // Builds its own tree instead of using a storyboard scene, wiring the button to this page's
    // onPressed.
    void loadView() override {
        auto* root = new ui::View(Rect(0, 0, 300, 200));
        button = new ui::Button(Rect(10, 10, 80, 30));
        button->setTargetAction(this, &SelfReplacingPage::onPressed);
        root->addSubview(button);
        setView(root);
    }
    void onPressed(ui::Control*) {
        auto next = std::make_shared<SelfReplacingPage>();
        next->name = "second";
        // From here on this page is no longer the content; the lines after touch its members and
        // button to show it still lives.
        windowController->setContentViewController(next);
        if (nestedLoop) {
            QEventLoop loop;
            // The quit is posted from inside another zero timer, so the nested loop runs at least
            // two turns before returning, as a modal alert's loop would.
            QTimer::singleShot(0, [&loop] { QTimer::singleShot(0, &loop, &QEventLoop::quit); });
            loop.exec();
        }
        name += " done";  // its own member, after the request
        // The test expects "first done with its button, 2 alive" in both loop variants, so even
        // turns of a nested loop do not release the replaced page or its button.
        log.push_back(name + (button ? " with its button, " : " without its button, ") + std::to_string(alive) + " alive");
    }
};
}  // namespace

TEST(WindowController, APageRunsOnAfterAskingForTheNextPageFromItsOwnAction) {
    uitest::app();
    // One pass without and one with the nested loop; the controller is rebuilt and the log cleared
    // so the passes do not mix.
    for (bool nested : {false, true}) {
        SelfReplacingPage::log.clear();
        ui::WindowController controller;
        auto first = std::make_shared<SelfReplacingPage>();
        first->windowController = &controller;
        first->nestedLoop = nested;
        controller.setContentViewController(first);
        QPointer<ui::Button> button = first->button;
        // Drops the local reference before clicking so only the window controller owns the first
        // page.
        first.reset();
        uitest::click(*button);
        EXPECT_EQ(SelfReplacingPage::log, std::vector<std::string>{"first done with its button, 2 alive"}) << "nested " << nested;
        oneTurn();
        EXPECT_EQ(SelfReplacingPage::alive, 1);  // the second page, shown
        EXPECT_TRUE(button.isNull());
        // The content is now the page made in onPressed, and after the turn it is the only one
        // alive.
        EXPECT_EQ(static_cast<SelfReplacingPage*>(controller.contentViewController().get())->name, "second");
        controller.setContentViewController(nullptr);
        oneTurn();
        EXPECT_EQ(SelfReplacingPage::alive, 0);
    }
}
