#pragma once
// Fonts sized in points (one point is one device-independent pixel here) and text measurement.
#include <functional>
#include <string>

#include <QFont>

#include "ui/Geometry.h"

namespace ui {

class Font {
public:
    Font() : Font(systemFontSize()) {}
    explicit Font(double pointSize, bool bold = false, std::string family = {});

    static double systemFontSize() { return 13.0; }
    static Font systemFont(double pointSize) { return Font(pointSize); }
    static Font boldSystemFont(double pointSize) { return Font(pointSize, true); }

    double pointSize() const { return pointSize_; }
    bool bold() const { return bold_; }
    const std::string& family() const { return family_; }
    QFont toQFont() const;

    bool operator==(const Font&) const = default;

private:
    double pointSize_;
    bool bold_;
    std::string family_;
};

// The size of one line of text set in the font (advance width, line height).
Size sizeOfText(const std::string& text, const Font& font);

// Replaces text measurement, for tests that need exact text sizes; empty restores the real one.
void setTextMeasurementOverride(std::function<Size(const std::string&, const Font&)> measure);

}  // namespace ui
