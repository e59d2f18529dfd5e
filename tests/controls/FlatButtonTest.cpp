#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "controls/FlatButton.h"
#include "ui/ViewController.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using controls::FlatButton;
using ui::Color;
using ui::ImagePosition;
using ui::Rect;

namespace {

// Text sizes chosen by the test, so layout arithmetic can be checked exactly.
struct FixedText {
    ui::Size size{60, 17};
    FixedText() {
        ui::setTextMeasurementOverride([this](const std::string&, const ui::Font&) { return size; });
    }
    ~FixedText() { ui::setTextMeasurementOverride({}); }
};

ui::Image solidImage(double w, double h) {
    ui::Image image(ui::Size{w, h}, 1.0);
    QImage pixels = image.pixels();
    pixels.fill(Qt::black);
    return ui::Image(ui::Size{w, h}, pixels);
}

// A 20 x 20 image opaque only in its left half.
ui::Image halfImage() {
    QImage pixels(20, 20, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter(&pixels).fillRect(0, 0, 10, 20, Qt::black);
    return ui::Image(ui::Size{20, 20}, pixels);
}

class Receiver : public ui::ViewController {
public:
    std::vector<int> statesSeen;
    void onClicked(ui::Control* sender) { statesSeen.push_back(static_cast<ui::Button*>(sender)->state()); }
};

struct Fixture {
    Fixture() { uitest::app(); }
    uitest::ManualClock clock;
    FixedText text;
};

Color colorOf(const std::optional<Color>& c) { return c.value_or(Color(9, 9, 9, 9)); }

}  // namespace

TEST(FlatButtonLayers, ConstructionBuildsTheTreeAndAppliesNoLook) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    ui::Layer* view = button.layer();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->sublayers().size(), 1u);
    EXPECT_EQ(view->sublayers()[0], button.containerLayer());
    const auto& inside = button.containerLayer()->sublayers();
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[0], button.iconLayer());
    EXPECT_EQ(inside[1], button.alternateIconLayer());
    EXPECT_EQ(inside[2], button.titleLayer());  // drawn above the icons

    EXPECT_DOUBLE_EQ(view->cornerRadius(), 4.0);
    EXPECT_DOUBLE_EQ(view->borderWidth(), 1.0);
    EXPECT_FALSE(view->masksToBounds());
    EXPECT_EQ(view->delegate(), &button);
    EXPECT_EQ(view->backgroundColor(), std::nullopt);  // no look yet
    EXPECT_TRUE(view->animationKeys().empty());

    const auto& container = *button.containerLayer();
    EXPECT_EQ(container.frame(), Rect(0, 0, 100, 40));
    EXPECT_FALSE(container.masksToBounds());
    EXPECT_EQ(container.shadowOffset(), (ui::Size{0, 0}));
    EXPECT_EQ(container.shadowColor(), Color::clearColor());
    EXPECT_TRUE(button.iconLayer()->masksToBounds());
    EXPECT_TRUE(button.alternateIconLayer()->masksToBounds());
    EXPECT_EQ(button.titleLayer()->delegate(), &button);
    EXPECT_EQ(button.iconLayer()->delegate(), &button);
    EXPECT_EQ(button.alternateIconLayer()->delegate(), &button);
    EXPECT_EQ(button.iconLayer()->mask(), nullptr);
    EXPECT_FALSE(button.isMouseDown());

    // The defaults of the properties.
    EXPECT_TRUE(button.momentary());
    EXPECT_DOUBLE_EQ(button.onAnimationDuration(), 0.0);
    EXPECT_DOUBLE_EQ(button.offAnimationDuration(), 0.1);
    EXPECT_EQ(button.borderColor(), Color::darkGrayColor());
    EXPECT_EQ(button.activeBorderColor(), Color::whiteColor());
    EXPECT_EQ(button.buttonColor(), Color::whiteColor());
    EXPECT_EQ(button.activeButtonColor(), Color::whiteColor());
    EXPECT_EQ(button.iconColor(), Color::grayColor());
    EXPECT_EQ(button.activeIconColor(), Color::blackColor());
    EXPECT_EQ(button.textColor(), Color::grayColor());
    EXPECT_EQ(button.activeTextColor(), Color::grayColor());
}

