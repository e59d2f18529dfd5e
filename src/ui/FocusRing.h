#pragma once
// The ring that shows which control the keyboard works on: drawn over a part of its owner, above
// the owner's own children, never taking a click.
#include <QWidget>

namespace ui {

class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* owner);

    // Shows the ring around a rectangle of the owner (top-left coordinates).
    void showAround(const QRect& rectInOwner);

    static constexpr int kWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A left press and release at a point of the widget (top-left coordinates), handled as a mouse's
// are: what the keyboard presses goes the same way as a click.
void sendClick(QWidget& target, const QPointF& at);

}  // namespace ui
