/*
 * Builds a window holding a flat button, a circular button and a tinted icon, runs one
 * on-animation of the flat button to its end, then checks that a second of idling paints nothing
 * and leaves no animation or scheduled timers. PaintCounter counts Paint events across the
 * application while it lives, and the flat button's held animation must still present its active
 * colour.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "UiTestSupport.h"
#include "controls/CircularButton.h"
#include "controls/CustomNSView.h"
#include "controls/FlatButton.h"
#include "controls/TintedImageView.h"
#include "ui/Timer.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Color;
using ui::Rect;

namespace {

// Counts paint events of every widget in the process.
class PaintCounter : public QObject {
public:
    // Filtering on the application object sees events for every object in the process; the
    // destructor removes it so no stale filter outlives the counter.
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning the base result lets each paint still reach its widget.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

TEST(Idle, AWindowOfControlsPaintsNothingOnceAnimationsEnd) {
    uitest::app();
    ui::Window window(Rect(0, 0, 300, 200));
    auto* content = new controls::CustomNSView(Rect(0, 0, 300, 200));
    content->setBackgroundColor(Color::darkGrayColor());
    window.setContentView(content);
    auto* flat = new controls::FlatButton(Rect(20, 20, 120, 40));
    flat->setTitle("Login");
    flat->setGlowRadius(4);
    flat->setGlowOpacity(0.8f);
    flat->setOnAnimationDuration(0.3);
    flat->setOffAnimationDuration(0.3);
    flat->awakeFromNib();
    content->addSubview(flat);
    auto* circle = new controls::CircularButton(Rect(180, 60, 80, 80));
    circle->setFillColor(Color::named("connectingColor"));
    content->addSubview(circle);
    auto* icon = new controls::TintedImageView(Rect(20, 120, 32, 32));
    icon->setImage(ui::Image::named("ic_openvpn"));
    icon->setFillColor(Color::whiteColor());
    content->addSubview(icon);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));

    PaintCounter counter;
    flat->setOn(true);  // a 0.3-second animation on the real clock
    EXPECT_GE(ui::View::activeAnimationTimers(), 1);
    // The animation has ended once no animation timers remain.
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::View::activeAnimationTimers() == 0; }, testsupport::kGenerousWaitMs));
    EXPECT_GT(counter.paints, 3);  // frames were painted while it ran

    // Lets the final frame's paint land before the reset, so it is not counted as idle painting.
    QTest::qWait(50);  // the last frame's paint
    counter.paints = 0;
    QTest::qWait(1000);
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(ui::View::activeAnimationTimers(), 0);
    EXPECT_EQ(ui::Timer::scheduledCount(), 0);
    // The held animations still show the final colours.
    EXPECT_EQ(flat->layer()->presentationValue("backgroundColor", ui::AnimationClock::now()), flat->activeButtonColor());
}
