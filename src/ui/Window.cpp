#include "ui/Window.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QResizeEvent>
#include <QShortcut>
#include <QWindow>

#include "platform/Dispatch.h"
#include "ui/Alert.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/TextField.h"

#include "ui/View.h"
#include "ui/ViewController.h"

namespace ui {
namespace {
std::vector<Window*>& registry() {
    static std::vector<Window*> windows;
    return windows;
}

// The controls inside `content` that Tab stops at, in reading order: top to bottom, left to right.
std::vector<QWidget*> tabStops(const QWidget& content, const QWidget& window) {
    struct Stop {
        QPoint at;
        QWidget* widget;
    };
    std::vector<Stop> stops;
    for (QWidget* w : content.findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&window) || !w->isEnabled()) continue;
        if (auto* control = dynamic_cast<Control*>(w); control && !control->isEnabled()) continue;
        stops.push_back({w->mapTo(&window, QPoint(0, 0)), w});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    std::vector<QWidget*> widgets;
    for (const Stop& stop : stops) widgets.push_back(stop.widget);
    return widgets;
}
}  // namespace

Window::Window(const Rect& contentRect) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(static_cast<int>(contentRect.width()), static_cast<int>(contentRect.height()));
    registry().push_back(this);
    // The platform's Quit, with Ctrl+Q wherever the platform names none.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q))) quitKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto* quit = new QShortcut(this);
    quit->setKeys(quitKeys);
    QObject::connect(quit, &QShortcut::activated, this, [] {
        if (Application* app = Application::shared()) app->terminate();
    });
}

Window::~Window() {
    auto& list = registry();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // A controller's view belongs to the controller, not to this widget tree.
    if (contentView_ && contentView_->viewController()) contentView_->setParent(nullptr);
}

void Window::setContentView(View* view) {
    if (view == contentView_) return;
    if (View* old = contentView_) {
        old->hide();
        old->setParent(nullptr);
        if (!old->viewController()) old->deleteLater();
    }
    contentView_ = view;
    if (!view) return;
    const Rect f = view->frame();
    if (!fixedSize_ && f.width() > 0 && f.height() > 0) resize(static_cast<int>(f.width()), static_cast<int>(f.height()));
    view->setParent(this);
    view->setFrame({0, 0, static_cast<double>(width()), static_cast<double>(height())});
    view->show();
    focusFirstEmptyField();
}

namespace {
// Holds a replaced controller until control is back in the event loop that replaced it: a page
// often asks for the next page from its own action and runs on after the request. A nested loop
// (a modal alert in that action) does not release it, as deferred deletion waits for the loop
// it was asked from.
class ReleaseLater : public QObject {
public:
    explicit ReleaseLater(std::shared_ptr<ViewController> held) : held_(std::move(held)) {}
    ~ReleaseLater() override {
        QPointer<View> view = held_->isViewLoaded() ? held_->view() : nullptr;
        held_.reset();
        // Its views go with it: the event that replaced it is over. A page still held
        // elsewhere (kept for going back) keeps them.
        if (view && !view->viewController()) delete view.data();
    }

private:
    std::shared_ptr<ViewController> held_;
};
}  // namespace

void Window::setFixedContentSize(Size size) {
    fixedSize_ = size;
    setFixedSize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    // The title bar offers only what the window does: no maximise for a size that cannot change.
    const bool shown = QWidget::isVisible();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    if (shown) show();  // changing the flags hides a shown window
    if (contentView_) contentView_->setFrame({0, 0, static_cast<double>(width()), static_cast<double>(height())});
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
    View* view = controller ? controller->view() : nullptr;
    auto previous = std::move(contentViewController_);
    contentViewController_ = std::move(controller);
    setContentView(view);
    if (previous && previous != contentViewController_) (new ReleaseLater(std::move(previous)))->deleteLater();
}

std::string Window::title() const { return windowTitle().toStdString(); }
void Window::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void Window::orderFront() { show(); }

void Window::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}

void Window::orderOut() { hide(); }

double Window::backingScaleFactor() const {
    if (windowHandle()) return windowHandle()->devicePixelRatio();
    return devicePixelRatioF();
}

std::vector<Window*> Window::allWindows() { return registry(); }

void Window::afterFirstPaint(std::function<void()> work) {
    if (painted_) platform::MainQueue::async(std::move(work));
    else afterPaint_.push_back(std::move(work));
}

void Window::afterNextPaint(std::function<void()> work) { afterPaint_.push_back(std::move(work)); }

void Window::viewPainted() {
    painted_ = true;
    // After this paint and the frame it belongs to are done.
    for (auto& work : afterPaint_) platform::MainQueue::async(std::move(work));
    afterPaint_.clear();
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (contentView_) contentView_->setFrame({0, 0, static_cast<double>(width()), static_cast<double>(height())});
}

void Window::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (contentView_ && plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        for (QWidget* w : contentView_->findChildren<QWidget*>()) {
            auto* b = dynamic_cast<Button*>(w);
            if (b && b->keyEquivalent() == "\r" && b->isVisibleTo(this) && b->isEnabled()) {
                b->performClick();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

bool Window::focusNextPrevChild(bool next) {
    if (!contentView_) return QWidget::focusNextPrevChild(next);
    const auto stops = tabStops(*contentView_, *this);
    if (stops.empty()) return false;
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    const auto it = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    std::ptrdiff_t index = it == stops.end() ? (next ? -1 : 0) : it - stops.begin();
    index = ((index + (next ? 1 : -1)) % count + count) % count;
    stops[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Window::focusFirstEmptyField() {
    if (!contentView_) return;
    if (QWidget* alert = Alert::shownAlert(); alert && alert->window() == this) return;
    if (QWidget* focus = focusWidget(); focus && contentView_->isAncestorOf(focus) && focus->isVisibleTo(this)) return;
    QLineEdit* chosen = nullptr;
    for (QWidget* stop : tabStops(*contentView_, *this)) {
        auto* field = dynamic_cast<TextField*>(stop->parentWidget());
        if (!field || field->editor() != stop) continue;
        chosen = field->editor();
        if (chosen->text().isEmpty()) break;
    }
    if (!chosen) return;
    chosen->setFocus(Qt::OtherFocusReason);
    chosen->selectAll();
}

}  // namespace ui