TEST(FlatButtonLayout, PlacesIconAndTitleByImagePosition) {
    struct Case {
        const char* name;
        ImagePosition position;
        double W, H, tw, th, iw, ih;
        ui::Point icon, title;
    };
    const Case cases[] = {
        {"left", ImagePosition::ImageLeft, 100, 40, 60, 17, 20, 20, {7, 10}, {34, 12}},
        {"right", ImagePosition::ImageRight, 100, 40, 60, 17, 20, 20, {73, 10}, {2, 12}},
        {"below", ImagePosition::ImageBelow, 100, 40, 60, 17, 20, 20, {40, 19}, {20, 2}},
        {"above", ImagePosition::ImageAbove, 100, 40, 60, 17, 20, 20, {40, 1}, {20, 21}},
        {"only keeps the icon", ImagePosition::ImageOnly, 100, 40, 60, 17, 20, 20, {0, 0}, {20, 12}},
        {"none keeps the icon", ImagePosition::NoImage, 100, 40, 60, 17, 20, 20, {0, 0}, {20, 12}},
        {"overlaps keeps the icon", ImagePosition::ImageOverlaps, 100, 40, 60, 17, 20, 20, {0, 0}, {20, 12}},
        {"half away from zero", ImagePosition::ImageOnly, 55, 40, 60, 17, 20, 20, {0, 0}, {-3, 12}},
        {"positive half gap", ImagePosition::ImageLeft, 100, 40, 75.5, 17, 20, 20, {2, 10}, {18.5, 12}},
        {"negative half gap", ImagePosition::ImageRight, 91, 40, 75.5, 17, 20, 20, {73, 10}, {2, 12}},
        {"title wider than button", ImagePosition::ImageLeft, 50, 40, 60, 17, 20, 20, {-10, 10}, {-16, 12}},
        {"taller icon", ImagePosition::ImageAbove, 100, 30, 60, 17, 20, 20, {40, -2}, {20, 11}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.text.size = {c.tw, c.th};
        FlatButton button(Rect(0, 0, c.W, c.H));
        button.setImagePosition(c.position);
        button.setImage(solidImage(c.iw, c.ih));  // lays out with the position set
        EXPECT_EQ(button.iconLayer()->frame(), Rect(c.icon.x, c.icon.y, c.iw, c.ih)) << c.name;
        EXPECT_EQ(button.alternateIconLayer()->frame(), Rect(c.icon.x, c.icon.y, c.iw, c.ih)) << c.name;
        EXPECT_EQ(button.titleLayer()->frame(), Rect(c.title.x, c.title.y, c.tw, c.th)) << c.name;
    }
}

TEST(FlatButtonLayout, ImagesBuildMasksOnlyWhenTheButtonHasAnImage) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setAlternateImage(solidImage(30, 10));
    EXPECT_EQ(button.iconLayer()->mask(), nullptr);
    EXPECT_EQ(button.alternateIconLayer()->mask(), nullptr);
    EXPECT_EQ(button.alternateIconLayer()->frame(), Rect());

    button.setImagePosition(ImagePosition::ImageLeft);
    button.setImage(solidImage(20, 20));
    ASSERT_NE(button.iconLayer()->mask(), nullptr);
    ASSERT_NE(button.alternateIconLayer()->mask(), nullptr);
    EXPECT_EQ(button.iconLayer()->mask()->frame(), Rect(0, 0, 20, 20));
    // The alternate icon takes the icon's place and size; its mask keeps its own size.
    EXPECT_EQ(button.alternateIconLayer()->frame(), button.iconLayer()->frame());
    EXPECT_EQ(button.alternateIconLayer()->mask()->frame(), Rect(0, 0, 30, 10));

    // Taking the image away leaves everything as it was.
    const auto mask = button.iconLayer()->mask();
    const Rect frame = button.iconLayer()->frame();
    button.setImage(std::nullopt);
    EXPECT_EQ(button.iconLayer()->mask(), mask);
    EXPECT_EQ(button.iconLayer()->frame(), frame);
}

TEST(FlatButtonLayout, ResizingMovesTitleAndIconsButNotTheContainer) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setImagePosition(ImagePosition::ImageRight);
    button.setImage(solidImage(20, 20));
    button.setFrame(Rect(0, 0, 160, 60));
    EXPECT_EQ(button.iconLayer()->frame(), Rect(160 - 20 - 27, 20, 20, 20));  // gap round(80 / 3) = 27
    EXPECT_EQ(button.titleLayer()->frame(), Rect(2, 22, 60, 17));             // round(21.5) = 22
    EXPECT_EQ(button.containerLayer()->frame(), Rect(0, 0, 100, 40));
}

