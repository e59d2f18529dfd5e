#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>
#include <QTest>

#include "UiTestSupport.h"
#include "controls/CircularButton.h"
#include "controls/CustomNSView.h"
#include "controls/ImageTinted.h"
#include "controls/TintedImageView.h"
#include "ui/GraphicsContext.h"
#include "ui/ImageView.h"
#include "ui/Window.h"
#include "support/TestEnv.h"

using ui::Color;
using ui::Rect;

namespace {

struct AppFirst {
    AppFirst() { uitest::app(); }
};

// A 20 x 20 image: a blue disc on a transparent ground, with a half-transparent strip on top.
ui::Image discImage() {
    QImage pixels(20, 20, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter p(&pixels);
    p.setBrush(Qt::blue);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 16, 16));
    p.fillRect(QRectF(0, 0, 20, 2), QColor(0, 0, 255, 128));
    p.end();
    return ui::Image(ui::Size{20, 20}, pixels);
}

bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Records the rectangles it was asked to draw, then draws like a circular button.
class RecordingCircle : public controls::CircularButton {
public:
    using controls::CircularButton::CircularButton;
    std::vector<Rect> asked;
    void drawRect(const Rect& dirty) override {
        asked.push_back(dirty);
        controls::CircularButton::drawRect(dirty);
    }
};

}  // namespace

TEST(CircularButton, DrawsAnOvalInTheFillColourAndNothingElse) {
    AppFirst app;
    controls::CircularButton button(Rect(0, 0, 60, 40));
    button.setTitle("never drawn");
    EXPECT_EQ(button.fillColor(), std::nullopt);
    button.setFillColor(Color::redColor());
    EXPECT_EQ(button.fillColor(), Color::redColor());
    const QImage image = uitest::render(button);
    EXPECT_EQ(uitest::pixelAt(image, 30, 20), QColor(Qt::red));
    EXPECT_EQ(uitest::pixelAt(image, 5, 20), QColor(Qt::red));  // oval, as wide as the button
    for (auto [x, y] : {std::pair{1, 1}, {58, 1}, {1, 38}, {58, 38}}) EXPECT_EQ(uitest::pixelAt(image, x, y).alpha(), 0);
}

TEST(CircularButton, WithoutAColourTheOvalTakesTheContextsFill) {
    AppFirst app;
    controls::CircularButton button(Rect(0, 0, 40, 40));
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        ui::GraphicsContext context(painter, 40);
        ui::setFill(Color::greenColor());
        button.drawRect(Rect(0, 0, 40, 40));
    }
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::green));
    // A fresh context fills with the platform's initial black.
    EXPECT_EQ(uitest::pixelAt(uitest::render(button), 20, 20), QColor(Qt::black));
}

TEST(CircularButton, SettingTheColourRedrawsTheWholeButtonAndAPartialRedrawDrawsItWholeClipped) {
    AppFirst app;
    ui::Window window(Rect(0, 0, 100, 100));
    auto* content = new ui::View(Rect(0, 0, 100, 100));
    window.setContentView(content);
    auto* button = new RecordingCircle(Rect(0, 0, 80, 60));
    content->addSubview(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));
    QTest::qWait(20);
    button->asked.clear();
    button->setFillColor(std::nullopt);  // an empty colour redraws as well
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->asked.empty(); }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(button->asked.back(), Rect(0, 0, 80, 60));

    // The same drawing whatever part Qt repaints; the painter keeps it to that part.
    button->asked.clear();
    button->setNeedsDisplayInRect(Rect(0, 0, 40, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->asked.empty(); }, testsupport::kGenerousWaitMs));
    EXPECT_EQ(button->asked.back(), Rect(0, 0, 80, 60));
}

namespace {
// An image view that counts its paints.
class CountingImageView : public ui::ImageView {
public:
    using ui::ImageView::ImageView;
    int paints = 0;
    void drawRect(const Rect& dirty) override {
        ++paints;
        ui::ImageView::drawRect(dirty);
    }
};
}  // namespace

// An icon over a circular button (the main page's connect button): when only the icon repaints,
// Qt repaints the button under it for that small area, and the button must still show its whole
// circle there, not a small circle in a dark square.
TEST(CircularButton, AChildRepaintingAloneLeavesTheWholeCircle) {
    AppFirst app;
    ui::Window window(Rect(0, 0, 120, 120));
    auto* content = new ui::View(Rect(0, 0, 120, 120));
    window.setContentView(content);
    auto* button = new controls::CircularButton(Rect(10, 10, 100, 100));
    button->setFillColor(Color::redColor());
    content->addSubview(button);
    auto* icon = new CountingImageView(Rect(30, 30, 40, 40));  // centred on the button
    icon->setImage(discImage());
    button->addSubview(icon);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testsupport::kGenerousWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon->paints > 0; }, testsupport::kGenerousWaitMs));

    const int before = icon->paints;
    icon->setNeedsDisplay(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return icon->paints > before; }, testsupport::kGenerousWaitMs));
    // What the window shows now, read back from its backing store.
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_EQ(shown.size(), QSize(120, 120));
    auto at = [&](double x, double yFromBottom) { return uitest::pixelAt(shown, x, yFromBottom); };
    // Corners of the icon's area lie inside the circle: red, as before the icon repainted.
    for (auto [x, y] : {std::pair{43.0, 43.0}, {77.0, 43.0}, {43.0, 77.0}, {77.0, 77.0}}) {
        EXPECT_TRUE(near(at(x, y), QColor(Qt::red))) << x << "," << y << " " << at(x, y).name().toStdString();
    }
    EXPECT_TRUE(near(at(60, 60), QColor(Qt::blue)));     // the icon's disc
    EXPECT_TRUE(near(at(60, 100), QColor(Qt::red)));     // the circle above the icon
    EXPECT_FALSE(near(at(14, 14), QColor(Qt::red)));     // outside the circle, in the corner
}

