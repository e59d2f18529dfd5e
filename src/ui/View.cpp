/*
 * Maps View's bottom-left coordinate model onto QWidget. Each frame is kept in frame_ and turned
 * into Qt geometry by applyGeometry, which measures y against the superview's height unless the
 * superview is flipped; sizeChanged passes a resize on to the layer, the subviews and layout.
 * Painting goes through drawRect inside a GraphicsContext, or through a BackingLayer when the view
 * wants a layer, with a per-view QTimer driving animation frames and a shared count of running
 * ones. Qt mouse events become MouseEvents in bottom-left coordinates, and a view that calls
 * passEventOn lets the event go on to its parent.
 */
#include "ui/View.h"

#include <atomic>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include "ui/GraphicsContext.h"
#include "ui/MainThreadOnly.h"
#include "ui/Window.h"

namespace ui {
namespace {
// Counts the views whose animation timer runs now, across all views.
std::atomic<int> runningTimers{0};
// About 62 frames a second (1000 / 16).
constexpr int kFrameIntervalMs = 16;
}  // namespace

// A view's own layer: its contents are what the view draws.
class BackingLayer : public Layer {
public:
    explicit BackingLayer(View* view) { setHostView(view); }

protected:
    // The host is cleared when the view goes, so a layer kept longer draws nothing of it.
    void drawOwnContents(QPainter& painter, double) override {
        if (View* view = hostView()) view->drawIntoLayer(painter);
    }
};

View::View(const Rect& frame) : frame_(frame) {
    // Qt does not fill the background before painting, so what drawRect paints is what shows.
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(false);
    applyGeometry();
}

View::~View() {
    requireMainThread("a view");
    // Keeps the shared count right when a view goes mid-animation.
    if (animationTimer_ && animationTimer_->isActive()) runningTimers.fetch_sub(1);
    if (layer_) layer_->setHostView(nullptr);
}

void View::setFrame(const Rect& frame) {
    // Only a size change reaches sizeChanged; a move just updates the geometry.
    const bool resized = frame.size != frame_.size;
    frame_ = frame;
    applyGeometry();
    // Done here rather than on the resize event, which Qt delays for hidden widgets.
    if (resized) sizeChanged();
}

void View::sizeChanged() {
    if (layer_) layer_->setFrame(bounds());
    // An unflipped child's Qt position depends on this view's height, so every child is placed
    // again.
    for (View* child : subviews()) child->applyGeometry();
    layout();
}

void View::applyGeometry() {
    const QWidget* parent = parentWidget();
    const View* super = superview();
    QRectF r;
    if (!parent || (super && super->isFlipped())) {
        r = QRectF(frame_.x(), frame_.y(), frame_.width(), frame_.height());
    } else {
        const double parentHeight = super ? super->frame().height() : parent->height();
        r = frame_.toQt(parentHeight);
    }
    // A top-level widget only takes the size; its position is left to the window.
    if (!parent) {
        resize(std::max(0, static_cast<int>(std::lround(r.width()))), std::max(0, static_cast<int>(std::lround(r.height()))));
    } else {
        setGeometry(r.toRect());
    }
}

void View::addSubview(View* view) {
    if (!view || view == this) return;
    view->setParent(this);
    view->applyGeometry();
    // A view hidden with setHidden stays hidden when added.
    if (!view->hidden_) view->show();
    view->checkBackingScale();
}

void View::removeFromSuperview() {
    if (!parentWidget()) return;
    hide();
    setParent(nullptr);
}

View* View::superview() const { return dynamic_cast<View*>(parentWidget()); }

std::vector<View*> View::subviews() const {
    std::vector<View*> out;
    for (QObject* child : children()) {
        if (auto* v = dynamic_cast<View*>(child)) out.push_back(v);
    }
    return out;
}

Window* View::window() const { return dynamic_cast<Window*>(QWidget::window()); }

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    // Showing a view without a superview would open it as a window of its own.
    if (parentWidget() || hidden) QWidget::setHidden(hidden);
}

