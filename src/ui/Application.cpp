#include "ui/Application.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <list>
#include <string>
#include <thread>

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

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
// A request is one short line, sent at once by a starting instance.
constexpr std::size_t kLongestRequest = 64;
constexpr int kRequestWaitMs = 3000;
constexpr std::size_t kMostWaiting = 16;

// The calling thread's file operations run with another user's file rights (Linux's fsuid, a
// per-thread setting), so a path in that user's folder is made, checked and removed as that user
// could, never with root's rights. Without a user, or when not root, nothing changes.
class FileRightsOf {
public:
    explicit FileRightsOf(std::optional<unsigned> uid) {
        if (!uid || ::geteuid() != 0 || *uid == 0) return;
        // The group too, or the user's folder would see root's group; set first, while root's.
        const gid_t group = groupOf(static_cast<uid_t>(*uid));
        previousGroup_ = ::setfsgid(group);
        // Each call answers the setting before it: asked again, it tells whether it took.
        failed_ = ::setfsgid(group) != static_cast<int>(group);
        previous_ = ::setfsuid(static_cast<uid_t>(*uid));
        failed_ = ::setfsuid(static_cast<uid_t>(*uid)) != static_cast<int>(*uid) || failed_;
    }
    ~FileRightsOf() {
        if (previous_ >= 0) ::setfsuid(static_cast<uid_t>(previous_));
        if (previousGroup_ >= 0) ::setfsgid(static_cast<gid_t>(previousGroup_));
    }
    FileRightsOf(const FileRightsOf&) = delete;
    FileRightsOf& operator=(const FileRightsOf&) = delete;
    bool failed() const { return failed_; }

private:
    // The user's own group; a user the system does not know gets the group of nobody's files.
    static gid_t groupOf(uid_t uid) {
        passwd entry {};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_gid;
        return 65534;
    }

    int previous_ = -1;
    int previousGroup_ = -1;
    bool failed_ = false;
};

bool addressFor(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    return true;
}

// Someone accepts connections at the path: a running instance, busy ones included.
bool someoneListensAt(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                           errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return listening;
}

// Takes the main queue's turns on the main thread. A waker posts it a bare event that nothing of
// ours reads: what Qt hands from thread to thread under its own locks stays inside Qt, so the
// thread checker (which cannot see those locks) sees no unordered access of ours.
class DrainReceiver : public QObject {
public:
    bool event(QEvent*) override {
        drainTurn();
        return true;
    }
};
// Set and cleared on the main thread while no waker runs (MainQueue::setWaker).
DrainReceiver* drainReceiver = nullptr;

void postDrain() {
    if (drainPosted.exchange(true)) return;
    if (!drainReceiver) {
        drainPosted = false;
        return;
    }
    QCoreApplication::postEvent(drainReceiver, new QEvent(QEvent::User));
}
}  // namespace

// The listening socket of the one-instance check and the connections waiting to be read.
class ReopenListener {
public:
    // Listening at the path, or nothing when that cannot be done.
    static std::unique_ptr<ReopenListener> listen(const std::string& path, std::optional<unsigned> owner,
                                                  std::function<void()> onReopen) {
        sockaddr_un address{};
        if (!addressFor(path, address)) return nullptr;
        struct stat existing {};
        if (::lstat(path.c_str(), &existing) == 0) {
            // Asked before listening, since listening puts its own socket in place of a stale one.
            if (!S_ISSOCK(existing.st_mode) || someoneListensAt(address)) return nullptr;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return nullptr;
        // The mode bind gives the new file comes from the socket's own inode, set here on the
        // descriptor: nothing is ever changed by path.
        struct stat made {};
        bool ok = ::fchmod(fd, 0600) == 0;
        if (ok) {
            const FileRightsOf rights(owner);
            ok = !rights.failed();
            if (ok && S_ISSOCK(existing.st_mode)) ::unlink(path.c_str());  // stale, left by an ended instance
            ok = ok && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::lstat(path.c_str(), &made) == 0;
        }
        if (!ok || ::listen(fd, static_cast<int>(kMostWaiting)) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<ReopenListener>(new ReopenListener(fd, path, owner, made, std::move(onReopen)));
    }

    ~ReopenListener() {
        accepting_.reset();
        ::close(fd_);
        for (const auto& client : waiting_) ::close(client->fd);
        waiting_.clear();
        // Removed only while it is still the socket made here, and as its owner could.
        const FileRightsOf rights(owner_);
        struct stat st {};
        if (!rights.failed() && ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == made_.st_dev &&
            st.st_ino == made_.st_ino) {
            ::unlink(path_.c_str());
        }
    }
    ReopenListener(const ReopenListener&) = delete;
    ReopenListener& operator=(const ReopenListener&) = delete;

private:
    struct Waiting {
        int fd = -1;
        std::string received;
        std::unique_ptr<QSocketNotifier> readable;
        std::unique_ptr<QTimer> deadline;
    };

    ReopenListener(int fd, std::string path, std::optional<unsigned> owner, const struct stat& made,
                   std::function<void()> onReopen)
        : fd_(fd), path_(std::move(path)), owner_(owner), made_(made), onReopen_(std::move(onReopen)) {
        accepting_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(accepting_.get(), &QSocketNotifier::activated, [this] { acceptAll(); });
    }

    bool mayAsk(int client) const {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
        return peer.uid == 0 || peer.uid == ::geteuid() || (owner_ && peer.uid == *owner_);
    }

    void acceptAll() {
        for (;;) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            if (!mayAsk(client)) {
                ::close(client);
                continue;
            }
            if (waiting_.size() >= kMostWaiting) drop(waiting_.front().get());
            auto entry = std::make_unique<Waiting>();
            Waiting* raw = entry.get();
            raw->fd = client;
            raw->readable = std::make_unique<QSocketNotifier>(client, QSocketNotifier::Read);
            QObject::connect(raw->readable.get(), &QSocketNotifier::activated, [this, raw] { read(raw); });
            raw->deadline = std::make_unique<QTimer>();
            raw->deadline->setSingleShot(true);
            QObject::connect(raw->deadline.get(), &QTimer::timeout, [this, raw] { drop(raw); });
            raw->deadline->start(kRequestWaitMs);
            waiting_.push_back(std::move(entry));
        }
    }

    void read(Waiting* client) {
        char buffer[kLongestRequest];
        const ssize_t n = ::recv(client->fd, buffer, kLongestRequest - client->received.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            drop(client);
            return;
        }
        client->received.append(buffer, static_cast<std::size_t>(n));
        const auto newline = client->received.find('\n');
        if (newline == std::string::npos) {
            if (client->received.size() >= kLongestRequest) drop(client);
            return;
        }
        const bool asked = client->received.substr(0, newline + 1) == kReopenRequest;
        if (asked) ::send(client->fd, kReopenAnswer, sizeof kReopenAnswer - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        drop(client);
        if (asked) onReopen_();
    }

    // Closes the connection; its notifier and timer go once the signal that may be running ends.
    void drop(Waiting* client) {
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->get() != client) continue;
            client->readable->setEnabled(false);
            client->readable->disconnect();
            client->readable.release()->deleteLater();
            client->deadline->stop();
            client->deadline->disconnect();
            client->deadline.release()->deleteLater();
            ::close(client->fd);
            waiting_.erase(it);
            return;
        }
    }

