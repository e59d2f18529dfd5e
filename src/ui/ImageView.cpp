#include "ui/ImageView.h"

#include <algorithm>

#include "ui/GraphicsContext.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : Control(frame) {}

void ImageView::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    update();
}

Rect ImageView::imageRect() const {
    if (!image_ || image_->isNull()) return {};
    const Size s = image_->size();
    const Rect b = bounds();
    double factor = 1.0;
    if (s.width > b.width() || s.height > b.height()) factor = std::min(b.width() / s.width, b.height() / s.height);
    const double w = s.width * factor;
    const double h = s.height * factor;
    return {(b.width() - w) / 2, (b.height() - h) / 2, w, h};
}

void ImageView::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context || !image_ || image_->isNull()) return;
    context->painter().save();
    context->painter().setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) context->painter().setOpacity(context->painter().opacity() * 0.5);
    context->painter().drawImage(context->toDevice(imageRect()), image_->pixels());
    context->painter().restore();
}

}  // namespace ui