void View::setAlphaValue(double alpha) {
    if (alpha_ == alpha) return;
    alpha_ = alpha;
    update();
}

void View::setWantsLayer(bool wants) {
    if (wants == wantsLayer()) return;
    if (wants) {
        layer_ = std::make_shared<BackingLayer>(this);
        layer_->setFrame(bounds());
        // The layers of a flipped view are measured from its top, as its drawing is.
        layer_->setGeometryFlipped(isFlipped());
    } else {
        // The host is cleared before the reset, in case the layer lives on elsewhere.
        layer_->setHostView(nullptr);
        layer_.reset();
    }
    update();
}

void View::layerNeedsDisplay() {
    update();
    if (!layer_) return;
    if (layer_->hasRunningAnimations(AnimationClock::now())) {
        if (!animationTimer_) {
            animationTimer_ = new QTimer(this);
            animationTimer_->setInterval(kFrameIntervalMs);
            QObject::connect(animationTimer_, &QTimer::timeout, this, [this] { animationTick(); });
        }
        if (!animationTimer_->isActive()) {
            animationTimer_->start();
            // The count rises only when the timer goes from stopped to running, and falls only on
            // the reverse, so it counts running timers.
            runningTimers.fetch_add(1);
        }
    }
}

void View::animationTick() {
    update();
    if (!layer_ || !layer_->hasRunningAnimations(AnimationClock::now())) {
        // This paint shows the final values; nothing more is scheduled.
        if (animationTimer_->isActive()) {
            animationTimer_->stop();
            runningTimers.fetch_sub(1);
        }
    }
}

int View::activeAnimationTimers() { return runningTimers.load(); }

void View::setNeedsDisplay(bool needs) {
    if (needs) update();
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    // A flipped view takes the rectangle as given; otherwise it is measured against this view's
    // height, and the aligned rectangle rounds outward so no edge pixel is missed.
    const QRectF r = isFlipped() ? QRectF(rect.x(), rect.y(), rect.width(), rect.height()) : rect.toQt(frame_.height());
    update(r.toAlignedRect());
}

void View::drawRect(const Rect&) {}

void View::drawIntoLayer(QPainter& painter) {
    GraphicsContext context(painter, frame_.height(), isFlipped());
    drawRect(bounds());
}

void View::paintEvent(QPaintEvent* event) {
    if (Window* top = window()) top->viewPainted();
    QPainter painter(this);
    // The opacity covers layer rendering as well as drawRect.
    if (alpha_ < 1.0) painter.setOpacity(alpha_);
    if (layer_) {
        layer_->render(painter, frame_.height(), AnimationClock::now());
        return;
    }
    // Qt asks for any part, often the area under a child that repaints. The view draws itself
    // whole each time and the painter, clipped to that part, keeps what lies outside it, so the
    // pixels never depend on the part asked for.
    GraphicsContext context(painter, frame_.height(), isFlipped());
    painter.setClipRegion(event->region(), Qt::IntersectClip);
    drawRect(bounds());
}

void View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A view's size follows its frame; a top-level one (window content) follows the widget.
    const Size size{static_cast<double>(width()), static_cast<double>(height())};
    // A child of a View keeps the size its frame gives; only a top-level view or one inside a
    // plain widget adopts the widget's size.
    if ((!parentWidget() || dynamic_cast<View*>(parentWidget()) == nullptr) && size != frame_.size) {
        frame_.size = size;
        sizeChanged();
    }
}

void View::setNeedsLayout() {
    // Many calls before the event loop runs again give a single layout.
    if (layoutPending_) return;
    layoutPending_ = true;
    QTimer::singleShot(0, this, [this] {
        layoutPending_ = false;
        layout();
    });
}

double View::backingScaleFactor() const {
    // The window's screen ratio is preferred; the widget's own serves when there is no window
    // handle.
    if (auto* w = QWidget::window(); w && w->windowHandle()) return w->windowHandle()->devicePixelRatio();
    return devicePixelRatioF();
}