TEST(FlatButtonLayout, TitleAndFontRebuildTheTitleLayer) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setTitle("Login");
    EXPECT_EQ(button.titleLayer()->string(), "Login");
    button.setFont(ui::Font(18, true));
    EXPECT_EQ(button.titleLayer()->font(), ui::Font(18, true));
    EXPECT_DOUBLE_EQ(button.titleLayer()->fontSize(), 18);
    EXPECT_EQ(button.titleLayer()->frame(), Rect(20, 12, 60, 17));
}

TEST(FlatButtonProperties, GeometrySettersApplyNoLook) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setCornerRadius(10);
    button.setBorderWidth(3);
    button.setOnAnimationDuration(2);
    button.setOffAnimationDuration(3);
    EXPECT_DOUBLE_EQ(button.layer()->cornerRadius(), 10);
    EXPECT_DOUBLE_EQ(button.layer()->borderWidth(), 3);
    EXPECT_EQ(button.layer()->backgroundColor(), std::nullopt);
    EXPECT_TRUE(button.layer()->animationKeys().empty());
}

TEST(FlatButtonProperties, LookSettersReapplyTheLookForTheState) {
    using Setter = std::function<void(FlatButton&)>;
    const std::pair<const char*, Setter> setters[] = {
        {"momentary", [](FlatButton& b) { b.setMomentary(false); }},
        {"buttonColor", [](FlatButton& b) { b.setButtonColor(Color::redColor()); }},
        {"borderColor", [](FlatButton& b) { b.setBorderColor(Color::redColor()); }},
        {"iconColor", [](FlatButton& b) { b.setIconColor(Color::redColor()); }},
        {"textColor", [](FlatButton& b) { b.setTextColor(Color::redColor()); }},
        {"activeButtonColor", [](FlatButton& b) { b.setActiveButtonColor(Color::redColor()); }},
        {"activeBorderColor", [](FlatButton& b) { b.setActiveBorderColor(Color::redColor()); }},
        {"activeIconColor", [](FlatButton& b) { b.setActiveIconColor(Color::redColor()); }},
        {"activeTextColor", [](FlatButton& b) { b.setActiveTextColor(Color::redColor()); }},
        {"glowRadius", [](FlatButton& b) { b.setGlowRadius(2); }},
        {"glowOpacity", [](FlatButton& b) { b.setGlowOpacity(0.5f); }},
    };
    for (const auto& [name, set] : setters) {
        Fixture f;
        FlatButton button(Rect(0, 0, 100, 40));
        set(button);
        // State off: the off look is on the layers.
        EXPECT_EQ(colorOf(button.layer()->backgroundColor()), button.buttonColor()) << name;
        EXPECT_EQ(colorOf(button.layer()->borderColor()), button.borderColor()) << name;
        EXPECT_EQ(colorOf(button.titleLayer()->foregroundColor()), button.textColor()) << name;
        EXPECT_EQ(colorOf(button.iconLayer()->backgroundColor()), button.iconColor()) << name;
    }
}

TEST(FlatButtonProperties, GlowNeedsBothRadiusAndOpacity) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setState(ui::StateOn);
    button.setGlowRadius(5);
    EXPECT_DOUBLE_EQ(button.containerLayer()->shadowRadius(), 5);
    EXPECT_EQ(button.containerLayer()->animationForKey("shadowColor"), nullptr);
    EXPECT_EQ(button.containerLayer()->shadowColor(), Color::clearColor());
    button.setGlowOpacity(0.5f);
    EXPECT_FLOAT_EQ(button.containerLayer()->shadowOpacity(), 0.5f);
    ASSERT_NE(button.containerLayer()->animationForKey("shadowColor"), nullptr);
    EXPECT_EQ(button.containerLayer()->shadowColor(), button.activeIconColor());  // follows the state (on)
    button.setOn(false);
    EXPECT_EQ(button.containerLayer()->shadowColor(), Color::clearColor());
}

