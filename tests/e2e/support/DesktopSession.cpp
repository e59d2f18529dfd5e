/*
 * Sets up a throwaway desktop user for a root test process and runs programs as that user. The
 * constructor makes the user: folders under /tmp, copies of /etc/passwd and /etc/group with one
 * line added and bind-mounted over the originals, a tmpfs on /run/user and a runtime folder owned
 * by the user. The first failure becomes error_. asTheUser wraps each command (the bus, gsettings,
 * dex) in setpriv and env -i, so it runs with the user's ids and only session variables. end
 * signals every process of the uid until none is left, and the destructor calls end before
 * unmounting and removing the folders.
 */
#include "DesktopSession.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Process.h"
#include "support/TestEnv.h"

namespace e2e {

namespace {

// The processes of uid as /proc shows them now, zombies included.
std::vector<pid_t> processesOf(uid_t uid) {
    // Only the first number after "Uid:" is matched, which is the real uid. A process that exits
    // between the listing and the read gives an unreadable status and is skipped. If /proc cannot
    // be opened, ec is set and the list is empty.
    std::vector<pid_t> pids;
    std::error_code ec;
    // The trailing tab keeps uid 50123 from matching the line of uid 501234.
    const std::string wanted = "Uid:\t" + std::to_string(uid) + "\t";
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are processes; entries such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(wanted, 0) == 0) {
                pids.push_back(std::stoi(name));
                break;
            }
        }
    }
    return pids;
}

// Under /tmp itself, not the test's own temporary folder, which only root can enter.
std::string madeFolder(const std::string& pattern) {
    std::string path = "/tmp/" + pattern;
    // mkdtemp fills in the XXXXXX inside path's own buffer, so path then holds the made name. On
    // failure the result is empty, which callers test for.
    return ::mkdtemp(path.data()) ? path : std::string();
}

}  // namespace

DesktopSession::DesktopSession() {
    // A user id no real account has, and one per test process.
    uid_ = static_cast<uid_t>(500000 + ::getpid());
    // error_ stays empty on success, which is what ready() reports.
    error_ = makeUser();
}

