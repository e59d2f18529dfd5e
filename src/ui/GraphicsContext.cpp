#include "ui/GraphicsContext.h"

#include <QPainterPath>

namespace ui {
namespace {
thread_local GraphicsContext* innermost = nullptr;
}

GraphicsContext::GraphicsContext(QPainter& painter, double height, bool flipped)
    : painter_(painter), height_(height), flipped_(flipped), outer_(innermost) {
    innermost = this;
}

GraphicsContext::~GraphicsContext() { innermost = outer_; }

GraphicsContext* GraphicsContext::current() { return innermost; }

QRectF GraphicsContext::toDevice(const Rect& r) const {
    if (flipped_) return {r.x(), r.y(), r.width(), r.height()};
    return r.toQt(height_);
}

void GraphicsContext::fillRect(const Rect& r, QPainter::CompositionMode op) {
    painter_.save();
    painter_.setCompositionMode(op);
    painter_.fillRect(toDevice(r), fill_.toQColor());
    painter_.restore();
}

void GraphicsContext::fillOvalInRect(const Rect& r) {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(toDevice(r));
    painter_.fillPath(path, fill_.toQColor());
    painter_.restore();
}

void setFill(const Color& c) {
    if (auto* ctx = GraphicsContext::current()) ctx->setFillColor(c);
}

}  // namespace ui