TEST(FlatButtonLook, OnAndOffLooksWithAndWithoutAnAlternateImage) {
    struct Case {
        bool alternate;
        bool on;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        Fixture f;
        FlatButton button(Rect(0, 0, 100, 40));
        button.setImage(solidImage(20, 20));
        if (c.alternate) button.setAlternateImage(solidImage(20, 20));
        button.setButtonColor(Color(0.1, 0, 0));
        button.setActiveButtonColor(Color(0.2, 0, 0));
        button.setBorderColor(Color(0.3, 0, 0));
        button.setActiveBorderColor(Color(0.4, 0, 0));
        button.setIconColor(Color(0.5, 0, 0));
        button.setActiveIconColor(Color(0.6, 0, 0));
        button.setTextColor(Color(0.7, 0, 0));
        button.setActiveTextColor(Color(0.8, 0, 0));
        const Color altBefore = colorOf(button.alternateIconLayer()->backgroundColor());
        button.applyState(c.on);
        const std::string label = std::string(c.alternate ? "alternate " : "plain ") + (c.on ? "on" : "off");
        EXPECT_EQ(colorOf(button.layer()->backgroundColor()), Color(c.on ? 0.2 : 0.1, 0, 0)) << label;
        EXPECT_EQ(colorOf(button.layer()->borderColor()), Color(c.on ? 0.4 : 0.3, 0, 0)) << label;
        EXPECT_EQ(colorOf(button.titleLayer()->foregroundColor()), Color(c.on ? 0.8 : 0.7, 0, 0)) << label;
        EXPECT_TRUE(button.titleLayer()->animationKeys().empty()) << label;  // never animated
        if (c.alternate) {
            EXPECT_EQ(colorOf(button.iconLayer()->backgroundColor()), c.on ? Color::clearColor() : Color(0.5, 0, 0)) << label;
            EXPECT_EQ(colorOf(button.alternateIconLayer()->backgroundColor()), c.on ? Color(0.6, 0, 0) : Color::clearColor())
                << label;
        } else {
            EXPECT_EQ(colorOf(button.iconLayer()->backgroundColor()), Color(c.on ? 0.6 : 0.5, 0, 0)) << label;
            EXPECT_EQ(colorOf(button.alternateIconLayer()->backgroundColor()), altBefore) << label;  // untouched
        }
    }
}

TEST(FlatButtonLook, AnimationsUseTheKeyPathTheCurrentColourAndTheStatesDuration) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setActiveButtonColor(Color::blueColor());  // off look applied: background white
    button.setOnAnimationDuration(0.4);
    button.setOffAnimationDuration(0.25);
    button.setOn(true);
    const auto* bg = button.layer()->animationForKey("backgroundColor");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->keyPath, "backgroundColor");
    EXPECT_EQ(bg->fromValue, Color::whiteColor());
    EXPECT_EQ(bg->toValue, Color::blueColor());
    EXPECT_DOUBLE_EQ(bg->duration, 0.4);
    EXPECT_FALSE(bg->removedOnCompletion);
    EXPECT_EQ(bg->fillMode, ui::FillMode::Forwards);
    const auto* border = button.layer()->animationForKey("borderColor");
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->fromValue, Color::darkGrayColor());
    EXPECT_EQ(border->toValue, Color::whiteColor());
    // The icon's colours differ too (gray -> black).
    ASSERT_NE(button.iconLayer()->animationForKey("backgroundColor"), nullptr);
    EXPECT_DOUBLE_EQ(button.iconLayer()->animationForKey("backgroundColor")->duration, 0.4);

    // A change that starts while the first still runs starts from the first one's target.
    f.clock.advance(0.1);
    button.setOn(false);
    const auto* back = button.layer()->animationForKey("backgroundColor");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->fromValue, Color::blueColor());
    EXPECT_EQ(back->toValue, Color::whiteColor());
    EXPECT_DOUBLE_EQ(back->duration, 0.25);
    EXPECT_DOUBLE_EQ(back->beginTime, f.clock.now());
}

TEST(FlatButtonLook, ZeroDurationStillAddsAnAnimation) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setActiveButtonColor(Color::blueColor());
    button.setOn(true);  // onAnimationDuration is 0 by default
    const auto* bg = button.layer()->animationForKey("backgroundColor");
    ASSERT_NE(bg, nullptr);
    EXPECT_DOUBLE_EQ(bg->duration, 0.0);
    EXPECT_EQ(button.layer()->presentationValue("backgroundColor", f.clock.now()), Color::blueColor());
}

