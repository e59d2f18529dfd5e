#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Rect;

namespace {

class Owner : public ui::ViewController {
public:
    std::vector<int> seen;
    void onClicked(ui::Control* sender) { seen.push_back(static_cast<ui::Button*>(sender)->state()); }
};

struct AppFirst {
    AppFirst() { uitest::app(); }
};

struct Clicking : AppFirst {
    ui::Window window{Rect(0, 0, 200, 100)};
    Owner owner;
    ui::Button* button;
    explicit Clicking(ui::Button* b) : button(b) {
        auto* root = new ui::View(Rect(0, 0, 200, 100));
        owner.setView(root);
        window.setContentView(root);
        root->addSubview(button);
        button->setAction(&Owner::onClicked);  // no target: the owning controller takes it
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));
    }
    ~Clicking() {
        window.setContentView(nullptr);
        owner.setView(nullptr);
    }
    void click(QPoint p) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, p); }
};

}  // namespace

TEST(Button, CheckBoxClicksToggleTheStateBeforeTheActionRuns) {
    uitest::app();
    Clicking c(ui::Button::checkBox("Remember me", Rect(10, 10, 150, 24)));
    c.click(QPoint(20, 78));
    c.click(QPoint(20, 78));
    EXPECT_EQ(c.owner.seen, (std::vector<int>{1, 0}));
}

TEST(Button, PushButtonSendsOnReleaseInsideOnly) {
    uitest::app();
    auto* push = new ui::Button(Rect(10, 10, 80, 30));
    push->setTitle("Push");
    Clicking c(push);
    c.click(QPoint(50, 75));
    EXPECT_EQ(c.owner.seen, std::vector<int>{0});
    // Pressed inside, released outside: nothing.
    QTest::mousePress(c.window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 75));
    QTest::mouseMove(c.window.windowHandle(), QPoint(150, 20));
    QTest::mouseRelease(c.window.windowHandle(), Qt::LeftButton, {}, QPoint(150, 20));
    EXPECT_EQ(c.owner.seen, std::vector<int>{0});
    push->setEnabled(false);
    push->performClick();
    EXPECT_EQ(c.owner.seen, std::vector<int>{0});
}

TEST(Button, StatesAreMixedOffOrOn) {
    uitest::app();
    ui::Button button;
    for (auto [given, kept] : {std::pair{-1, -1}, {0, 0}, {1, 1}, {5, 1}, {-7, -1}}) {
        button.setState(given);
        EXPECT_EQ(button.state(), kept);
    }
    button.setImagePosition(ui::ImagePosition::ImageAbove);
    EXPECT_EQ(static_cast<int>(button.imagePosition()), 5);
}

TEST(ImageView, ScalesDownProportionallyAndCentres) {
    uitest::app();
    ui::ImageView view(Rect(0, 0, 40, 40));
    EXPECT_EQ(view.imageRect(), Rect());
    view.setImage(ui::Image(ui::Size{80, 40}, 1.0));
    EXPECT_EQ(view.imageRect(), Rect(0, 10, 40, 20));
    view.setImage(ui::Image(ui::Size{10, 20}, 1.0));  // small images keep their size
    EXPECT_EQ(view.imageRect(), Rect(15, 10, 10, 20));
}
