#include "ui/Color.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <QFile>
#include <nlohmann/json.hpp>

void zephyrmontInitUiResources();

namespace ui {
namespace {

struct Catalogue {
    std::mutex mutex;
    std::map<std::string, Color> colors;
};


Catalogue& catalogue() {
    static Catalogue* instance = [] {
        auto* c = new Catalogue;
        zephyrmontInitUiResources();
        QFile file(":/colors.json");
        if (file.open(QIODevice::ReadOnly)) {
            const auto bytes = file.readAll().toStdString();
            const auto json = nlohmann::json::parse(bytes, nullptr, false);
            if (json.is_object()) {
                for (const auto& [name, value] : json.items()) {
                    if (!value.is_array() || value.size() != 4) continue;
                    bool numbers = std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_number(); });
                    if (!numbers) continue;
                    c->colors[name] = Color(value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                                            value[3].get<double>());
                }
            }
        }
        return c;
    }();
    return *instance;
}

}  // namespace

std::optional<Color> Color::named(const std::string& name) { return ColorCatalogue::lookup(name); }

QColor Color::toQColor() const {
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(clamp(r_)), static_cast<float>(clamp(g_)), static_cast<float>(clamp(b_)),
                            static_cast<float>(clamp(a_)));
}

Color Color::fromQColor(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

Color Color::interpolate(const Color& from, const Color& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double a = from.a_ + (to.a_ - from.a_) * t;
    if (a <= 0) return clearColor();
    auto mix = [&](double f, double g) { return (f * from.a_ + (g * to.a_ - f * from.a_) * t) / a; };
    return {mix(from.r_, to.r_), mix(from.g_, to.g_), mix(from.b_, to.b_), a};
}

void ColorCatalogue::registerColor(const std::string& name, const Color& color) {
    auto& c = catalogue();
    std::lock_guard lock(c.mutex);
    c.colors[name] = color;
}

std::optional<Color> ColorCatalogue::lookup(const std::string& name) {
    auto& c = catalogue();
    std::lock_guard lock(c.mutex);
    auto it = c.colors.find(name);
    if (it == c.colors.end()) return std::nullopt;
    return it->second;
}

}  // namespace ui