std::string DesktopSession::makeUser() {
    // strerror(errno) is read when the lambda runs, so it must be called right after the failing
    // call, before anything else can change errno.
    const auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
    // Checked before anything is made, so a run without root leaves no folders behind.
    if (::geteuid() != 0) return "a desktop user of the test's own needs root";
    home_ = madeFolder("zephyrmont-desktop-XXXXXX");
    scratch_ = madeFolder("zephyrmont-accounts-XXXXXX");
    if (home_.empty() || scratch_.empty()) return failed("cannot make the user's folders");
    // mkdtemp makes the folder 0700 for root; handing it to uid_ lets the user's programs write
    // their settings there.
    if (::chown(home_.c_str(), uid_, uid_) != 0) return failed("cannot give the home to the user");

    const std::string passwd = scratch_ + "/passwd";
    const std::string group = scratch_ + "/group";
    // Each copy is the machine's file plus one line, so existing names still resolve. The added
    // line maps name_ to uid_, a group of the same number, home_ and /bin/sh, for example
    // "zmdesktop:x:504321:504321:...".
    testsupport::writeFile(passwd, testsupport::readFile("/etc/passwd") + name_ + ":x:" + std::to_string(uid_) + ":" +
                                       std::to_string(uid_) + ":Zephyrmont test desktop:" + home_ + ":/bin/sh\n");
    testsupport::writeFile(group, testsupport::readFile("/etc/group") + name_ + ":x:" + std::to_string(uid_) + ":\n");
    std::error_code ec;
    // The tmpfs below needs an existing mount point.
    std::filesystem::create_directories("/run/user", ec);
    for (const auto& [from, to] : {std::pair{passwd, std::string("/etc/passwd")}, std::pair{group, std::string("/etc/group")}}) {
        if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return failed("cannot mount " + to);
    }
    // The tmpfs hides whatever /run/user held. Mode 0755 lets the user pass through to its own
    // folder.
    if (::mount("tmpfs", "/run/user", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return failed("cannot mount /run/user");
    }
    const std::string runtime = runtimeDir();
    // The runtime folder is 0700 and owned by the user, like a login session's.
    if (::mkdir(runtime.c_str(), 0700) != 0 || ::chown(runtime.c_str(), uid_, uid_) != 0) {
        return failed("cannot make the runtime folder");
    }
    return {};
}

DesktopSession::~DesktopSession() {
    // end runs first, so no process of the user still holds the folders when they are removed.
    end();
    // The mounts go with the test's private namespace; the folders go here.
    for (const std::string& folder : shared_) {
        ::umount2(folder.c_str(), MNT_DETACH);
        ::rmdir(folder.c_str());
    }
    // Errors are swallowed through ec, and an empty entry means that folder was never made.
    for (const std::string& folder : {home_, scratch_}) {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
}

std::string DesktopSession::runtimeDir() const { return "/run/user/" + std::to_string(uid_); }

std::vector<std::string> DesktopSession::asTheUser(const std::vector<std::string>& argv) const {
    // Only what a login session gives its programs: no variable of the test's own.
    std::vector<std::string> command{"/usr/bin/setpriv",
                                     "--reuid=" + std::to_string(uid_),
                                     "--regid=" + std::to_string(uid_),
                                     "--init-groups",
                                     "--",
                                     "/usr/bin/env",
                                     "-i",
                                     "HOME=" + home_,
                                     "USER=" + name_,
                                     "LOGNAME=" + name_,
                                     "PATH=/usr/bin:/bin",
                                     "XDG_RUNTIME_DIR=" + runtimeDir(),
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeDir() + "/bus"};
    // argv goes after the variable assignments, so env -i runs it as the command with exactly
    // those variables.
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

bool DesktopSession::startBus() {
    // The daemon forks once it listens, so the bus is there when this returns.
    return platform::runToCompletion(asTheUser({"/usr/bin/dbus-daemon", "--session", "--fork", "--nopidfile",
                                                "--address=unix:path=" + runtimeDir() + "/bus", "--print-pid"}))
        .has_value();
}

void DesktopSession::end() {
    // Keeps the loop from ever signalling the processes of uid 0.
    if (uid_ == 0) return;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kGenerousWait;
    // For the first ten seconds the processes get SIGTERM, and after that SIGKILL, until the
    // overall deadline.
    const auto killAfter = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<pid_t> left = processesOf(uid_);
        if (left.empty()) break;
        const int signal = std::chrono::steady_clock::now() < killAfter ? SIGTERM : SIGKILL;
        for (const pid_t pid : left) {
            ::kill(pid, signal);
            ::waitpid(pid, nullptr, WNOHANG);  // the daemons were adopted by the test
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::error_code ec;
    // A killed daemon can leave its socket file behind. It is removed here, and ec ignores a file
    // that is already gone.
    std::filesystem::remove(runtimeDir() + "/bus", ec);
}

std::string DesktopSession::get(const std::string& schema, const std::string& key) const {
    const auto value = platform::runToCompletion(asTheUser({"/usr/bin/gsettings", "get", schema, key}));
    // Keeps only the first line, for example "'dark'\n" becomes "'dark'". With no newline, find
    // gives npos and the whole output is kept.
    return value ? value->substr(0, value->find('\n')) : "(unreadable)";
}

bool DesktopSession::set(const std::string& schema, const std::string& key, const std::string& value) const {
    return platform::runToCompletion(asTheUser({"/usr/bin/gsettings", "set", schema, key, value})).has_value();
}

bool DesktopSession::runAutostart() const {
    // The search path is the user's autostart folder alone. --wait makes the call return only
    // after the entries it ran have ended.
    return platform::runToCompletion(
               asTheUser({"/usr/bin/dex", "--autostart", "--wait", "--search-paths", home_ + "/.config/autostart"}))
        .has_value();
}

std::vector<std::string> DesktopSession::autostartEntries() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder sets ec and gives an empty list. The names come in directory order, not
    // sorted.
    for (const auto& entry : std::filesystem::directory_iterator(home_ + "/.config/autostart", ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string DesktopSession::reachableByTheUser(const std::string& folder) {
    // On any failed step the result is empty. The folder is recorded in shared_ only after the
    // mount succeeds, and the destructor detaches and removes each recorded folder.
    const std::string there = madeFolder("zephyrmont-shared-XXXXXX");
    if (there.empty() || ::chmod(there.c_str(), 0755) != 0 ||
        ::mount(folder.c_str(), there.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return {};
    }
    shared_.push_back(there);
    return there;
}

// Changes this test process's own environment: the uid goes into SUDO_UID and the user's runtime
// folder into XDG_RUNTIME_DIR. Any inherited bus address or settings backend is cleared so it
// cannot stand in for them.
void DesktopSession::pointProgramHere() const {
    ::setenv("SUDO_UID", std::to_string(uid_).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("GSETTINGS_BACKEND");
}

}  // namespace e2e