TEST(FlatButtonLook, ReapplyingTheLookThatHoldsAddsNoAnimation) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setOffAnimationDuration(1.0);
    button.setButtonColor(Color::redColor());  // off look, animating for a second
    ASSERT_NE(button.layer()->animationForKey("backgroundColor"), nullptr);
    ASSERT_NE(button.iconLayer()->animationForKey("backgroundColor"), nullptr);
    f.clock.advance(0.5);
    button.applyState(false);
    // The view's layer loses its running animations and shows the target at once.
    EXPECT_TRUE(button.layer()->animationKeys().empty());
    EXPECT_EQ(button.layer()->presentationValue("backgroundColor", f.clock.now()), Color::redColor());
    // Layers inside the container keep theirs.
    EXPECT_NE(button.iconLayer()->animationForKey("backgroundColor"), nullptr);
}

TEST(FlatButtonLook, SetOnWithTheCurrentStateDoesNothing) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setActiveButtonColor(Color::blueColor());
    button.setOn(true);
    const double began = button.layer()->animationForKey("backgroundColor")->beginTime;
    f.clock.advance(1);
    button.setOn(true);
    EXPECT_DOUBLE_EQ(button.layer()->animationForKey("backgroundColor")->beginTime, began);
    // Setting the state directly changes no look.
    button.setState(ui::StateOff);
    EXPECT_EQ(button.layer()->backgroundColor(), Color::blueColor());
}

TEST(FlatButtonLook, PaintsTheIconAsAShapeInTheIconColour) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setImagePosition(ImagePosition::ImageLeft);
    button.setImage(halfImage());  // icon at (7, 10), 20 x 20, opaque in its left half
    button.setButtonColor(Color::whiteColor());
    button.setIconColor(Color::redColor());
    f.clock.advance(1);
    const QImage image = uitest::render(button);
    EXPECT_EQ(uitest::pixelAt(image, 12, 20), QColor(Qt::red));    // inside the image's shape
    EXPECT_EQ(uitest::pixelAt(image, 22, 20), QColor(Qt::white));  // its transparent half
    EXPECT_EQ(uitest::pixelAt(image, 60, 30), QColor(Qt::white));  // background
}

namespace {

// A button in a window, receiving real mouse events.
struct Clicking : Fixture {
    ui::Window window{Rect(0, 0, 200, 100)};
    ui::View* content = new ui::View(Rect(0, 0, 200, 100));
    FlatButton* button = new FlatButton(Rect(50, 30, 100, 40));
    Receiver receiver;
    Clicking() {
        window.setContentView(content);
        content->addSubview(button);
        button->setTarget(&receiver);
        button->setAction(&Receiver::onClicked);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));
    }
    // Press at the button's centre, go out, release outside.
    void dragOut() {
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
        QTest::mouseMove(window.windowHandle(), QPoint(190, 50));
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(190, 50));
    }
};

}  // namespace

TEST(FlatButtonMouse, StateMachine) {
    enum Event { Down, Up, Enter, Exit };
    struct Case {
        const char* name;
        bool momentary;
        int startState;
        std::vector<Event> events;
        std::vector<int> states;  // state after each event
        std::vector<int> sent;    // states the target saw
    };
    const Case cases[] = {
        {"momentary click", true, 0, {Down, Up}, {1, 0}, {0}},
        {"toggle click", false, 0, {Down, Up}, {1, 1}, {1}},
        {"toggle click twice", false, 0, {Down, Up, Down, Up}, {1, 1, 0, 0}, {1, 0}},
        {"momentary from on", true, 1, {Down, Up}, {0, 1}, {1}},
        {"exit while pressed", true, 0, {Down, Exit, Up}, {1, 0, 0}, {}},
        {"re-entering does not press again", true, 0, {Down, Exit, Enter, Up}, {1, 0, 0, 0}, {}},
        {"enter while pressed flips", false, 0, {Down, Enter, Up}, {1, 0, 0}, {0}},
        {"release without press", true, 0, {Up, Exit, Enter}, {0, 0, 0}, {}},
        {"mixed becomes on", false, -1, {Down, Up}, {1, 1}, {1}},
    };
    for (const auto& c : cases) {
        Fixture f;
        FlatButton button(Rect(0, 0, 100, 40));
        Receiver receiver;
        button.setTarget(&receiver);
        button.setAction(&Receiver::onClicked);
        button.setMomentary(c.momentary);
        button.setState(c.startState);
        const ui::MouseEvent e;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            switch (c.events[i]) {
                case Down: button.mouseDown(e); break;
                case Up: button.mouseUp(e); break;
                case Enter: button.mouseEntered(e); break;
                case Exit: button.mouseExited(e); break;
            }
            EXPECT_EQ(button.state(), c.states[i]) << c.name << " after event " << i;
        }
        EXPECT_EQ(receiver.statesSeen, c.sent) << c.name;
        EXPECT_FALSE(button.isMouseDown()) << c.name;
    }
}

