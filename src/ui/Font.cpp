#include "ui/Font.h"

#include <QFontMetricsF>
#include <QString>

namespace ui {

Font::Font(double pointSize, bool bold, std::string family)
    : pointSize_(pointSize), bold_(bold), family_(std::move(family)) {}

QFont Font::toQFont() const {
    QFont f;
    if (!family_.empty()) f.setFamily(QString::fromStdString(family_));
    // Sized in device-independent pixels, so a point here is a point of the original platform.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize_))));
    f.setBold(bold_);
    return f;
}

namespace {
std::function<Size(const std::string&, const Font&)>& measureOverride() {
    static std::function<Size(const std::string&, const Font&)> measure;
    return measure;
}
}  // namespace

void setTextMeasurementOverride(std::function<Size(const std::string&, const Font&)> measure) {
    measureOverride() = std::move(measure);
}

Size sizeOfText(const std::string& text, const Font& font) {
    if (const auto& measure = measureOverride()) return measure(text, font);
    const QFontMetricsF metrics(font.toQFont());
    return {metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

}  // namespace ui
