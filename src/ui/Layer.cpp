#include "ui/Layer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <QPainter>

#include "ui/View.h"

namespace ui {
namespace {

std::function<double()>& clockSource() {
    static std::function<double()> source;
    return source;
}

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QPainterPath roundedPath(const QRectF& r, double radius) {
    QPainterPath path;
    if (radius > 0) {
        const double rad = std::min(radius, std::min(r.width(), r.height()) / 2);
        path.addRoundedRect(r, rad, rad);
    } else {
        path.addRect(r);
    }
    return path;
}

// Three box blurs approximate a Gaussian of the given radius, on every channel of a
// premultiplied image.
void blur(QImage& image, double radiusPixels) {
    const int r = static_cast<int>(std::lround(radiusPixels / 2.0));
    if (r <= 0) return;
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint32_t> line(static_cast<std::size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int i = 0; i < count; ++i) {
            auto px = [&](int j) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(i))[j]
                                  : reinterpret_cast<QRgb*>(image.scanLine(j))[i];
            };
            for (int j = 0; j < length; ++j) line[static_cast<std::size_t>(j)] = px(j);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int j, int sign) {
                if (j < 0 || j >= length) return;
                const QRgb v = line[static_cast<std::size_t>(j)];
                sum[0] += sign * qAlpha(v);
                sum[1] += sign * qRed(v);
                sum[2] += sign * qGreen(v);
                sum[3] += sign * qBlue(v);
            };
            for (int j = -r; j <= r; ++j) add(j, 1);
            const int n = 2 * r + 1;
            for (int j = 0; j < length; ++j) {
                px(j) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
                add(j - r, -1);
                add(j + r + 1, 1);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

}  // namespace

double AnimationClock::now() {
    const auto& source = clockSource();
    return source ? source() : steadySeconds();
}

void AnimationClock::setSource(std::function<double()> source) { clockSource() = std::move(source); }

Layer::~Layer() {
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
    if (mask_) mask_->maskOwner_ = nullptr;
}

void Layer::changed() {
    if (auto* view = hostView()) view->layerNeedsDisplay();
}

void Layer::setNeedsDisplay() { changed(); }

View* Layer::hostView() const {
    const Layer* l = this;
    while (l) {
        if (l->host_) return l->host_;
        l = l->superlayer_ ? l->superlayer_ : l->maskOwner_;
    }
    return nullptr;
}

void Layer::setFrame(const Rect& frame) {
    if (frame_ == frame) return;
    frame_ = frame;
    changed();
}

#define ZM_LAYER_SETTER(Name, member, Type) \
    void Layer::Name(Type value) {          \
        if (member == value) return;        \
        member = value;                     \
        changed();                          \
    }
ZM_LAYER_SETTER(setBackgroundColor, backgroundColor_, std::optional<Color>)
ZM_LAYER_SETTER(setBorderColor, borderColor_, std::optional<Color>)
ZM_LAYER_SETTER(setBorderWidth, borderWidth_, double)
ZM_LAYER_SETTER(setCornerRadius, cornerRadius_, double)
ZM_LAYER_SETTER(setMasksToBounds, masksToBounds_, bool)
ZM_LAYER_SETTER(setGeometryFlipped, geometryFlipped_, bool)
ZM_LAYER_SETTER(setHidden, hidden_, bool)
ZM_LAYER_SETTER(setOpacity, opacity_, float)
ZM_LAYER_SETTER(setShadowColor, shadowColor_, std::optional<Color>)
ZM_LAYER_SETTER(setShadowOpacity, shadowOpacity_, float)
ZM_LAYER_SETTER(setShadowRadius, shadowRadius_, double)
ZM_LAYER_SETTER(setShadowOffset, shadowOffset_, Size)
ZM_LAYER_SETTER(setContentsScale, contentsScale_, double)
#undef ZM_LAYER_SETTER

void Layer::setContents(std::optional<QImage> image) {
    contents_ = std::move(image);
    changed();
}

void Layer::setMask(std::shared_ptr<Layer> mask) {
    if (mask_) mask_->maskOwner_ = nullptr;
    mask_ = std::move(mask);
    if (mask_) mask_->maskOwner_ = this;
    changed();
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    keep->removeFromSuperlayer();
    keep->superlayer_ = this;
    sublayers_.push_back(keep);
    changed();
}

void Layer::removeFromSuperlayer() {
    if (!superlayer_) return;
    Layer* parent = superlayer_;
    superlayer_ = nullptr;
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
    parent->changed();
}

std::optional<Color> Layer::valueForKey(const std::string& key) const {
    if (key == "backgroundColor") return backgroundColor_;
    if (key == "borderColor") return borderColor_;
    if (key == "shadowColor") return shadowColor_;
    return std::nullopt;
}

void Layer::setValueForKey(const std::string& key, std::optional<Color> value) {
    if (key == "backgroundColor") setBackgroundColor(value);
    else if (key == "borderColor") setBorderColor(value);
    else if (key == "shadowColor") setShadowColor(value);
}

void Layer::addAnimation(BasicAnimation animation, const std::string& key) {
    animation.beginTime = AnimationClock::now();
    animations_[key] = std::move(animation);
    changed();
}

void Layer::removeAllAnimations() {
    if (animations_.empty()) return;
    animations_.clear();
    changed();
}

void Layer::removeAnimationForKey(const std::string& key) {
    if (animations_.erase(key) > 0) changed();
}

const BasicAnimation* Layer::animationForKey(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, animation] : animations_) keys.push_back(key);
    return keys;
}

