/*
 * Exercises views and windows end to end: conversion between bottom-left frames and Qt's top-down
 * rectangles, backing layers, hit-testing, real mouse events sent through a window handle,
 * animation timers under a settable clock, partial redraws checked against a screen grab, and work
 * queued for after a window paints. Every test makes the application first, either directly or
 * through the AppFirst base. Shown then puts a 200 by 100 window on screen with a plain content
 * view of the same size, so a point in the window is also a point in the content view, and tests
 * add their subviews to it.
 */
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/Button.h"
#include "ui/GraphicsContext.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Rect;
using ui::View;

namespace {

// Records the mouse hooks it receives.
class Probe : public View {
public:
    using View::View;
    // Hook names in the order received; tests compare the whole list against the expected
    // sequence.
    std::vector<std::string> events;
    // When false, mouseDown calls passEventOn, so the press goes on to the superview, which then
    // receives the matching up as well.
    bool takeClicks = true;
    void mouseDown(const ui::MouseEvent& e) override {
        events.push_back("down");
        // The press point in the probe's own bottom-left coordinates.
        last = e.locationInView;
        if (!takeClicks) passEventOn();
    }
    void mouseUp(const ui::MouseEvent&) override { events.push_back("up"); }
    void mouseEntered(const ui::MouseEvent&) override { events.push_back("entered"); }
    void mouseExited(const ui::MouseEvent&) override { events.push_back("exited"); }
    ui::Point last;
};

// Measures its subviews' y from its top edge, the same way Qt does, so their geometry needs no
// conversion.
class Flipped : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// As a base class, it is constructed before Shown's members, so the application exists before the
// window member is built.
struct AppFirst {
    AppFirst() { uitest::app(); }
};

struct Shown : AppFirst {
    // Window and content share one size, so Qt points in the window equal Qt points in the content
    // view.
    ui::Window window{Rect(0, 0, 200, 100)};
    View* content = new View(Rect(0, 0, 200, 100));
    Shown() {
        window.setContentView(content);
        // Waiting for exposure lets the synthetic mouse events that follow land on a mapped
        // window; EXPECT is used because ASSERT cannot return from a constructor.
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));
    }
    // QTest's mouse functions take this handle and points in Qt's top-down window coordinates.
    QWindow* handle() { return window.windowHandle(); }
};

}  // namespace

TEST(ViewGeometry, FramesAreMeasuredFromTheBottomLeftUnlessTheSuperviewIsFlipped) {
    uitest::app();
    View parent(Rect(0, 0, 200, 100));
    auto* child = new View(Rect(10, 0, 50, 20));
    parent.addSubview(child);
    // Qt top = superview height 100 − y 0 − height 20 = 80.
    EXPECT_EQ(child->geometry(), QRect(10, 80, 50, 20));

    // Growing the superview keeps the distance to its bottom edge.
    parent.setFrame(Rect(0, 0, 200, 160));
    // 160 − 0 − 20 = 140, while the frame in bottom-left terms stays unchanged.
    EXPECT_EQ(child->geometry(), QRect(10, 140, 50, 20));
    EXPECT_EQ(child->frame(), Rect(10, 0, 50, 20));

    Flipped flipped(Rect(0, 0, 200, 100));
    auto* top = new View(Rect(10, 0, 50, 20));
    flipped.addSubview(top);
    // Under a flipped superview, y 0 is the top row, so the Qt rectangle equals the frame.
    EXPECT_EQ(top->geometry(), QRect(10, 0, 50, 20));
}

