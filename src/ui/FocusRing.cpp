#include "ui/FocusRing.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "ui/Palette.h"

namespace ui {

FocusRing::FocusRing(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::showAround(const QRect& rectInOwner) {
    setGeometry(rectInOwner);
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::focusRing.toQColor(), kWidth));
    p.setBrush(Qt::NoBrush);
    const double half = kWidth / 2.0;
    const double radius = std::min(8.0, std::min(width(), height()) / 2.0);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);
}

void sendClick(QWidget& target, const QPointF& at) {
    const QPointF global = target.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &release);
}

}  // namespace ui