void View::checkBackingScale() {
    if (!window()) return;
    const double scale = backingScaleFactor();
    // The callback runs only when the scale differs from the last one seen; the check still goes
    // down to every subview.
    if (scale != lastScale_) {
        lastScale_ = scale;
        viewDidChangeBackingProperties();
    }
    for (View* child : subviews()) child->checkBackingScale();
}

bool View::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ScreenChangeInternal:
        case QEvent::Show:
        case QEvent::ParentChange:
            checkBackingScale();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

Point View::convertFromQt(const QPointF& p) const {
    if (isFlipped()) return {p.x(), p.y()};
    // Example: with a frame height of 100, Qt y 30 becomes 70.
    return {p.x(), frame_.height() - p.y()};
}

QPointF View::convertToQt(Point p) const {
    if (isFlipped()) return {p.x, p.y};
    return {p.x, frame_.height() - p.y};
}

MouseEvent View::makeEvent(const QPointF& local) const {
    MouseEvent e;
    e.locationInView = convertFromQt(local);
    const QWidget* top = QWidget::window();
    const QPointF inTop = mapTo(top, local);
    // Window coordinates are flipped against the top-level widget's height.
    e.locationInWindow = {inTop.x(), top->height() - inTop.y()};
    return e;
}

// By default a press, release or drag is passed on, so a plain view lets clicks reach its parent.
void View::mouseDown(const MouseEvent&) { passEventOn(); }
void View::mouseUp(const MouseEvent&) { passEventOn(); }
void View::mouseDragged(const MouseEvent&) { passEventOn(); }
void View::mouseEntered(const MouseEvent&) {}
void View::mouseExited(const MouseEvent&) {}

void View::addTrackingArea(const TrackingArea& area) {
    trackingAreas_.push_back(area);
    setAttribute(Qt::WA_Hover, true);
    pointerInside_ = underMouse();
}

View* View::hitTest(Point pointInSuperview) {
    if (hidden_ || !frame_.contains(pointInSuperview)) return nullptr;
    const Point local{pointInSuperview.x - frame_.x(), pointInSuperview.y - frame_.y()};
    auto children = subviews();
    // Subviews are tried from last to first, so the one drawn on top wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // Subview frames of a flipped view are measured from its top.
        const Point p = isFlipped() ? Point{local.x, frame_.height() - local.y} : local;
        if (View* hit = (*it)->hitTest(p)) return hit;
    }
    return this;
}

void View::setPassesClicksThrough(bool through) { setAttribute(Qt::WA_TransparentForMouseEvents, through); }

void View::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    eventPassed_ = false;
    if (!trackingAreas_.empty()) pointerInside_ = rect().contains(event->position().toPoint());
    MouseEvent e = makeEvent(event->position());
    e.clickCount = 1;
    mouseDown(e);
    // An event passed on is ignored, so Qt hands it to the parent; pressed_ is cleared so the drag
    // and release do not come here.
    if (eventPassed_) {
        pressed_ = false;
        event->ignore();
    } else {
        event->accept();
    }
}

void View::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is off, so moves arrive only during a press and are handled only then.
    if (!pressed_) {
        event->ignore();
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    if (!trackingAreas_.empty() && inside != pointerInside_) {
        pointerInside_ = inside;
        const MouseEvent e = makeEvent(event->position());
        if (inside) mouseEntered(e);
        else mouseExited(e);
    }
    mouseDragged(makeEvent(event->position()));
    event->accept();
}

void View::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    eventPassed_ = false;
    mouseUp(makeEvent(event->position()));
    event->setAccepted(!eventPassed_);
}

void View::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (trackingAreas_.empty() || pointerInside_) return;
    pointerInside_ = true;
    mouseEntered(makeEvent(event->position()));
}

void View::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (trackingAreas_.empty() || !pointerInside_) return;
    pointerInside_ = false;
    // A leave event carries no position, so the cursor's current place is used.
    mouseExited(makeEvent(mapFromGlobal(QCursor::pos())));
}

}  // namespace ui
