#include "ui/Alert.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Application.h"
#include "ui/Font.h"
#include "ui/Palette.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {
namespace {

constexpr int kPadding = 22;        // inside the card
constexpr int kSideGap = 24;        // between the card and the window's edges
constexpr int kMinTextWidth = 220;
constexpr int kLoneCardWidth = 400;  // the widest card when there is no window to show it in
constexpr int kIconSize = 40;

QColor qt(const Color& c) { return c.toQColor(); }

// The style's sign, drawn from paths so it stays sharp at any scale.
class AlertIcon : public QWidget {
public:
    explicit AlertIcon(AlertStyle style) : style_(style) { setFixedSize(kIconSize, kIconSize); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = width();
        auto at = [s](double x, double y) { return QPointF(x * s, y * s); };
        QPen mark(qt(palette::text), s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        QPainterPath sign;
        if (style_ == AlertStyle::Warning) {
            QPainterPath triangle;
            triangle.moveTo(at(0.5, 0.08));
            triangle.lineTo(at(0.94, 0.86));
            triangle.lineTo(at(0.06, 0.86));
            triangle.closeSubpath();
            p.setPen(QPen(qt(palette::caution), s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(qt(palette::caution));
            p.drawPath(triangle);
            mark.setColor(qt(palette::background));
            sign.moveTo(at(0.5, 0.34));
            sign.lineTo(at(0.5, 0.58));
            sign.moveTo(at(0.5, 0.73));
            sign.lineTo(at(0.5, 0.731));
        } else {
            const bool critical = style_ == AlertStyle::Critical;
            p.setPen(Qt::NoPen);
            p.setBrush(qt(critical ? palette::danger : palette::accent));
            p.drawEllipse(QRectF(at(0.04, 0.04), at(0.96, 0.96)));
            if (critical) {
                sign.moveTo(at(0.35, 0.35));
                sign.lineTo(at(0.65, 0.65));
                sign.moveTo(at(0.65, 0.35));
                sign.lineTo(at(0.35, 0.65));
            } else {
                sign.moveTo(at(0.5, 0.28));
                sign.lineTo(at(0.5, 0.281));
                sign.moveTo(at(0.5, 0.44));
                sign.lineTo(at(0.5, 0.72));
            }
        }
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        p.drawPath(sign);
    }

private:
    AlertStyle style_;
};

// A button in the pages' look; the first button is filled with the accent colour. The ring
// shows which button Space presses.
class AlertButton : public QPushButton {
public:
    AlertButton(const QString& title, bool primary) : QPushButton(title), primary_(primary) {
        setFont(Font(13, primary).toQFont());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        return {std::max(84, fontMetrics().horizontalAdvance(text()) + 40), 36};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF face = QRectF(rect()).adjusted(3, 3, -3, -3);
        QColor fill = qt(primary_ ? palette::accent : palette::panelBorder);
        if (isDown()) fill = fill.darker(125);
        p.setPen(primary_ ? QPen(Qt::NoPen) : QPen(qt(Color::white(1, 0.22)), 1));
        p.setBrush(fill);
        p.drawRoundedRect(face, 8, 8);
        if (hasFocus()) {
            p.setPen(QPen(qt(palette::focusRing), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
        p.setPen(qt(palette::text));
        p.setFont(font());
        p.drawText(face, Qt::AlignCenter, text());
    }

private:
    bool primary_;
};

// The rounded panel that holds the alert's contents.
class AlertCard : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qt(palette::panelBorder), 1));
        p.setBrush(qt(palette::panel));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// Text from anywhere, the backend included, shows exactly as it came: never as rich text.
QLabel* plainLabel(const std::string& text, const Font& font, const Color& color) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setFont(font.toQFont());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, qt(color));
    label->setPalette(colours);
    return label;
}

// The width one label needs to show every line of its text unwrapped.
int naturalWidth(const QLabel& label) {
    int widest = 0;
    const QFontMetrics metrics(label.font());
    for (const QString& line : label.text().split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest + 4;  // rounding room, so a line that fits is never wrapped
}

// The program's window, where the alert shows: the active one, else the newest shown, else the
// newest one. nullptr when the program has none.
Window* hostWindow() {
    if (auto* active = dynamic_cast<Window*>(QApplication::activeWindow())) return active;
    const auto windows = Window::allWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->isVisible()) return *it;
    return windows.empty() ? nullptr : windows.back();
}

class AlertSheet;
std::vector<QPointer<AlertSheet>>& shownSheets() {
    static std::vector<QPointer<AlertSheet>> sheets;
    return sheets;
}

// Over a window, the whole window: the page dimmed under the card. Without a window, a small
// application-modal window of its own holding the same card.
class AlertSheet : public QWidget {
public:
    std::function<void(long)> onAnswer;

    AlertSheet(const Alert& alert, QWidget* host) : QWidget(host, host ? Qt::Widget : Qt::Dialog), host_(host) {
        setObjectName(QStringLiteral("alert"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        card_ = new AlertCard;
        card_->setParent(this);
        auto* column = new QVBoxLayout(card_);
        column->setContentsMargins(kPadding, kPadding, kPadding, kPadding - 4);
        column->setSpacing(10);
        column->addWidget(new AlertIcon(alert.alertStyle()), 0, Qt::AlignHCenter);

        std::vector<QLabel*> labels;
        if (!alert.messageText().empty()) labels.push_back(plainLabel(alert.messageText(), Font(15, true), palette::text));
        if (!alert.informativeText().empty())
            labels.push_back(plainLabel(alert.informativeText(), Font(13), palette::mutedText));

        const auto titles = alert.shownButtonTitles();
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        // The first button sits on the right; Tab goes through them left to right.
        for (std::size_t i = titles.size(); i-- > 0;) {
            auto* button = new AlertButton(QString::fromStdString(titles[i]), i == 0);
            const long response = AlertFirstButtonReturn + static_cast<long>(i);
            QObject::connect(button, &QPushButton::clicked, this, [this, response] { answer(response); });
            if (titles[i] == "Cancel" || titles[i] == "Close") cancelResponse_ = response;
            row->addWidget(button);
            buttons_.push_back(button);
            if (i == 0) primary_ = button;
        }
        if (titles.size() == 1) cancelResponse_ = AlertFirstButtonReturn;

        int rowWidth = 8 * static_cast<int>(titles.size() - 1);
        for (auto* b : buttons_) rowWidth += b->sizeHint().width();
        View* accessory = alert.accessoryView();
        int textWidth = std::max(kMinTextWidth, rowWidth);
        if (accessory) textWidth = std::max(textWidth, accessory->width());
        for (auto* label : labels) textWidth = std::max(textWidth, naturalWidth(*label));
        const int widest = (host ? host->width() - 2 * kSideGap : kLoneCardWidth) - 2 * kPadding;
        textWidth = std::min(textWidth, std::max(kMinTextWidth, widest));
        for (auto* label : labels) {
            label->setFixedWidth(textWidth);
            label->setFixedHeight(label->heightForWidth(textWidth));
            column->addWidget(label, 0, Qt::AlignHCenter);
        }
        if (accessory) {
            accessory->setFixedSize(accessory->size());
            column->addSpacing(4);
            column->addWidget(accessory, 0, Qt::AlignHCenter);
            accessory->show();
            accessory_ = accessory;
        }
        column->addSpacing(6);
        column->addLayout(row);
        card_->setFixedWidth(textWidth + 2 * kPadding);
        card_->adjustSize();

        if (host) {
            setGeometry(host->rect());
            host->installEventFilter(this);
        } else {
            setWindowTitle(QString::fromStdString(alert.messageText()));
            setWindowModality(Qt::ApplicationModal);
            setFixedSize(card_->size());
        }
        placeCard();
    }

    ~AlertSheet() override {
        // The accessory goes back to the alert, which owns it.
        if (accessory_) {
            accessory_->hide();
            accessory_->setParent(nullptr);
        }
    }

    QWidget* host() const { return host_; }

    void present() {
        shownSheets().push_back(this);
        show();
        raise();
        if (!host_) activateWindow();
        if (host_ && QApplication::activeWindow() != host_) {
            host_->raise();
            host_->activateWindow();
        }
        takeFocus();
    }

    // The accessory's first field, else the first button.
    void takeFocus() {
        const auto chain = focusChain();
        QWidget* first = primary_;
        for (QWidget* w : chain)
            if (accessory_ && accessory_->isAncestorOf(w)) {
                first = w;
                break;
            }
        if (first) first->setFocus(Qt::ActiveWindowFocusReason);
    }

    void answer(long response) {
        if (answered_) return;
        answered_ = true;
        if (onAnswer) onAnswer(response);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (host_) p.fillRect(rect(), QColor(0, 0, 0, 150));
        else p.fillRect(rect(), qt(palette::background));
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeCard();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) return QWidget::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            answer(AlertFirstButtonReturn);
            return;
        case Qt::Key_Escape:
            if (cancelResponse_ != 0) answer(cancelResponse_);
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    // Tab stays inside the alert: its fields, then its buttons left to right.
    bool focusNextPrevChild(bool next) override {
        const auto chain = focusChain();
        if (chain.empty()) return false;
        const auto it = std::find(chain.begin(), chain.end(), QApplication::focusWidget());
        std::ptrdiff_t index = it == chain.end() ? (next ? -1 : 0) : it - chain.begin();
        const auto count = static_cast<std::ptrdiff_t>(chain.size());
        index = ((index + (next ? 1 : -1)) % count + count) % count;
        chain[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    void closeEvent(QCloseEvent* event) override {
        // The close box of the lone window is Escape; an alert with no way out stays.
        event->ignore();
        if (cancelResponse_ != 0) answer(cancelResponse_);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_) {
            if (event->type() == QEvent::Resize) setGeometry(host_->rect());
            // A page shown while the alert is open goes under it.
            if (event->type() == QEvent::ChildAdded) {
                raise();
                QTimer::singleShot(0, this, [this] { raise(); });
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    std::vector<QWidget*> focusChain() const {
        std::vector<QWidget*> chain;
        if (accessory_) {
            if (accessory_->focusPolicy() & Qt::TabFocus) chain.push_back(accessory_);
            for (QWidget* w : accessory_->findChildren<QWidget*>())
                if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(accessory_)) chain.push_back(w);
        }
        chain.insert(chain.end(), buttons_.begin(), buttons_.end());
        return chain;
    }

    void placeCard() {
        if (!card_) return;
        if (!host_) {
            card_->move(0, 0);
            return;
        }
        // A little above the middle, where the eye rests.
        card_->move((width() - card_->width()) / 2, std::max(kSideGap, (height() - card_->height()) * 2 / 5));
    }

    QPointer<QWidget> host_;
    QPointer<AlertCard> card_;
    QPointer<View> accessory_;
    std::vector<AlertButton*> buttons_;  // left to right
    AlertButton* primary_ = nullptr;     // the first one added
    long cancelResponse_ = 0;
    bool answered_ = false;
};

// While an alert shows over a window, nothing else in that window takes the mouse or keys.
class InputGuard : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            break;
        default:
            return false;
        }
        if (!watched->isWidgetType()) return false;
        auto* top = static_cast<AlertSheet*>(Alert::shownAlert());
        if (!top || !top->host()) return false;  // a lone alert window: Qt's own modality
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != top->host() || widget == top || top->isAncestorOf(widget)) return false;
        if (event->type() == QEvent::KeyPress) top->takeFocus();
        return true;
    }
};

Alert::ModalHandler& handler() {
    static Alert::ModalHandler h;
    return h;
}
}  // namespace

Alert::Alert() = default;

Alert::~Alert() { delete accessory_.data(); }

void Alert::addButtonWithTitle(const std::string& title) { buttons_.push_back(title); }

std::vector<std::string> Alert::shownButtonTitles() const {
    if (buttons_.empty()) return {"OK"};
    return buttons_;
}

void Alert::setAccessoryView(View* view) {
    if (accessory_ && accessory_ != view) delete accessory_.data();
    accessory_ = view;
}

void Alert::setModalHandler(ModalHandler h) { handler() = std::move(h); }

QWidget* Alert::shownAlert() {
    auto& sheets = shownSheets();
    sheets.erase(std::remove_if(sheets.begin(), sheets.end(), [](const auto& s) { return s.isNull(); }), sheets.end());
    return sheets.empty() ? nullptr : sheets.back().data();
}

long Alert::runModal() {
    // The program is ending: nothing more is asked of the user, and no handler answers for one.
    if (Application* app = Application::shared(); app && app->isTerminating()) return 0;
    if (handler()) {
        auto h = handler();
        return h(*this);
    }

    static InputGuard guard;
    QPointer<Window> host = hostWindow();
    if (host && !host->isVisible()) host->show();  // an alert waits for an answer: it must be seen
    QPointer<QWidget> focusBefore = QApplication::focusWidget();
    QPointer<AlertSheet> sheet = new AlertSheet(*this, host);
    if (shownSheets().empty()) qApp->installEventFilter(&guard);

    QEventLoop loop;
    long answer = 0;
    sheet->onAnswer = [&](long response) {
        answer = response;
        loop.exit();
    };
    // The window going away takes the alert with it: no answer.
    QObject::connect(sheet, &QObject::destroyed, &loop, &QEventLoop::quit);
    sheet->present();
    loop.exec(QEventLoop::DialogExec);

    delete sheet.data();
    if (!Alert::shownAlert()) qApp->removeEventFilter(&guard);
    if (focusBefore) focusBefore->setFocus(Qt::OtherFocusReason);
    // The page it covered may have been replaced meanwhile: the new one takes the keyboard.
    if (host) host->focusFirstEmptyField();
    return answer;
}

}  // namespace ui
