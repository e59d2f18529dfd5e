/*
 * Implements editable text fields, labels and secure fields on top of a QLineEdit that exists only
 * while the field is editable. With no editor, the field keeps its text in text_ and paints it
 * itself, cut to the cell's drawing rectangle, and shows the whole text as a plain tooltip when it
 * was cut. With an editor, the editor holds the live text and the field paints only its background
 * and bezel. syncEditor creates or deletes the editor and copies colour, font, alignment and echo
 * mode onto it, so each setter touching those calls it; layout places the editor in the cell's
 * drawing rectangle.
 */
#include "ui/TextField.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "ui/FocusRing.h"
#include "ui/GraphicsContext.h"

namespace ui {

// With a bezel or a border the text sits kBezelInset in from every side: bounds of 100 by 22 give
// a 96 by 18 drawing rectangle.
Rect TextFieldCell::drawingRectForBounds(const Rect& bounds) const {
    if (bezeled_ || bordered_) return bounds.insetBy(kBezelInset, kBezelInset);
    return bounds;
}

TextField::TextField(const Rect& frame, std::unique_ptr<TextFieldCell> cell) : TextField(frame, std::move(cell), true) {}

TextField::TextField(const Rect& frame, std::unique_ptr<TextFieldCell> cell, bool editable)
    : Control(frame), cell_(cell ? std::move(cell) : std::make_unique<TextFieldCell>()), editable_(editable) {
    text_ = cell_->initialText();
    cell_->setBezeled(true);
    syncEditor();
}

TextField::~TextField() = default;

TextField* TextField::labelWithString(const std::string& text, const Rect& frame) {
    // Built with editable false, so no editor is ever created for the label.
    auto* label = new TextField(frame, nullptr, false);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setStringValue(text);
    return label;
}

// While editable, text_ can be stale; setEditable copies the editor's text back before the editor
// is dropped.
std::string TextField::stringValue() const { return editor_ ? editor_->text().toStdString() : text_; }

void TextField::setStringValue(const std::string& text) {
    text_ = text;
    if (editor_) editor_->setText(QString::fromStdString(text));
    // The cut text, and so the tooltip, may change with the new text.
    updateFullTextTip();
    update();
}

QString plainTextToolTip(const std::string& text) {
    // A tooltip renders anything that looks like markup as rich text: escaped inside a paragraph
    // that keeps spaces and line breaks, every text shows exactly as it is.
    return QStringLiteral("<p style='white-space:pre'>") + QString::fromStdString(text).toHtmlEscaped() +
           QStringLiteral("</p>");
}

std::string TextField::displayedText() const {
    if (editor_) return stringValue();
    QString text = QString::fromStdString(text_);
    // A secure field measures one bullet per UTF-16 unit, so the cut matches what is drawn:
    // "secret" becomes six bullets.
    if (isSecure()) text = QString(text.size(), QChar(0x2022));
    const double width = cell_->drawingRectForBounds(bounds()).width();
    return QFontMetricsF(font().toQFont()).elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine).toStdString();
}

void TextField::updateFullTextTip() {
    // A label cut short shows its whole text when the pointer rests on it.
    const bool cut = !editor_ && !isSecure() && !text_.empty() && displayedText() != text_;
    const QString tip = cut ? plainTextToolTip(text_) : QString();
    // Compared first, so an unchanged tip is not set again on every layout.
    if (toolTip() != tip) setToolTip(tip);
}

void TextField::setPlaceholderString(const std::string& text) {
    placeholder_ = text;
    if (editor_) editor_->setPlaceholderText(QString::fromStdString(text));
    update();
}

void TextField::setEditable(bool editable) {
    // Copied before syncEditor may delete the editor, so a field turned into a label keeps what
    // was typed.
    if (editor_) text_ = editor_->text().toStdString();
    editable_ = editable;
    syncEditor();
}

void TextField::setBezeled(bool bezeled) {
    cell_->setBezeled(bezeled);
    // The bezel inset changes the drawing rectangle, so the editor has to move.
    layout();
    update();
}

void TextField::setBordered(bool bordered) {
    cell_->setBordered(bordered);
    layout();
    update();
}

void TextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    syncEditor();
}

void TextField::setBackgroundColor(const Color& c) {
    backgroundColor_ = c;
    syncEditor();
}

void TextField::setTextColor(const Color& c) {
    textColor_ = c;
    syncEditor();
    update();
}

void TextField::setAlignment(TextAlignment a) {
    alignment_ = a;
    syncEditor();
    update();
}

void TextField::setFont(const Font& font) {
    Control::setFont(font);
    syncEditor();
    // A new font changes the text's width, and with it whether a label is cut.
    updateFullTextTip();
}

void TextField::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    if (editor_) editor_->setEnabled(enabled);
}