TEST(FlatButtonMouse, PressFlipsTheLookAndReleaseRestoresIt) {
    Fixture f;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setActiveButtonColor(Color::blueColor());
    button.setOnAnimationDuration(0.2);
    const ui::MouseEvent e;
    button.mouseDown(e);
    EXPECT_EQ(button.layer()->backgroundColor(), Color::blueColor());
    EXPECT_DOUBLE_EQ(button.layer()->animationForKey("backgroundColor")->duration, 0.2);
    button.mouseUp(e);
    EXPECT_EQ(button.layer()->backgroundColor(), Color::whiteColor());
    EXPECT_DOUBLE_EQ(button.layer()->animationForKey("backgroundColor")->duration, 0.1);
}

TEST(FlatButtonMouse, DisabledPressIsIgnoredButAStartedPressCompletes) {
    Fixture f;
    Receiver receiver;
    FlatButton button(Rect(0, 0, 100, 40));
    button.setTarget(&receiver);
    button.setAction(&Receiver::onClicked);
    const ui::MouseEvent e;
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.alphaValue(), 0.5);
    button.mouseDown(e);
    EXPECT_FALSE(button.isMouseDown());
    EXPECT_EQ(button.state(), 0);
    EXPECT_EQ(button.hitTest({10, 10}), nullptr);

    button.setEnabled(true);
    EXPECT_DOUBLE_EQ(button.alphaValue(), 1.0);
    EXPECT_EQ(button.hitTest({10, 10}), &button);
    button.mouseDown(e);
    button.setEnabled(false);
    button.mouseUp(e);
    EXPECT_EQ(receiver.statesSeen, std::vector<int>{0});
}

TEST(FlatButtonMouse, TheActionGoesToTheTargetOnlyAndNeedsBoth) {
    Fixture f;
    Receiver owner;
    auto* root = new ui::View(Rect(0, 0, 200, 100));
    owner.setView(root);
    auto* button = new FlatButton(Rect(0, 0, 100, 40));
    root->addSubview(button);
    const ui::MouseEvent e;
    button->setAction(&Receiver::onClicked);  // no target: no other receiver is looked for
    button->mouseDown(e);
    button->mouseUp(e);
    EXPECT_TRUE(owner.statesSeen.empty());
    button->setTarget(&owner);
    button->setAction(ui::Control::Action{});  // a target without an action
    button->mouseDown(e);
    button->mouseUp(e);
    EXPECT_TRUE(owner.statesSeen.empty());
    EXPECT_EQ(button->state(), 0);
}

