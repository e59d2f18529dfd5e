#include "ui/Geometry.h"

#include <QRectF>

namespace ui {

QRectF Rect::toQt(double containerHeight) const {
    return {origin.x, containerHeight - origin.y - size.height, size.width, size.height};
}

Rect Rect::fromQt(const QRectF& r, double containerHeight) {
    return {r.x(), containerHeight - r.y() - r.height(), r.width(), r.height()};
}

}  // namespace ui
