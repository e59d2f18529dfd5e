#include "ui/Application.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QSocketNotifier>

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

// Termination signals are written to a pipe by the handler (write is async-signal-safe) and
// read on the main loop.
int signalPipe[2] = {-1, -1};
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onTerminationSignal(int signo) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signo);
    if (::write(signalPipe[1], &byte, 1) < 0) {
        // Full pipe: a byte already waits, which is enough.
    }
    errno = saved;
}

constexpr char kReopenRequest[] = "reopen\n";
constexpr char kReopenAnswer[] = "ok\n";
constexpr int kInstanceWaitMs = 5000;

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
    if (signalNotifier_) {
        for (int signo : kTerminationSignals) std::signal(signo, SIG_DFL);
        signalNotifier_.reset();
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    reopenServer_.reset();  // removes the socket file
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

void Application::handleTerminationSignals() {
    if (signalNotifier_) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("zephyrmont: termination signals not handled");
        return;
    }
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char drained[32];
        while (::read(signalPipe[0], drained, sizeof drained) > 0) {
        }
        terminate();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : kTerminationSignals) ::sigaction(signo, &action, nullptr);
}

bool Application::notifyRunningInstance(const std::string& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(kInstanceWaitMs)) return false;
    socket.write(kReopenRequest);
    if (!socket.waitForBytesWritten(kInstanceWaitMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kInstanceWaitMs)) return false;
    }
    return socket.readLine(64) == kReopenAnswer;
}

bool Application::listenForReopen(const std::string& socketPath, std::optional<unsigned> ownerUid) {
    const QString path = QString::fromStdString(socketPath);
    // Someone answering there is a running instance; a file nobody answers on is stale. Asked
    // before listening, since listening puts its own socket in place of any file there.
    const QByteArray file = path.toLocal8Bit();
    struct stat existing {};
    if (::lstat(file.constData(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) return false;
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kInstanceWaitMs)) return false;
        QLocalServer::removeServer(path);
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) return false;
    if (::chmod(file.constData(), 0600) != 0) return false;
    if (ownerUid && ::chown(file.constData(), static_cast<uid_t>(*ownerUid), static_cast<gid_t>(-1)) != 0) return false;
    QLocalServer* raw = server.get();
    QObject::connect(raw, &QLocalServer::newConnection, raw, [this, raw] {
        while (QLocalSocket* client = raw->nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > 64) client->disconnectFromServer();
                    return;
                }
                const bool asked = client->readLine(64) == kReopenRequest;
                if (asked) {
                    client->write(kReopenAnswer);
                    client->flush();
                }
                client->disconnectFromServer();
                if (asked) reopen();
            });
        }
    });
    reopenServer_ = std::move(server);
    return true;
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
