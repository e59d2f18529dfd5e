#pragma once
// Helpers for toolkit and control tests: a settable animation clock, an alert handler, rendering a
// view to pixels; driving the UI comes from the ui test support library.
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "uisupport/UiDriving.h"

namespace uitest {

// Animation time that only moves when the test says so.
class ManualClock {
public:
    explicit ManualClock(double start = 1000.0) : now_(std::make_shared<double>(start)) {
        auto now = now_;
        ui::AnimationClock::setSource([now] { return *now; });
    }
    ~ManualClock() { ui::AnimationClock::setSource({}); }
    void advance(double seconds) { *now_ += seconds; }
    double now() const { return *now_; }

private:
    std::shared_ptr<double> now_;
};

// Answers alerts instead of a person, recording what each one showed.
class AlertAnswerer {
public:
    struct Seen {
        std::string message;
        std::string informative;
        ui::AlertStyle style;
        std::vector<std::string> buttons;
        bool hadAccessory;
    };
    explicit AlertAnswerer(std::function<long(ui::Alert&)> answer) {
        ui::Alert::setModalHandler([this, answer](ui::Alert& alert) {
            seen.push_back({alert.messageText(), alert.informativeText(), alert.alertStyle(), alert.shownButtonTitles(),
                            alert.accessoryView() != nullptr});
            return answer(alert);
        });
    }
    ~AlertAnswerer() { ui::Alert::setModalHandler({}); }
    std::vector<Seen> seen;
};

// The widget as painted, on a transparent ground, one pixel per point.
inline QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixel at a point given in the widget's bottom-left coordinates.
inline QColor pixelAt(const QImage& image, double x, double yFromBottom) {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(image.height() - 1 - yFromBottom));
}

}  // namespace uitest