    int fd_;
    std::string path_;
    std::optional<unsigned> owner_;
    struct stat made_;
    std::function<void()> onReopen_;
    std::unique_ptr<QSocketNotifier> accepting_;
    std::list<std::unique_ptr<Waiting>> waiting_;  // oldest first
};

Application::Application(int& argc, char** argv) {
    if (!QApplication::instance()) {
        int* toolkitArgc = &argc;
        if (::geteuid() == 0) {
            // The root window follows no desktop settings (their theme plug-in would load what the
            // session names), and no command-line option picks its platform, plug-ins or style.
            QGuiApplication::setDesktopSettingsAware(false);
            rootArgc_ = argc > 0 ? 1 : 0;
            toolkitArgc = &rootArgc_;
        }
        // Reading the font configuration takes about as long as making the Qt application, and
        // the first page cannot paint its text without it: both are done at once.
        std::jthread fonts([] { FcInit(); });
        ownedApp_ = std::make_unique<QApplication>(*toolkitArgc, argv);
    }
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
    reopenListener_.reset();  // removes the socket file
    removeMainQueueWaker();
    if (instance == this) instance = nullptr;
    for (Window* w : Window::allWindows()) w->hide();
}

Application* Application::shared() { return instance; }

void Application::installMainQueueWaker() {
    if (!drainReceiver) drainReceiver = new DrainReceiver();
    platform::MainQueue::setWaker(postDrain);
    // Items queued before the waker existed get their turn too.
    postDrain();
}

void Application::removeMainQueueWaker() {
    platform::MainQueue::setWaker({});
    // Its pending turn goes with it; the next waker posts a new one for what is left.
    delete drainReceiver;
    drainReceiver = nullptr;
    drainPosted = false;
}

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

bool Application::notifyRunningInstance(const std::string& socketPath, std::optional<unsigned> sessionUser) {
    // A plain socket, like the listening side: Qt's local socket would load Qt's network library,
    // and Kerberos and libproxy behind it, at every start.
    sockaddr_un address{};
    if (!addressFor(socketPath, address)) return false;
    const auto accepted = [&sessionUser](uid_t uid) {
        return uid == 0 || uid == ::geteuid() || (sessionUser && uid == *sessionUser);
    };
    // The path is looked at and connected to with the same file rights as the listening side
    // uses, never root's in the user's folder; a link there is not followed.
    const FileRightsOf rights(sessionUser);
    if (rights.failed()) return false;
    const int at = ::open(socketPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeAt{at};
    struct stat found {};
    if (::fstat(at, &found) != 0 || !S_ISSOCK(found.st_mode) || !accepted(found.st_uid)) return false;
    // Connected through the descriptor just checked, so the path cannot be swapped in between.
    sockaddr_un checked{};
    if (!addressFor("/proc/self/fd/" + std::to_string(at), checked)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    Closer closer{fd};
    // Each step (connecting too, when the other side's queue is full) waits this long at most.
    const timeval wait{kInstanceWaitMs / 1000, (kInstanceWaitMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&checked), sizeof checked) != 0) return false;
    // Only an instance of root, ours or the session user's is obeyed.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !accepted(peer.uid)) return false;
    if (::send(fd, kReopenRequest, sizeof kReopenRequest - 1, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(sizeof kReopenRequest - 1)) {
        return false;
    }
    std::string line;
    char byte = 0;
    while (line.size() < 64) {
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) break;
        line.push_back(byte);
        if (byte == '\n') break;
    }
    return line == kReopenAnswer;
}

bool Application::listenForReopen(const std::string& socketPath, std::optional<unsigned> ownerUid) {
    auto listener = ReopenListener::listen(socketPath, ownerUid, [this] { reopen(); });
    if (!listener) return false;
    reopenListener_ = std::move(listener);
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