TEST(CircularButton, PartialDrawInscribesTheOvalInThePart) {
    AppFirst app;
    controls::CircularButton button(Rect(0, 0, 80, 60));
    button.setFillColor(Color::blueColor());
    QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        ui::GraphicsContext context(painter, 60);
        button.drawRect(Rect(0, 0, 40, 20));  // bottom-left part
    }
    EXPECT_EQ(uitest::pixelAt(image, 20, 10), QColor(Qt::blue));
    EXPECT_EQ(uitest::pixelAt(image, 40, 30).alpha(), 0);  // the full button's centre stays empty
    EXPECT_EQ(uitest::pixelAt(image, 1, 1).alpha(), 0);
}

TEST(CustomNSView, BackgroundColourLivesInTheLayer) {
    AppFirst app;
    controls::CustomNSView view(Rect(0, 0, 30, 30));
    EXPECT_EQ(view.backgroundColor(), std::nullopt);
    EXPECT_FALSE(view.wantsLayer());
    view.setBackgroundColor(Color::redColor());
    EXPECT_TRUE(view.wantsLayer());
    EXPECT_EQ(view.backgroundColor(), Color::redColor());
    EXPECT_EQ(view.layer()->backgroundColor(), Color::redColor());
    EXPECT_EQ(uitest::pixelAt(uitest::render(view), 15, 15), QColor(Qt::red));

    view.setBackgroundColor(std::nullopt);
    EXPECT_EQ(view.backgroundColor(), std::nullopt);
    EXPECT_EQ(uitest::pixelAt(uitest::render(view), 15, 15).alpha(), 0);

    controls::CustomNSView fresh(Rect(0, 0, 30, 30));
    fresh.setBackgroundColor(std::nullopt);  // still becomes layer-backed
    EXPECT_TRUE(fresh.wantsLayer());
    EXPECT_EQ(fresh.layer()->backgroundColor(), std::nullopt);
}

TEST(Tinted, PaintsTheSilhouetteAndKeepsTransparency) {
    AppFirst app;
    const ui::Image original = discImage();
    const ui::Image red = controls::tinted(original, Color::redColor());
    EXPECT_EQ(red.size(), original.size());
    EXPECT_EQ(red.pixels().pixelColor(10, 10), QColor(Qt::red));      // opaque part: the colour
    EXPECT_EQ(red.pixels().pixelColor(1, 19).alpha(), 0);             // transparent corner stays
    EXPECT_TRUE(near(red.pixels().pixelColor(10, 0), QColor(255, 0, 0, 128)));  // opacity kept
    EXPECT_EQ(original.pixels().pixelColor(10, 10), QColor(Qt::blue));  // the image is unchanged

    // A half-transparent colour blends over the old colour (source-atop).
    const ui::Image blend = controls::tinted(original, Color(1, 0, 0, 0.5));
    EXPECT_TRUE(near(blend.pixels().pixelColor(10, 10), QColor(128, 0, 127, 255)));
    EXPECT_EQ(blend.pixels().pixelColor(1, 19).alpha(), 0);
}

TEST(TintedImageView, TintsTheImageShownWhenTheColourIsWritten) {
    AppFirst app;
    controls::TintedImageView view(Rect(0, 0, 20, 20));
    EXPECT_EQ(view.fillColor(), std::nullopt);

    view.setFillColor(Color::greenColor());  // no image: only the colour is kept
    EXPECT_EQ(view.fillColor(), Color::greenColor());
    EXPECT_FALSE(view.image());

    view.setImage(discImage());  // shown as it is
    EXPECT_EQ(view.image()->pixels().pixelColor(10, 10), QColor(Qt::blue));
    view.setFillColor(Color::redColor());
    EXPECT_EQ(view.image()->pixels().pixelColor(10, 10), QColor(Qt::red));
    const QImage shown = uitest::render(view);
    EXPECT_EQ(uitest::pixelAt(shown, 10, 10), QColor(Qt::red));
    EXPECT_EQ(uitest::pixelAt(shown, 1, 1).alpha(), 0);

    view.setFillColor(std::nullopt);  // changes nothing
    EXPECT_EQ(view.fillColor(), Color::redColor());
    EXPECT_EQ(view.image()->pixels().pixelColor(10, 10), QColor(Qt::red));

    view.setFillColor(Color::whiteColor());  // tints the tinted image: the shape in the new colour
    EXPECT_EQ(view.image()->pixels().pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(view.image()->pixels().pixelColor(1, 19).alpha(), 0);
}