TEST(ViewGeometry, BoundsBackingLayerAndHiddenFollowTheView) {
    uitest::app();
    View view(Rect(5, 6, 30, 40));
    EXPECT_EQ(view.bounds(), Rect(0, 0, 30, 40));
    // No layer exists until setWantsLayer asks for one.
    EXPECT_EQ(view.layer(), nullptr);
    view.setWantsLayer(true);
    ASSERT_NE(view.layer(), nullptr);
    // The layer frame follows bounds, with origin 0,0, not the frame origin 5,6.
    EXPECT_EQ(view.layer()->frame(), Rect(0, 0, 30, 40));
    view.setFrameSize({50, 60});
    EXPECT_EQ(view.layer()->frame(), Rect(0, 0, 50, 60));
    EXPECT_EQ(view.layer()->hostView(), &view);
    view.setHidden(true);
    EXPECT_TRUE(view.isHidden());
    view.setHidden(false);
    EXPECT_FALSE(view.isHidden());
    EXPECT_FALSE(view.isVisible());  // no superview: it does not become a window

    View parent(Rect(0, 0, 100, 100));
    auto* hiddenChild = new View(Rect(0, 0, 10, 10));
    hiddenChild->setHidden(true);
    parent.addSubview(hiddenChild);
    // Showing the parent leaves the hidden child invisible; unhiding it then makes it visible
    // because its parent already is.
    parent.show();
    EXPECT_FALSE(hiddenChild->isVisible());
    hiddenChild->setHidden(false);
    EXPECT_TRUE(hiddenChild->isVisible());
}

TEST(ViewHitTest, DisabledControlsLetClicksThroughToTheViewBehind) {
    uitest::app();
    View root(Rect(0, 0, 200, 100));
    auto* behind = new View(Rect(0, 0, 200, 100));
    auto* button = new ui::Button(Rect(20, 20, 60, 30));
    root.addSubview(behind);
    root.addSubview(button);
    // The button covers 20..80 by 20..50 and was added last, so it lies on top at 30,30.
    EXPECT_EQ(root.hitTest({30, 30}), button);
    button->setEnabled(false);
    // A disabled control is skipped and the view underneath it is found.
    EXPECT_EQ(root.hitTest({30, 30}), behind);
    behind->setHidden(true);
    // Hidden views are skipped too; the point still lies inside root, so root itself is returned.
    EXPECT_EQ(root.hitTest({30, 30}), &root);
    // A point outside root's bounds finds nothing.
    EXPECT_EQ(root.hitTest({300, 30}), nullptr);
}

