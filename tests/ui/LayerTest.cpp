#include <gtest/gtest.h>

#include <QPainter>

#include "UiTestSupport.h"
#include "ui/Layer.h"

using ui::BasicAnimation;
using ui::Color;
using ui::Layer;

namespace {

BasicAnimation colorAnimation(const std::string& key, std::optional<Color> from, std::optional<Color> to, double duration,
                              bool removed, ui::FillMode fill) {
    auto a = BasicAnimation::animationWithKeyPath(key);
    a.fromValue = from;
    a.toValue = to;
    a.duration = duration;
    a.removedOnCompletion = removed;
    a.fillMode = fill;
    return a;
}

QImage paint(Layer& layer, int w, int h) {
    uitest::app();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    layer.render(p, h, ui::AnimationClock::now());
    return image;
}

}  // namespace

TEST(LayerKeyValue, ColourKeysReadAndWriteTheirProperties) {
    auto layer = Layer::layer();
    EXPECT_EQ(layer->valueForKey("backgroundColor"), std::nullopt);
    EXPECT_EQ(layer->valueForKey("borderColor"), Color::blackColor());  // the platform's defaults
    EXPECT_EQ(layer->valueForKey("shadowColor"), Color::blackColor());
    for (const char* key : {"backgroundColor", "borderColor", "shadowColor"}) {
        layer->setValueForKey(key, Color::redColor());
        EXPECT_EQ(layer->valueForKey(key), Color::redColor()) << key;
    }
    EXPECT_EQ(layer->backgroundColor(), Color::redColor());
    EXPECT_EQ(layer->borderColor(), Color::redColor());
    EXPECT_EQ(layer->shadowColor(), Color::redColor());
    layer->setValueForKey("noSuchKey", Color::blueColor());
    EXPECT_EQ(layer->valueForKey("noSuchKey"), std::nullopt);

    auto text = ui::TextLayer::layer();
    text->setValueForKey("foregroundColor", Color::grayColor());
    EXPECT_EQ(text->foregroundColor(), Color::grayColor());
}

TEST(LayerAnimation, AddingUnderAKeyReplacesTheOneBefore) {
    uitest::ManualClock clock;
    auto layer = Layer::layer();
    layer->addAnimation(colorAnimation("backgroundColor", Color::redColor(), Color::blueColor(), 1, false, ui::FillMode::Forwards),
                        "backgroundColor");
    clock.advance(0.5);
    layer->addAnimation(colorAnimation("backgroundColor", Color::greenColor(), Color::whiteColor(), 2, false, ui::FillMode::Forwards),
                        "backgroundColor");
    ASSERT_EQ(layer->animationKeys(), std::vector<std::string>{"backgroundColor"});
    const auto* a = layer->animationForKey("backgroundColor");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fromValue, Color::greenColor());
    EXPECT_DOUBLE_EQ(a->beginTime, clock.now());
    layer->removeAllAnimations();
    EXPECT_TRUE(layer->animationKeys().empty());
}

TEST(LayerAnimation, PresentationFollowsTheClock) {
    struct Case {
        bool removedOnCompletion;
        ui::FillMode fill;
        std::optional<Color> afterEnd;  // what shows once the animation is over
    };
    const Case cases[] = {
        {false, ui::FillMode::Forwards, Color::blueColor()},  // held at its end
        {true, ui::FillMode::Removed, Color::greenColor()},   // back to the model value
        {false, ui::FillMode::Removed, Color::greenColor()},
    };
    for (const auto& c : cases) {
        uitest::ManualClock clock;
        auto layer = Layer::layer();
        layer->setBackgroundColor(Color::greenColor());
        layer->addAnimation(colorAnimation("backgroundColor", Color::redColor(), Color::blueColor(), 1.0, c.removedOnCompletion, c.fill),
                            "bg");
        EXPECT_EQ(layer->presentationValue("backgroundColor", clock.now()), Color::redColor());
        EXPECT_TRUE(layer->hasRunningAnimations(clock.now()));
        const auto half = layer->presentationValue("backgroundColor", clock.now() + 0.5);
        ASSERT_TRUE(half);
        EXPECT_NEAR(half->red(), 0.5, 1e-9);
        EXPECT_NEAR(half->blue(), 0.5, 1e-9);
        clock.advance(1.0);
        EXPECT_FALSE(layer->hasRunningAnimations(clock.now()));
        EXPECT_EQ(layer->presentationValue("backgroundColor", clock.now()), c.afterEnd);
    }
}

TEST(LayerAnimation, ZeroDurationShowsTheTargetAtOnce) {
    uitest::ManualClock clock;
    auto layer = Layer::layer();
    layer->addAnimation(colorAnimation("borderColor", Color::redColor(), Color::blueColor(), 0, false, ui::FillMode::Forwards),
                        "borderColor");
    EXPECT_FALSE(layer->hasRunningAnimations(clock.now()));
    EXPECT_EQ(layer->presentationValue("borderColor", clock.now()), Color::blueColor());
}

TEST(LayerAnimation, RunningAnimationsAreFoundInSublayers) {
    uitest::ManualClock clock;
    auto root = Layer::layer();
    auto child = Layer::layer();
    root->addSublayer(child);
    EXPECT_FALSE(root->hasRunningAnimations(clock.now()));
    child->addAnimation(colorAnimation("shadowColor", Color::clearColor(), Color::blackColor(), 0.3, false, ui::FillMode::Forwards),
                        "shadowColor");
    EXPECT_TRUE(root->hasRunningAnimations(clock.now()));
    clock.advance(0.3);
    EXPECT_FALSE(root->hasRunningAnimations(clock.now()));
}

