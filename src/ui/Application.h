#pragma once
// The application: owns the Qt application, drains the main queue on the Qt event loop, tells
// its delegate about launch, reopen and termination, and knows its windows.
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;
class QSocketNotifier;

namespace ui {

class Window;
class Application;
class ReopenListener;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillTerminate() {}
    virtual bool applicationSupportsSecureRestorableState() { return false; }
    virtual bool applicationShouldHandleReopen(Application& sender, bool hasVisibleWindows) {
        (void)sender;
        (void)hasVisibleWindows;
        return true;
    }
};

class Application {
public:
    // Creates the Qt application (unless one exists) and routes the main queue through it. As root,
    // Qt sees only the program name and no desktop settings.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The live instance; nullptr before one is made.
    static Application* shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }

    // Tells the delegate that launching finished, then runs the event loop until terminate.
    int run();
    // Tells the delegate, then ends the event loop (nested ones included); run returns. From
    // then on no alert runs.
    void terminate();
    bool isTerminating() const { return terminating_; }

    // Routes SIGTERM, SIGINT and SIGHUP (the session ending) through terminate, so the delegate
    // hears of it as of a Quit. Called by the program's entry, once.
    void handleTerminationSignals();

    // One instance per user session. A second launch asks the instance listening at the socket
    // path to reopen: true when it answered (the caller then exits). Only a socket (not a link)
    // of root, of this process's user or of sessionUser counts, and only when the listening
    // process is one of theirs; a root caller looks at the path with sessionUser's file rights.
    static bool notifyRunningInstance(const std::string& socketPath,
                                      std::optional<unsigned> sessionUser = std::nullopt);
    // Listens at the socket path and reopens on each request. A socket file nobody answers on is
    // left over from an ended instance and is replaced; false when another instance listens
    // there or the path cannot be used. The socket is its owner's only (0600). With ownerUid (the
    // desktop user of a root instance) the socket is made, and later removed, with that user's
    // file rights (user and group), so root never acts by path in the user's folder; it belongs
    // to that user.
    // Only that user and root are answered; a connection that asks nothing within a few
    // seconds is closed, and only a few may wait at once (the oldest makes way).
    bool listenForReopen(const std::string& socketPath, std::optional<unsigned> ownerUid = std::nullopt);

    std::vector<Window*> windows() const;
    // The user asked for the application again (activation, a second launch): the delegate
    // decides; by default the first window comes to the front.
    bool reopen();

    // Makes the Qt event loop drain platform::MainQueue, in order. Done by the constructor;
    // public for tests that own their QApplication.
    static void installMainQueueWaker();
    static void removeMainQueueWaker();

private:
    int rootArgc_ = 0;  // what Qt sees of the command line in a root instance; outlives ownedApp_
    std::unique_ptr<QApplication> ownedApp_;
    std::shared_ptr<ApplicationDelegate> delegate_;
    bool terminating_ = false;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::unique_ptr<ReopenListener> reopenListener_;
};

}  // namespace ui
