#pragma once
// The login session of a desktop user that the program, as root, acts for (SUDO_UID, as sudo
// starts it): a user of the test's own, made in the test's private mount namespace (its line in
// private copies of /etc/passwd and /etc/group), a home where dconf keeps the desktop's settings,
// a runtime folder under a private /run/user, and a real session bus that ends and starts again,
// as at logout and the next login. Everything goes with the object.
#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

class DesktopSession {
public:
    // Needs root, the test's private mounts (enterPrivateNetwork with privateMounts) and the
    // test process as the reaper of orphans (ForkedProgram::adoptOrphans): the bus daemonises.
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    uid_t uid() const { return uid_; }
    const std::string& home() const { return home_; }
    std::string runtimeDir() const;

    // The session bus at $XDG_RUNTIME_DIR/bus, running as the user; false when it did not start.
    bool startBus();
    // The session ends as at logout: every process of the user (the bus, dconf's service) gets
    // SIGTERM and is waited for, and the bus's socket is gone.
    void end();

    // gsettings in the session, as the user: what "get" prints, or "(unreadable)".
    std::string get(const std::string& schema, const std::string& key) const;
    bool set(const std::string& schema, const std::string& key, const std::string& value) const;

    // The user's autostart entries, run as the desktop runs them at login (dex), each waited for.
    bool runAutostart() const;
    // The names in the user's autostart folder.
    std::vector<std::string> autostartEntries() const;

    // folder at a path of its own that the user can reach (a bind mount under /tmp), for the
    // programs the user's autostart entries name.
    std::string reachableByTheUser(const std::string& folder);

    // The program in this process acts for this user as the relaunch through sudo makes it.
    void pointProgramHere() const;

private:
    std::string makeUser();  // the error, or empty
    std::vector<std::string> asTheUser(const std::vector<std::string>& argv) const;

    uid_t uid_ = 0;
    std::string name_ = "zmdesktop";
    std::string home_;
    std::string scratch_;  // the private passwd and group files
    std::vector<std::string> shared_;  // folders mounted for the user to reach
    std::string error_;
};

}  // namespace e2e
