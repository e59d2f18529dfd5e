#pragma once
// The current drawing destination: a view being painted or an image with focus. Holds the current
// fill colour and maps bottom-left geometry onto the painter.
#include <QPainter>

#include "ui/Color.h"
#include "ui/Geometry.h"

namespace ui {

class GraphicsContext {
public:
    // `height` is the height of the drawing space in points; rectangles are flipped against it
    // unless `flipped` says the space already has its origin at the top left.
    GraphicsContext(QPainter& painter, double height, bool flipped = false);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The innermost live context, or nullptr when nothing is being drawn.
    static GraphicsContext* current();

    QPainter& painter() { return painter_; }
    QRectF toDevice(const Rect& r) const;

    const Color& fillColor() const { return fill_; }
    void setFillColor(const Color& c) { fill_ = c; }

    void fillRect(const Rect& r, QPainter::CompositionMode op = QPainter::CompositionMode_SourceOver);
    void fillOvalInRect(const Rect& r);

private:
    QPainter& painter_;
    double height_;
    bool flipped_;
    Color fill_ = Color::blackColor();  // the platform's initial fill colour
    GraphicsContext* outer_;
};

// Makes the colour the current fill colour of the current context; nothing without one.
void setFill(const Color& c);

}  // namespace ui
