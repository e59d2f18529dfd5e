#pragma once
// Views: QWidgets with the members the controls and pages are written against. Frames are in the
// superview's coordinates with the origin at the bottom left, unless the superview is flipped.
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "ui/Geometry.h"
#include "ui/Layer.h"

class QTimer;

namespace ui {

class ViewController;
class Window;

struct MouseEvent {
    Point locationInView;    // bottom-left coordinates of the receiving view
    Point locationInWindow;  // bottom-left coordinates of its window
    int clickCount = 1;
};

// Options of a tracking area, with the original platform's values.
enum TrackingOptions : unsigned {
    TrackingMouseEnteredAndExited = 0x01,
    TrackingMouseMoved = 0x02,
    TrackingActiveAlways = 0x80,
    TrackingInVisibleRect = 0x200,
};

struct TrackingArea {
    Rect rect;
    unsigned options = 0;
    void* owner = nullptr;
};

class View : public QWidget, public LayerDelegate {
public:
    explicit View(const Rect& frame = {});
    ~View() override;

    // Geometry.
    virtual Rect frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    void setFrameSize(Size size) { setFrame({frame_.origin, size}); }
    Rect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }
    virtual bool isFlipped() const { return false; }

    // Tree.
    // The superview owns its subviews; a view taken out belongs to the caller again.
    void addSubview(View* view);
    void removeFromSuperview();
    View* superview() const;
    std::vector<View*> subviews() const;
    Window* window() const;

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);

    // Layer backing: the view's own layer, painted in place of plain drawing.
    bool wantsLayer() const { return layer_ != nullptr; }
    void setWantsLayer(bool wants);
    Layer* layer() const { return layer_.get(); }
    std::shared_ptr<Layer> layerHandle() const { return layer_; }
    // Called by the layer tree when something in it changed; schedules paints, and frames while
    // an animation runs.
    void layerNeedsDisplay();

    // Drawing: the view's own content, in its bottom-left coordinates, into the current context.
    // Paints always ask for the whole bounds; the context is clipped to the part being repainted.
    void setNeedsDisplay(bool needs = true);
    void setNeedsDisplayInRect(const Rect& rect);
    virtual void drawRect(const Rect& dirtyRect);

    // Events. The default handlers pass the event on to the view behind or above.
    virtual void mouseDown(const MouseEvent& event);
    virtual void mouseUp(const MouseEvent& event);
    virtual void mouseDragged(const MouseEvent& event);
    virtual void mouseEntered(const MouseEvent& event);
    virtual void mouseExited(const MouseEvent& event);
    void addTrackingArea(const TrackingArea& area);
    const std::vector<TrackingArea>& trackingAreas() const { return trackingAreas_; }

    // The deepest view at a point of the superview's coordinates, or nullptr; a view that
    // answers nullptr for itself lets the click through to what lies behind it.
    virtual View* hitTest(Point pointInSuperview);

    // Layout pass, run after a size change and on request.
    virtual void layout() {}
    void setNeedsLayout();

    // Called once the view is fully built (by the storyboard or a builder).
    virtual void awakeFromNib() {}
    // Called when the scale of the window's backing store changes, or the view enters a window.
    virtual void viewDidChangeBackingProperties() {}
    double backingScaleFactor() const;

    // The controller whose view this is, for the responder chain.
    ViewController* viewController() const { return controller_; }
    void setViewController(ViewController* c) { controller_ = c; }

    Point convertFromQt(const QPointF& p) const;
    QPointF convertToQt(Point p) const;

    // Animation frames scheduled by all views that are animating now (for idle checks).
    static int activeAnimationTimers();

protected:
    // Marks the event being handled as not taken, so it goes on to the view behind or above.
    void passEventOn() { eventPassed_ = true; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    // Lets clicks fall through to the view behind (used by disabled controls).
    void setPassesClicksThrough(bool through);

private:
    friend class BackingLayer;
    void applyGeometry();
    void sizeChanged();
    void drawIntoLayer(QPainter& painter);
    MouseEvent makeEvent(const QPointF& local) const;
    void animationTick();
    void checkBackingScale();

    Rect frame_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    std::shared_ptr<Layer> layer_;
    std::vector<TrackingArea> trackingAreas_;
    bool pointerInside_ = false;
    bool pressed_ = false;
    bool eventPassed_ = false;
    bool layoutPending_ = false;
    double lastScale_ = 0.0;
    QTimer* animationTimer_ = nullptr;
    ViewController* controller_ = nullptr;
};

}  // namespace ui
