/*
 * Builds a controller's view lazily: view() runs loadView (the storyboard's loader when set),
 * falls back to an empty 480 by 640 view, then calls viewDidLoad, while setView keeps the view's
 * back-link in step. Window controllers create their window the same way on first use and delete
 * it with themselves.
 */
#include "ui/ViewController.h"

#include "ui/MainThreadOnly.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    requireMainThread("a view controller");
    if (view_) {
        // With the back-link cleared, code that checks viewController() treats the view as
        // unowned.
        view_->setViewController(nullptr);
        // A page is often released from inside one of its own controls' event handlers (a
        // button asking for another page), so its views go once that event is over.
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
}

View* ViewController::view() {
    // loading_ makes a view() call from inside loadView or the loader return nullptr instead of
    // recursing.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        loading_ = false;
        if (!view_) setView(new View(Rect{0, 0, 480, 640}));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(View* view) {
    // Only a link still pointing here is cleared, so a view already handed to another controller
    // keeps its own.
    if (view_ && view_ != view && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = view;
    if (view) view->setViewController(this);
}

void ViewController::loadView() {
    if (loader_) setView(loader_(*this));
}

WindowController::WindowController(Window* window) : window_(window) {
    if (window_) window_->setWindowController(this);
}

WindowController::~WindowController() { delete window_; }

Window* WindowController::window() {
    if (!window_) {
        loadWindow();
        if (!window_) window_ = new Window();
        window_->setWindowController(this);
        windowDidLoad();
    }
    return window_;
}

void WindowController::loadWindow() { window_ = new Window(); }

void WindowController::setWindow(Window* window) { window_ = window; }

void WindowController::showWindow() { window()->makeKeyAndOrderFront(); }

std::shared_ptr<ViewController> WindowController::contentViewController() const {
    return window_ ? window_->contentViewController() : nullptr;
}

void WindowController::setContentViewController(std::shared_ptr<ViewController> controller) {
    window()->setContentViewController(std::move(controller));
}

}  // namespace ui