TEST(LayerRender, GeometryHasItsOriginAtTheBottomLeft) {
    auto root = Layer::layer();
    root->setFrame({0, 0, 40, 40});
    auto child = Layer::layer();
    child->setFrame({0, 0, 10, 10});
    child->setBackgroundColor(Color::redColor());
    root->addSublayer(child);
    const QImage image = paint(*root, 40, 40);
    EXPECT_EQ(uitest::pixelAt(image, 5, 5), QColor(Qt::red));   // bottom left
    EXPECT_EQ(uitest::pixelAt(image, 5, 35).alpha(), 0);        // top left stays empty
    EXPECT_EQ(uitest::pixelAt(image, 35, 5).alpha(), 0);
}

TEST(LayerRender, BorderDrawsOverSublayersAndMaskCutsTheShape) {
    auto root = Layer::layer();
    root->setFrame({0, 0, 40, 40});
    root->setBorderWidth(4);
    root->setBorderColor(Color::blueColor());
    auto fill = Layer::layer();
    fill->setFrame({0, 0, 40, 40});
    fill->setBackgroundColor(Color::redColor());
    root->addSublayer(fill);
    QImage image = paint(*root, 40, 40);
    EXPECT_EQ(uitest::pixelAt(image, 1, 20), QColor(Qt::blue));
    EXPECT_EQ(uitest::pixelAt(image, 20, 20), QColor(Qt::red));

    // A mask whose contents are opaque only in their left half.
    auto shape = Layer::layer();
    shape->setFrame({0, 0, 20, 20});
    shape->setBackgroundColor(Color::greenColor());
    QImage maskPixels(20, 20, QImage::Format_ARGB32_Premultiplied);
    maskPixels.fill(Qt::transparent);
    QPainter(&maskPixels).fillRect(0, 0, 10, 20, Qt::black);
    auto mask = Layer::layer();
    mask->setFrame({0, 0, 20, 20});
    mask->setContents(maskPixels);
    shape->setMask(mask);
    image = paint(*shape, 20, 20);
    EXPECT_EQ(uitest::pixelAt(image, 5, 10), QColor(Qt::green));
    EXPECT_EQ(uitest::pixelAt(image, 15, 10).alpha(), 0);
}

TEST(LayerRender, ShadowShowsOnlyWithOpacityAndColour) {
    auto root = Layer::layer();
    root->setFrame({0, 0, 60, 60});
    auto glowing = Layer::layer();
    glowing->setFrame({20, 20, 20, 20});
    glowing->setBackgroundColor(Color::whiteColor());
    glowing->setShadowOffset({0, 0});
    glowing->setShadowRadius(6);
    glowing->setShadowColor(Color::redColor());
    root->addSublayer(glowing);
    EXPECT_EQ(uitest::pixelAt(paint(*root, 60, 60), 17, 30).alpha(), 0);  // opacity 0: no shadow
    glowing->setShadowOpacity(1.0f);
    const QColor halo = uitest::pixelAt(paint(*root, 60, 60), 17, 30);
    EXPECT_GT(halo.alpha(), 0);
    EXPECT_GT(halo.red(), halo.green());
    glowing->setShadowColor(Color::clearColor());
    EXPECT_EQ(uitest::pixelAt(paint(*root, 60, 60), 17, 30).alpha(), 0);
}

TEST(LayerRender, FlippedGeometryMeasuresSublayersFromTheTopAndFlipsAddUp) {
    // A 10 x 10 red square at (0, 0), two levels down: the middle layer fills the root.
    struct Case {
        const char* name;
        bool rootFlipped;
        bool middleFlipped;
        bool atTop;
    };
    const Case cases[] = {
        {"no flip", false, false, false},
        {"root flipped", true, false, true},
        {"middle flipped", false, true, true},
        {"two flips cancel", true, true, false},
    };
    for (const auto& c : cases) {
        auto root = Layer::layer();
        root->setFrame({0, 0, 40, 40});
        root->setGeometryFlipped(c.rootFlipped);
        auto middle = Layer::layer();
        middle->setFrame({0, 0, 40, 40});
        middle->setGeometryFlipped(c.middleFlipped);
        auto square = ui::ShapeLayer::layer();
        square->setFrame({0, 0, 10, 10});
        square->setBackgroundColor(Color::redColor());
        root->addSublayer(middle);
        middle->addSublayer(square);
        const QImage image = paint(*root, 40, 40);
        EXPECT_EQ(image.pixelColor(5, 5) == QColor(Qt::red), c.atTop) << c.name;
        EXPECT_EQ(image.pixelColor(5, 34) == QColor(Qt::red), !c.atTop) << c.name;
    }
}

TEST(LayerRender, AShapePathFollowsItsLayersSpace) {
    for (bool flipped : {false, true}) {
        auto shape = ui::ShapeLayer::layer();
        shape->setFrame({0, 0, 40, 40});
        shape->setGeometryFlipped(flipped);
        QPainterPath path;
        path.addRect(0, 0, 40, 10);  // a band along y 0...10 of the layer's own space
        shape->setPath(path);
        shape->setFillColor(Color::blueColor());
        const QImage image = paint(*shape, 40, 40);
        EXPECT_EQ(image.pixelColor(20, flipped ? 5 : 34), QColor(Qt::blue)) << flipped;
        EXPECT_EQ(image.pixelColor(20, flipped ? 34 : 5).alpha(), 0) << flipped;
    }
}
