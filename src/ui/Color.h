#pragma once
// Colours as the original platform describes them: components in 0...1, straight (not
// premultiplied) alpha. Equality is exact, component by component.
#include <optional>
#include <string>

#include <QColor>

namespace ui {

class Color {
public:
    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1.0) : r_(r), g_(g), b_(b), a_(a) {}
    static constexpr Color white(double w, double a = 1.0) { return {w, w, w, a}; }

    // The named colours with the original platform's component values.
    static constexpr Color blackColor() { return white(0.0); }
    static constexpr Color darkGrayColor() { return white(1.0 / 3.0); }
    static constexpr Color grayColor() { return white(0.5); }
    static constexpr Color lightGrayColor() { return white(2.0 / 3.0); }
    static constexpr Color whiteColor() { return white(1.0); }
    static constexpr Color clearColor() { return white(0.0, 0.0); }
    static constexpr Color redColor() { return {1, 0, 0}; }
    static constexpr Color greenColor() { return {0, 1, 0}; }
    static constexpr Color blueColor() { return {0, 0, 1}; }

    // The application's colour catalogue ("connectingColor", ...); nothing for an unknown name.
    static std::optional<Color> named(const std::string& name);

    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }
    Color withAlpha(double a) const { return {r_, g_, b_, a}; }

    QColor toQColor() const;
    static Color fromQColor(const QColor& c);

    // Straight-alpha interpolation in premultiplied space, as the compositor blends.
    static Color interpolate(const Color& from, const Color& to, double t);

    bool operator==(const Color&) const = default;

private:
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

// Names to colours. Loaded from the application's resources ("colors.json"), open to additions.
class ColorCatalogue {
public:
    static void registerColor(const std::string& name, const Color& color);
    static std::optional<Color> lookup(const std::string& name);
};

}  // namespace ui