void TextField::setCell(std::unique_ptr<TextFieldCell> cell) {
    // A null cell is ignored. The new cell takes over the bezel and border of the old one, so the
    // text area keeps its place; its initial text is not used.
    if (!cell) return;
    cell->setBezeled(cell_->isBezeled());
    cell->setBordered(cell_->isBordered());
    cell_ = std::move(cell);
    layout();
    update();
}

static Qt::Alignment toQt(TextAlignment a) {
    switch (a) {
        case TextAlignment::Center: return Qt::AlignHCenter;
        case TextAlignment::Right: return Qt::AlignRight;
        case TextAlignment::Left: break;
    }
    // Left, and any value not listed, map to left alignment.
    return Qt::AlignLeft;
}

void TextField::syncEditor() {
    // Can be called any number of times: the editor is made on first need, deleted when the field
    // stops being editable, and its settings are then reapplied in full. The event filter is what
    // lets eventFilter show the focus ring.
    if (editable_ && !editor_) {
        editor_ = new QLineEdit(this);
        editor_->installEventFilter(this);
        editor_->setFrame(false);
        editor_->setText(QString::fromStdString(text_));
        editor_->setPlaceholderText(QString::fromStdString(placeholder_));
        editor_->show();
    } else if (!editable_ && editor_) {
        delete editor_;
        editor_ = nullptr;
    }
    if (editor_) {
        // isSecure is virtual; from TextField's constructor this resolves to the base version.
        editor_->setEchoMode(isSecure() ? QLineEdit::Password : QLineEdit::Normal);
        editor_->setFont(font().toQFont());
        editor_->setAlignment(toQt(alignment_) | Qt::AlignVCenter);
        editor_->setEnabled(isEnabled());
        QPalette palette = editor_->palette();
        palette.setColor(QPalette::Text, textColor_.toQColor());
        // The placeholder in the text colour, faded, so it reads on any background.
        palette.setColor(QPalette::PlaceholderText, textColor_.withAlpha(textColor_.alpha() * 0.45).toQColor());
        // An opaque editor repaints alone when its caret blinks; a transparent one makes every
        // view below it repaint too.
        const bool opaque = drawsBackground_ && backgroundColor_.alpha() >= 1.0;
        palette.setColor(QPalette::Base, opaque ? backgroundColor_.toQColor() : QColor(Qt::transparent));
        palette.setColor(QPalette::Window, opaque ? backgroundColor_.toQColor() : QColor(Qt::transparent));
        editor_->setPalette(palette);
        editor_->setAutoFillBackground(opaque);
    }
    layout();
    update();
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The ring is made on the first focus change and reused; it surrounds the whole field, not
        // just the editor. The event always goes on to Control, so the editor still gets its focus
        // events.
        if (!ring_) ring_ = new FocusRing(this);
        if (event->type() == QEvent::FocusIn) ring_->showAround(rect());
        else ring_->hide();
    }
    return Control::eventFilter(watched, event);
}

void TextField::layout() {
    // Runs on every layout because a resize can change whether a label is cut.
    updateFullTextTip();
    if (!editor_) return;
    const Rect r = cell_->drawingRectForBounds(bounds());
    // The cell rectangle is in bottom-left coordinates; it is turned into Qt's top-left ones
    // against the field's height.
    editor_->setGeometry(r.toQt(frame().height()).toRect());
}

void TextField::drawRect(const Rect&) {
    auto* context = GraphicsContext::current();
    if (!context) return;
    QPainter& p = context->painter();
    const QRectF box = context->toDevice(bounds());
    // Background and bezel are drawn for both kinds of field; the text only when there is no
    // editor, since the editor paints its own.
    if (drawsBackground_ && backgroundColor_.alpha() > 0) p.fillRect(box, backgroundColor_.toQColor());
    if (cell_->isBezeled() || cell_->isBordered()) {
        p.save();
        p.setPen(QPen(Color::white(0.75).toQColor(), 1));
        // A 1-pixel pen on a rectangle inset by half a pixel keeps the whole line inside the box.
        p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        p.restore();
    }
    if (editor_) return;
    const Rect r = cell_->drawingRectForBounds(bounds());
    // Cut where it no longer fits, and ended with an ellipsis, never mid-glyph.
    const QString text = QString::fromStdString(displayedText());
    p.save();
    p.setFont(font().toQFont());
    // A disabled label draws its text at half its colour's alpha.
    p.setPen(textColor_.withAlpha(textColor_.alpha() * (isEnabled() ? 1.0 : 0.5)).toQColor());
    p.drawText(context->toDevice(r), static_cast<int>(toQt(alignment_) | Qt::AlignTop | Qt::TextSingleLine), text);
    p.restore();
}

// A null cell becomes a SecureTextFieldCell.
SecureTextField::SecureTextField(const Rect& frame, std::unique_ptr<TextFieldCell> cell)
    : TextField(frame, cell ? std::move(cell) : std::make_unique<SecureTextFieldCell>()) {
    // The base constructor ran before this class existed; hide the text now.
    setEditable(isEditable());
}

}  // namespace ui
