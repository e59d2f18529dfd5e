#include "Controllers/FlagImages.h"

#include <mutex>
#include <optional>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include "platform/RegionNames.h"
#include "ui/Image.h"

namespace Controllers {
namespace {

// Large enough for the biggest flag a page shows, at two pixels per point; views scale down.
constexpr double kFlagWidth = 48;
constexpr double kFlagHeight = 36;
constexpr double kScale = 2;

// Two letters that name a region; the package also draws placeholders ("zz") for codes that
// name none, and those show no flag.
bool isRegionCode(const std::string& name) {
    if (name.size() != 2) return false;
    for (char ch : name) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return false;
    }
    return platform::regionDisplayName(name).has_value();
}

std::optional<ui::Image> drawFlag(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid()) return std::nullopt;
    QImage pixels(static_cast<int>(kFlagWidth * kScale), static_cast<int>(kFlagHeight * kScale),
                  QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels.width(), pixels.height()));
    painter.end();
    return ui::Image(ui::Size{kFlagWidth, kFlagHeight}, pixels);
}

}  // namespace

void registerFlagImages(const std::string& directory) {
    static std::once_flag once;
    std::call_once(once, [directory] {
        ui::ImageCatalogue::addProvider([directory](const std::string& name) -> std::optional<ui::Image> {
            if (!isRegionCode(name)) return std::nullopt;
            std::string code = name;
            for (char& ch : code) ch = static_cast<char>(ch | 0x20);  // ASCII letters only, checked above
            return drawFlag(directory + "/" + code + ".svg");
        });
    });
}

}  // namespace Controllers