TEST(ViewEvents, ARealClickOnADisabledControlReachesTheViewBehind) {
    Shown shown;
    auto* behind = new Probe(Rect(0, 0, 200, 100));
    auto* button = new ui::Button(Rect(20, 20, 60, 30));
    shown.content->addSubview(behind);
    shown.content->addSubview(button);
    button->setEnabled(false);
    // Qt point (40, 60) in a window 100 high is bottom-left (40, 40), inside the button's 20..80
    // by 20..50.
    QTest::mouseClick(shown.handle(), Qt::LeftButton, {}, QPoint(40, 60));
    EXPECT_EQ(behind->events, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(behind->last, (ui::Point{40, 40}));  // bottom-left coordinates of the view

    behind->events.clear();
    button->setEnabled(true);
    QTest::mouseClick(shown.handle(), Qt::LeftButton, {}, QPoint(40, 60));
    // Once enabled, the button takes the click and the view behind receives nothing.
    EXPECT_TRUE(behind->events.empty());
}

TEST(ViewEvents, AViewThatPassesAClickOnLetsItsSuperviewHaveIt) {
    Shown shown;
    auto* outer = new Probe(Rect(0, 0, 200, 100));
    auto* inner = new Probe(Rect(10, 10, 50, 50));
    inner->takeClicks = false;
    shown.content->addSubview(outer);
    outer->addSubview(inner);
    // Qt (20, 80) is bottom-left (20, 20), inside inner's 10..60 square.
    QTest::mouseClick(shown.handle(), Qt::LeftButton, {}, QPoint(20, 80));
    // Inner sees only the press; passing it on hands the press and the release to outer.
    EXPECT_EQ(inner->events, std::vector<std::string>{"down"});
    EXPECT_EQ(outer->events, (std::vector<std::string>{"down", "up"}));
}

TEST(ViewEvents, TrackingAreaReportsLeavingAndReenteringDuringAPress) {
    Shown shown;
    auto* probe = new Probe(Rect(0, 0, 100, 100));
    shown.content->addSubview(probe);
    // The press starts inside the 100-wide probe, the pointer leaves it at x 150 and comes back at
    // x 60 before the release.
    QTest::mousePress(shown.handle(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(shown.handle(), QPoint(150, 50));
    QTest::mouseMove(shown.handle(), QPoint(60, 50));
    QTest::mouseRelease(shown.handle(), Qt::LeftButton, {}, QPoint(60, 50));
    // No tracking area: no entered or exited events.
    EXPECT_EQ(probe->events, (std::vector<std::string>{"down", "up"}));

    probe->events.clear();
    // Covers the probe's whole bounds, stays active whatever the window state, and reports to the
    // probe itself.
    probe->addTrackingArea({probe->bounds(), ui::TrackingMouseEnteredAndExited | ui::TrackingActiveAlways, probe});
    QTest::mousePress(shown.handle(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(shown.handle(), QPoint(150, 50));
    // A second move that stays outside adds no event: only crossings of the area's edge are
    // reported.
    QTest::mouseMove(shown.handle(), QPoint(160, 50));
    QTest::mouseMove(shown.handle(), QPoint(60, 50));
    QTest::mouseRelease(shown.handle(), Qt::LeftButton, {}, QPoint(60, 50));
    EXPECT_EQ(probe->events, (std::vector<std::string>{"down", "exited", "entered", "up"}));
}

TEST(ViewAnimation, FramesAreScheduledOnlyWhileAnAnimationRuns) {
    uitest::app();
    uitest::ManualClock clock;
    View view(Rect(0, 0, 50, 50));
    view.setWantsLayer(true);
    view.layer()->setBackgroundColor(ui::Color::redColor());
    EXPECT_EQ(View::activeAnimationTimers(), 0);  // a plain change paints once, schedules nothing

    auto animation = ui::BasicAnimation::animationWithKeyPath("backgroundColor");
    animation.fromValue = ui::Color::blueColor();
    animation.toValue = ui::Color::redColor();
    animation.duration = 0.5;
    auto child = ui::Layer::layer();
    view.layer()->addSublayer(child);
    child->addAnimation(animation, "backgroundColor");  // deep in the tree
    // Adding an animation to a sublayer anywhere under the view's layer starts exactly one timer.
    EXPECT_EQ(View::activeAnimationTimers(), 1);
    // Real time passes here, but the animation reads the manual clock, so it cannot finish.
    QTest::qWait(60);
    EXPECT_EQ(View::activeAnimationTimers(), 1);  // the clock has not moved: still running
    // Advancing by the whole 0.5 s duration lets the next frame find the animation done and stop
    // the timer.
    clock.advance(0.5);
    // The timer stops on a later tick of the event loop, so the test waits rather than checking at
    // once.
    EXPECT_TRUE(QTest::qWaitFor([] { return View::activeAnimationTimers() == 0; }, testsupport::kGenerousWaitMs));
}

// A partial redraw still asks the view for its whole bounds; the part, given in the view's own
// coordinates, is what changes on screen.
TEST(ViewGeometry, APartialRedrawAsksForTheWholeViewAndChangesOnlyThePart) {
    // Fills its bounds with the colour of the moment.
    struct Filler : View {
        using View::View;
        // Set before addSubview so the very first paint already uses the chosen orientation.
        bool flipped = false;
        QColor colour = Qt::red;
        // Every dirty rectangle passed to drawRect, in call order.
        std::vector<Rect> asked;
        bool isFlipped() const override { return flipped; }
        void drawRect(const Rect& dirty) override {
            asked.push_back(dirty);
            // Paints all of bounds whatever was asked; the screen grab below shows which pixels
            // actually changed on screen.
            if (auto* context = ui::GraphicsContext::current()) context->painter().fillRect(context->toDevice(bounds()), colour);
        }
    };
    for (bool flipped : {false, true}) {
        Shown s;
        auto* view = new Filler(Rect(0, 0, 200, 100));
        view->flipped = flipped;
        s.content->addSubview(view);
        // Waits for the first full paint, then clears the list so only the partial redraw is
        // recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->asked.empty(); }, testsupport::kGenerousWaitMs));  // the first paint
        view->asked.clear();
        view->colour = Qt::blue;
        view->setNeedsDisplayInRect(Rect(10, 0, 40, 20));  // along the bottom, or the top when flipped
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->asked.empty(); }, testsupport::kGenerousWaitMs)) << flipped;
        // The rectangle handed to drawRect is the whole 200 by 100 bounds, not the 40 by 20 part.
        EXPECT_EQ(view->asked.back(), Rect(0, 0, 200, 100)) << flipped;
        // The screen is grabbed, not rendered again, so the result of the partial repaint itself
        // is checked.
        const QImage shown = s.window.screen()->grabWindow(s.window.winId()).toImage();
        // Unflipped, the part's y 0..20 from the bottom becomes rows 80..99; flipped, it covers
        // rows 0..19.
        const int partTop = flipped ? 0 : 80;  // in Qt's top-down rows
        for (int y : {5, 50, 95}) {
            for (int x : {5, 30, 100}) {
                // For example, x 30, y 95 lies in the part when unflipped (blue); x 100 lies
                // outside it (red).
                const bool inPart = x >= 10 && x < 50 && y >= partTop && y < partTop + 20;
                EXPECT_EQ(shown.pixelColor(x, y), inPart ? QColor(Qt::blue) : QColor(Qt::red)) << flipped << " " << x << "," << y;
            }
        }
    }
}

// Work for after the first paint waits until a view of the window has painted, then runs on a
// later turn; asked for once the window has painted, it runs on the next turn, never inside the
// call. Work for after the next paint waits for a paint after the call.
TEST(WindowPaints, WorkWaitsForAViewsPaintAndRunsOnALaterTurn) {
    uitest::app();
    // Counts paint events on the content view; returning false lets each one go on to be painted.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    ui::Window window(Rect{0, 0, 200, 100});
    auto* content = new View(Rect{0, 0, 200, 100});
    content->installEventFilter(&counter);
    window.setContentView(content);
    std::vector<int> paintsWhenRun;
    // Queued before the window is shown, so it must wait for the first paint.
    window.afterFirstPaint([&] { paintsWhenRun.push_back(counter.paints); });

    // Not on screen: nothing painted, nothing run.
    QTest::qWait(50);
    EXPECT_TRUE(paintsWhenRun.empty());
    EXPECT_EQ(counter.paints, 0);

    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paintsWhenRun.empty(); }, testsupport::kGenerousWaitMs));
    // The work ran only after at least one paint had happened.
    EXPECT_GE(paintsWhenRun.front(), 1);

    window.afterFirstPaint([&] { paintsWhenRun.push_back(-1); });
    // Already painted, yet the new work has not run inside the call.
    EXPECT_EQ(paintsWhenRun.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintsWhenRun.size() == 2; }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(paintsWhenRun.back(), -1);

    // Work for after the next paint waits for one, however long ago the first was.
    const int paintsBefore = counter.paints;
    window.afterNextPaint([&] { paintsWhenRun.push_back(counter.paints); });
    // Without a repaint request, no paint happens, so the work queued for after the next paint
    // stays pending.
    QTest::qWait(50);
    EXPECT_EQ(paintsWhenRun.size(), 2u);
    // Requests the paint that the pending work is waiting for.
    content->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintsWhenRun.size() == 3; }, testsupport::kGenerousWaitMs));
    // The count when it ran is higher than the count at the call, so it ran after a new paint.
    EXPECT_GT(paintsWhenRun.back(), paintsBefore);
}