std::optional<Color> Layer::presentationValue(const std::string& key, double now) const {
    for (const auto& [name, a] : animations_) {
        if (a.keyPath != key) continue;
        const bool before = now < a.beginTime;
        const bool after = now >= a.beginTime + a.duration;
        if (after) {
            if (!a.removedOnCompletion && (a.fillMode == FillMode::Forwards || a.fillMode == FillMode::Both)) {
                return a.toValue;
            }
            continue;
        }
        if (before) continue;
        const double t = a.duration > 0 ? (now - a.beginTime) / a.duration : 1.0;
        const Color from = a.fromValue.value_or(Color::clearColor());
        const Color to = a.toValue.value_or(Color::clearColor());
        if (!a.fromValue && !a.toValue) return std::nullopt;
        return Color::interpolate(from, to, t);
    }
    return valueForKey(key);
}

bool Layer::hasRunningAnimations(double now) const {
    for (const auto& [key, a] : animations_) {
        if (a.isRunning(now)) return true;
    }
    for (const auto& sub : sublayers_) {
        if (sub->hasRunningAnimations(now)) return true;
    }
    return mask_ && mask_->hasRunningAnimations(now);
}

void Layer::pruneFinished(double now) {
    for (auto it = animations_.begin(); it != animations_.end();) {
        if (it->second.removedOnCompletion && !it->second.isRunning(now)) {
            it = animations_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Layer::shadowVisible(double now) const {
    const auto color = presentationValue("shadowColor", now);
    return shadowOpacity_ > 0 && color && color->alpha() > 0;
}

void Layer::drawOwnContents(QPainter&, double) {}

void Layer::render(QPainter& painter, double superHeight, double now, bool superFlipped) {
    pruneFinished(now);
    if (hidden_ || opacity_ <= 0) return;
    const QRectF r = superFlipped ? QRectF(frame_.x(), frame_.y(), frame_.width(), frame_.height()) : frame_.toQt(superHeight);
    spaceFlipped_ = superFlipped != geometryFlipped_;
    painter.save();
    painter.translate(r.topLeft());
    painter.setOpacity(painter.opacity() * opacity_);

    const bool shadow = shadowVisible(now);
    if (!mask_ && !shadow) {
        renderContent(painter, now);
        painter.restore();
        return;
    }

    // Masks and shadows work on the composited layer, so draw it off screen first.
    const double scale = std::max(1.0, std::abs(painter.deviceTransform().m11()));
    const double pad = shadow ? std::ceil(shadowRadius_ * 2 + std::max(std::abs(shadowOffset_.width), std::abs(shadowOffset_.height)))
                              : 0.0;
    const QSizeF logical(r.width() + 2 * pad, r.height() + 2 * pad);
    if (logical.width() <= 0 || logical.height() <= 0) {
        painter.restore();
        return;
    }
    QImage content(static_cast<int>(std::ceil(logical.width() * scale)), static_cast<int>(std::ceil(logical.height() * scale)),
                   QImage::Format_ARGB32_Premultiplied);
    content.setDevicePixelRatio(scale);
    content.fill(Qt::transparent);
    {
        QPainter p(&content);
        p.setRenderHints(painter.renderHints());
        p.translate(pad, pad);
        renderContent(p, now);
        if (mask_) {
            QImage maskImage(content.size(), QImage::Format_ARGB32_Premultiplied);
            maskImage.setDevicePixelRatio(scale);
            maskImage.fill(Qt::transparent);
            {
                QPainter mp(&maskImage);
                mp.translate(pad, pad);
                mask_->render(mp, r.height(), now, spaceFlipped_);
            }
            p.resetTransform();
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(QPointF(0, 0), maskImage);
        }
    }
    if (shadow) {
        QImage shade = content.copy();
        shade.setDevicePixelRatio(scale);
        {
            QPainter sp(&shade);
            sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            sp.fillRect(QRectF(QPointF(0, 0), logical), presentationValue("shadowColor", now)->toQColor());
        }
        blur(shade, shadowRadius_ * scale);
        painter.save();
        painter.setOpacity(painter.opacity() * shadowOpacity_);
        painter.drawImage(QPointF(-pad + shadowOffset_.width, -pad - shadowOffset_.height), shade);
        painter.restore();
    }
    painter.drawImage(QPointF(-pad, -pad), content);
    painter.restore();
}

void Layer::renderContent(QPainter& painter, double now) {
    const QRectF box(0, 0, frame_.width(), frame_.height());
    const QPainterPath outline = roundedPath(box, cornerRadius_);
    painter.setRenderHint(QPainter::Antialiasing);

    if (auto bg = presentationValue("backgroundColor", now); bg && bg->alpha() > 0) {
        painter.fillPath(outline, bg->toQColor());
    }
    painter.save();
    if (masksToBounds_) painter.setClipPath(outline, Qt::IntersectClip);
    if (contents_ && !contents_->isNull()) painter.drawImage(box, *contents_);
    drawOwnContents(painter, now);
    for (const auto& sub : std::vector<std::shared_ptr<Layer>>(sublayers_)) sub->render(painter, frame_.height(), now, spaceFlipped_);
    painter.restore();

    const auto border = presentationValue("borderColor", now);
    if (borderWidth_ > 0 && border && border->alpha() > 0) {
        const double half = borderWidth_ / 2;
        painter.save();
        painter.setPen(QPen(border->toQColor(), borderWidth_));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(box.adjusted(half, half, -half, -half), std::max(0.0, cornerRadius_ - half)));
        painter.restore();
    }
}

void ShapeLayer::setPath(std::optional<QPainterPath> path) {
    path_ = std::move(path);
    changed();
}
void ShapeLayer::setFillColor(std::optional<Color> c) {
    fillColor_ = c;
    changed();
}
void ShapeLayer::setStrokeColor(std::optional<Color> c) {
    strokeColor_ = c;
    changed();
}
void ShapeLayer::setLineWidth(double w) {
    lineWidth_ = w;
    changed();
}

void ShapeLayer::drawOwnContents(QPainter& painter, double) {
    if (!path_) return;
    painter.save();
    // The path is in the layer's own coordinates, bottom-left unless its space is flipped.
    if (!spaceFlipped()) {
        painter.translate(0, frame().height());
        painter.scale(1, -1);
    }
    if (fillColor_ && fillColor_->alpha() > 0) painter.fillPath(*path_, fillColor_->toQColor());
    if (strokeColor_ && strokeColor_->alpha() > 0 && lineWidth_ > 0) {
        painter.strokePath(*path_, QPen(strokeColor_->toQColor(), lineWidth_));
    }
    painter.restore();
}

void TextLayer::setString(const std::string& s) {
    string_ = s;
    changed();
}
void TextLayer::setFont(const Font& f) {
    font_ = f;
    changed();
}
void TextLayer::setFontSize(double size) {
    fontSize_ = size;
    changed();
}
void TextLayer::setForegroundColor(std::optional<Color> c) {
    if (foregroundColor_ == c) return;
    foregroundColor_ = c;
    changed();
}

std::optional<Color> TextLayer::valueForKey(const std::string& key) const {
    if (key == "foregroundColor") return foregroundColor_;
    return Layer::valueForKey(key);
}

void TextLayer::setValueForKey(const std::string& key, std::optional<Color> value) {
    if (key == "foregroundColor") setForegroundColor(value);
    else Layer::setValueForKey(key, value);
}

void TextLayer::drawOwnContents(QPainter& painter, double now) {
    const auto color = presentationValue("foregroundColor", now);
    if (string_.empty() || !color || color->alpha() <= 0) return;
    painter.save();
    painter.setFont(Font(fontSize_, font_.bold(), font_.family()).toQFont());
    painter.setPen(color->toQColor());
    painter.drawText(QRectF(0, 0, frame().width(), frame().height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(string_));
    painter.restore();
}

}  // namespace ui
