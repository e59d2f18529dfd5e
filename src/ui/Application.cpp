#include "ui/Application.h"

#include <atomic>

#include <QApplication>
#include <QMetaObject>

#include "platform/Dispatch.h"
#include "ui/Window.h"

namespace ui {
namespace {
Application* instance = nullptr;
std::atomic<bool> drainPosted{false};
// Main thread only: an item is running, and whether a turn came while it ran.
bool draining = false;
bool turnDeferred = false;

void postDrain();

void drainTurn() {
    // Cleared first: items queued while draining post the next turn.
    drainPosted = false;
    if (draining) {
        // An item runs a nested loop (a modal alert). The queue is serial: the items after it,
        // and those queued meanwhile, wait until it returns, so they keep their order.
        turnDeferred = true;
        return;
    }
    draining = true;
    platform::MainQueue::drain();
    draining = false;
    if (turnDeferred) {
        turnDeferred = false;
        postDrain();
    }
}

void postDrain() {
    if (drainPosted.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        drainPosted = false;
        return;
    }
    QMetaObject::invokeMethod(app, drainTurn, Qt::QueuedConnection);
}
}  // namespace

Application::Application(int& argc, char** argv) {
    if (!QApplication::instance()) ownedApp_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    instance = this;
    installMainQueueWaker();
}

Application::~Application() {
    removeMainQueueWaker();
    if (instance == this) instance = nullptr;
    for (Window* w : Window::allWindows()) w->hide();
}

Application* Application::shared() { return instance; }

void Application::installMainQueueWaker() {
    platform::MainQueue::setWaker(postDrain);
    // Items queued before the waker existed get their turn too.
    postDrain();
}

void Application::removeMainQueueWaker() { platform::MainQueue::setWaker({}); }

int Application::run() {
    // Terminated before the loop ever ran (exit() has no effect then).
    if (terminating_) return 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            if (delegate_) delegate_->applicationDidFinishLaunching();
        },
        Qt::QueuedConnection);
    return QApplication::exec();
}

void Application::terminate() {
    if (terminating_) return;
    terminating_ = true;
    if (delegate_) delegate_->applicationWillTerminate();
    QCoreApplication::exit(0);
}

std::vector<Window*> Application::windows() const { return Window::allWindows(); }

bool Application::reopen() {
    bool visible = false;
    for (Window* w : windows()) visible = visible || w->isVisible();
    if (delegate_) return delegate_->applicationShouldHandleReopen(*this, visible);
    if (auto list = windows(); !list.empty()) list.front()->makeKeyAndOrderFront();
    return true;
}

}  // namespace ui