TEST(FlatButtonMouse, ARealClickSendsTheActionAndDisabledClicksReachTheViewBehind) {
    Clicking c;
    QTest::mouseClick(c.window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(c.receiver.statesSeen, std::vector<int>{0});

    // Behind the disabled button, the content's controller takes the click.
    struct Behind : ui::View {
        using ui::View::View;
        int downs = 0;
        void mouseDown(const ui::MouseEvent&) override { ++downs; }
    };
    auto* behind = new Behind(Rect(0, 0, 200, 100));
    c.content->addSubview(behind);
    behind->lower();
    c.button->setEnabled(false);
    QTest::mouseClick(c.window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(behind->downs, 1);
    EXPECT_EQ(c.receiver.statesSeen, std::vector<int>{0});
}

TEST(FlatButtonMouse, WithoutAwakeFromNibThereIsNoTrackingSoDraggingOutDoesNotCancel) {
    Clicking c;
    EXPECT_TRUE(c.button->trackingAreas().empty());
    c.dragOut();
    EXPECT_EQ(c.receiver.statesSeen, std::vector<int>{0});  // the release still sends
}

TEST(FlatButtonMouse, AfterAwakeFromNibDraggingOutCancelsThePress) {
    Clicking c;
    c.button->awakeFromNib();
    ASSERT_EQ(c.button->trackingAreas().size(), 1u);
    EXPECT_EQ(c.button->trackingAreas()[0].options, 0x281u);
    EXPECT_EQ(c.button->trackingAreas()[0].rect, c.button->bounds());
    c.dragOut();
    EXPECT_TRUE(c.receiver.statesSeen.empty());
    EXPECT_EQ(c.button->state(), 0);
    EXPECT_FALSE(c.button->isMouseDown());
}

TEST(FlatButtonBacking, ScaleChangesReachTitleViewAndIconLayersOnly) {
    Clicking c;
    for (ui::Layer* l : std::initializer_list<ui::Layer*>{c.button->titleLayer().get(), c.button->layer(), c.button->iconLayer().get(),
                                                         c.button->alternateIconLayer().get(), c.button->containerLayer().get()}) {
        l->setContentsScale(7);
    }
    c.button->viewDidChangeBackingProperties();
    const double scale = c.window.backingScaleFactor();
    EXPECT_DOUBLE_EQ(c.button->titleLayer()->contentsScale(), scale);
    EXPECT_DOUBLE_EQ(c.button->layer()->contentsScale(), scale);
    EXPECT_DOUBLE_EQ(c.button->iconLayer()->contentsScale(), scale);
    EXPECT_DOUBLE_EQ(c.button->alternateIconLayer()->contentsScale(), 7);
    EXPECT_DOUBLE_EQ(c.button->containerLayer()->contentsScale(), 7);

    FlatButton loose(Rect(0, 0, 10, 10));  // in no window: nothing changes
    loose.titleLayer()->setContentsScale(7);
    loose.viewDidChangeBackingProperties();
    EXPECT_DOUBLE_EQ(loose.titleLayer()->contentsScale(), 7);
    EXPECT_TRUE(loose.acceptsFirstMouse(nullptr));
}

TEST(FlatButtonMouse, AReleaseAfterDisablingStillCompletesARealPress) {
    Clicking c;
    QTest::mousePress(c.window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(c.button->state(), 1);
    c.button->setEnabled(false);
    QTest::mouseRelease(c.window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(c.receiver.statesSeen, std::vector<int>{0});
    EXPECT_EQ(c.button->state(), 0);
}

TEST(FlatButtonLook, LayersAreMeasuredFromTheTopSoAboveAndBelowShowAsNamed) {
    struct Case {
        const char* name;
        ImagePosition position;
        int iconRowFromTop;   // a row inside the icon as painted
        int emptyRowFromTop;  // the mirrored row, which holds only the background
    };
    // 100 x 60, title 60 x 17, icon 20 x 20: vGap = round(23 / 3) = 8.
    const Case cases[] = {
        {"above: icon y 8 from the top", ImagePosition::ImageAbove, 8 + 10, 60 - 1 - 18},
        {"below: icon y 60 - 8 - 20 = 32 from the top", ImagePosition::ImageBelow, 32 + 10, 60 - 1 - 42},
    };
    for (const auto& c : cases) {
        Fixture f;
        FlatButton button(Rect(0, 0, 100, 60));
        button.setTitle("");
        button.setImagePosition(c.position);
        button.setImage(solidImage(20, 20));
        button.setButtonColor(Color::whiteColor());
        button.setIconColor(Color::redColor());
        f.clock.advance(1);
        const QImage image = uitest::render(button);
        EXPECT_EQ(image.pixelColor(50, c.iconRowFromTop), QColor(Qt::red)) << c.name;
        EXPECT_EQ(image.pixelColor(50, c.emptyRowFromTop), QColor(Qt::white)) << c.name;
    }
}

// A flat button sends to its own target only: without one a click reaches nobody, and a click
// made by program must fail the same way rather than find the owning controller.
TEST(FlatButtonTracking, PerformClickReachesOnlyWhatARealClickReaches) {
    Fixture f;
    ui::Window window(Rect(0, 0, 200, 100));
    Receiver owner;
    auto* root = new ui::View(Rect(0, 0, 200, 100));
    owner.setView(root);
    window.setContentView(root);
    auto* button = new FlatButton(Rect(10, 10, 100, 40));
    root->addSubview(button);
    button->setAction(&Receiver::onClicked);  // no target
    button->performClick();
    uitest::click(*button);
    EXPECT_TRUE(owner.statesSeen.empty());

    button->setTarget(&owner);
    button->setMomentary(false);
    button->performClick();
    uitest::click(*button);
    EXPECT_EQ(owner.statesSeen, (std::vector<int>{ui::StateOn, ui::StateOff}));
    window.setContentView(nullptr);
    owner.setView(nullptr);
}
