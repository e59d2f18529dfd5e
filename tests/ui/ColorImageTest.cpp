#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

#include "UiTestSupport.h"
#include "support/TestEnv.h"
#include "ui/Color.h"
#include "ui/GraphicsContext.h"
#include "ui/Image.h"

using ui::Color;
using ui::Image;

TEST(Color, NamedColoursHaveThePlatformsComponents) {
    struct Case {
        Color color;
        double white;
        double alpha;
    };
    const Case cases[] = {
        {Color::blackColor(), 0.0, 1.0}, {Color::darkGrayColor(), 1.0 / 3.0, 1.0}, {Color::grayColor(), 0.5, 1.0},
        {Color::whiteColor(), 1.0, 1.0}, {Color::clearColor(), 0.0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.color.red(), c.white);
        EXPECT_DOUBLE_EQ(c.color.green(), c.white);
        EXPECT_DOUBLE_EQ(c.color.blue(), c.white);
        EXPECT_DOUBLE_EQ(c.color.alpha(), c.alpha);
    }
    EXPECT_NE(Color::darkGrayColor(), Color::grayColor());
}

TEST(Color, CatalogueKnowsConnectingColorAndTakesAdditions) {
    const auto connecting = Color::named("connectingColor");
    ASSERT_TRUE(connecting);
    EXPECT_DOUBLE_EQ(connecting->alpha(), 1.0);
    EXPECT_FALSE(Color::named("noSuchColor"));
    ui::ColorCatalogue::registerColor("brandColor", Color(0.1, 0.2, 0.3));
    EXPECT_EQ(Color::named("brandColor"), Color(0.1, 0.2, 0.3));
}

TEST(Color, InterpolationBlendsAsTheCompositorDoes) {
    const Color half = Color::interpolate(Color::redColor(), Color::blueColor(), 0.5);
    EXPECT_NEAR(half.red(), 0.5, 1e-12);
    EXPECT_NEAR(half.blue(), 0.5, 1e-12);
    // Fading in from clear keeps the target's hue instead of passing through black.
    const Color fade = Color::interpolate(Color::clearColor(), Color::whiteColor(), 0.5);
    EXPECT_NEAR(fade.alpha(), 0.5, 1e-12);
    EXPECT_NEAR(fade.red(), 1.0, 1e-12);
    EXPECT_EQ(Color::interpolate(Color::redColor(), Color::blueColor(), 7), Color::blueColor());
}

TEST(Image, ServiceIconsResolveByName) {
    uitest::app();
    for (const char* name : {"ic_openvpn", "ic_cisco", "ic_vpnconnect", "shadowsocks", "ipsec"}) {
        const auto image = Image::named(name);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->size(), (ui::Size{32, 32})) << name;
        // Drawn, not empty: the centre is opaque.
        EXPECT_GT(image->pixels().pixelColor(image->pixels().width() / 2, image->pixels().height() / 2).alpha(), 0) << name;
    }
    EXPECT_FALSE(Image::named("no_such_icon"));
    EXPECT_FALSE(Image::named("../icons/ic_cisco"));
    EXPECT_FALSE(Image::named(""));
}

TEST(Image, PngAndSvgFromFilesAndSearchFolders) {
    uitest::app();
    testsupport::ScratchDir dir;
    QImage pixels(8, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::green);
    ASSERT_TRUE(pixels.save(QString::fromStdString(dir.file("de.png"))));
    testsupport::writeFile(dir.file("fr.svg"),
                           "<svg xmlns='http://www.w3.org/2000/svg' width='12' height='9'><rect width='12' height='9' fill='blue'/></svg>");
    testsupport::writeFile(dir.file("xx.svg"), "not an image");

    EXPECT_FALSE(Image::named("de"));
    ui::ImageCatalogue::addSearchDirectory(dir.path());
    const auto png = Image::named("de");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->size(), (ui::Size{8, 4}));
    const auto svg = Image::named("fr");
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->size(), (ui::Size{12, 9}));
    EXPECT_EQ(svg->pixels().pixelColor(4, 4), QColor(Qt::blue));
    EXPECT_FALSE(Image::named("xx"));
}

TEST(Image, DrawingIntoACopyLeavesTheOriginalAlone) {
    uitest::app();
    Image original(ui::Size{10, 10}, 1.0);
    Image copy = original.copy();
    copy.lockFocus();
    ASSERT_NE(ui::GraphicsContext::current(), nullptr);
    ui::setFill(Color::redColor());
    ui::GraphicsContext::current()->fillRect({0, 0, 5, 10});  // left half
    copy.unlockFocus();
    EXPECT_EQ(ui::GraphicsContext::current(), nullptr);
    EXPECT_EQ(copy.pixels().pixelColor(2, 5), QColor(Qt::red));
    EXPECT_EQ(copy.pixels().pixelColor(7, 5).alpha(), 0);
    EXPECT_EQ(original.pixels().pixelColor(2, 5).alpha(), 0);
}
