/*
 * Supports driver tests with a thread-safe status collector, a fake environment of bash tools and
 * assets, and helpers that isolate the network and poll for a condition. FakeWorld writes scripts
 * into its tool and asset folders and control files (.out, .stay) into its log folder. The scripts
 * consult those control files each time they run, so a test sets them before the fake is launched.
 * Every fake appends its record to calls.log, and calls() parses that file back into Calls.
 */
#include "DriverTestSupport.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

namespace drivertest {

// Notifying under the lock wakes each waitForCount caller to recheck the count.
void StatusLog::operator()(VPNStatus status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
}

std::vector<VPNStatus> StatusLog::statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

bool StatusLog::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate form returns at once when enough statuses already arrived and ignores spurious
    // wakeups; e.g. count 2 with two recorded returns true without waiting.
    return changed_.wait_for(lock, timeout, [&] { return statuses_.size() >= count; });
}

std::string recordCallSnippet() {
    // One write per call, so a reader never sees half a line.
    return "name=${0##*/}\n"
           "line=$name; for a in \"$@\"; do line+=$'\\x1f'$a; done\n"
           "printf '%s\\n' \"$line\" >> \"$FAKE_LOG_DIR/calls.log\"\n";
}

// Creating calls.log up front gives calls() a file to read before any fake has run.
FakeWorld::FakeWorld() {
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", tools.path());
    testsupport::setEnv("ZEPHYRMONT_ASSETS_DIR", assets.path());
    testsupport::setEnv("FAKE_LOG_DIR", logs.path());
    testsupport::writeFile(logs.file("calls.log"), "");
}

void FakeWorld::addTool(const std::string& name, const std::string& body) {
    // The record line comes before body, so a call is logged even when body fails or exits early.
    testsupport::writeFile(tools.file(name), "#!/bin/bash\n" + recordCallSnippet() + body, 0755);
}

// cat reads standard input until it closes, so the asset goes no further and records no call until
// its caller closes that stream. The .out and .stay files are checked as the script runs, so
// setToolOutput and setStays must come before the launch.
void FakeWorld::addTunnelAsset(const std::string& asset, const std::string& name) {
    // The call goes on record once the traps are set and no foreground command is left to run,
    // so a signal sent after that always reaches the trap.
    const std::string body = "on_signal() { echo \"$1 $$\" >> \"$FAKE_LOG_DIR/signals.log\"; "
                             "[ -n \"$child\" ] && kill \"$child\"; exit 0; }\n"
                             "trap 'on_signal INT' INT\n"
                             "trap 'on_signal TERM' TERM\n"
                             "cat > \"$FAKE_LOG_DIR/" + name + ".stdin\"\n"
                             "[ -f \"$FAKE_LOG_DIR/" + name + ".out\" ] && cat \"$FAKE_LOG_DIR/" + name + ".out\"\n" +
                             recordCallSnippet() +
                             "[ -f \"$FAKE_LOG_DIR/" + name + ".stay\" ] || exit 0\n"
                             // The sleeper holds none of our streams, so the child's output ends with it.
                             "sleep 20 < /dev/null > /dev/null 2>&1 & child=$!\n"
                             "wait \"$child\"\n";
    testsupport::writeFile(assets.file(asset), "#!/bin/bash\n" + body, 0755);
}

void FakeWorld::addAsset(const std::string& asset, const std::string& content) {
    testsupport::writeFile(assets.file(asset), content, 0755);
}

// Only a fake that prints <name>.out reads this, as addTunnelAsset's scripts do; a later call
// replaces the earlier content.
void FakeWorld::setToolOutput(const std::string& name, const std::string& output) {
    testsupport::writeFile(logs.file(name + ".out"), output);
}

// Only the file's existence counts; its content is never read.
void FakeWorld::setStays(const std::string& name) { testsupport::writeFile(logs.file(name + ".stay"), ""); }

std::vector<Call> FakeWorld::calls() const {
    std::vector<Call> result;
    std::string text = testsupport::readFile(logs.file("calls.log"));
    // Drops whatever follows the last newline, e.g. "ip\x1fup\nip\x1fli" keeps "ip\x1fup\n"; with
    // no newline at all the whole text is dropped.
    text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);  // a line still being written
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Call call;
        std::size_t begin = 0;
        // Splits on every 0x1F and keeps empty fields: "sudo\x1f-S\x1f-p\x1f\x1fecho" yields five
        // strings, the fourth empty. The first substr always runs, so every Call holds at least
        // the name.
        while (true) {
            const auto separator = line.find('\x1f', begin);
            call.push_back(line.substr(begin, separator == std::string::npos ? std::string::npos : separator - begin));
            if (separator == std::string::npos) break;
            begin = separator + 1;
        }
        result.push_back(call);
    }
    return result;
}

std::vector<Call> FakeWorld::callsOf(const std::string& name) const {
    std::vector<Call> result;
    for (auto& call : calls()) {
        // front() always has an element, because calls() puts at least one string in every Call.
        if (call.front() == name) result.push_back(call);
    }
    return result;
}

std::string FakeWorld::stdinOf(const std::string& name) const { return testsupport::readFile(logs.file(name + ".stdin")); }

std::string FakeWorld::signals() const { return testsupport::readFile(logs.file("signals.log")); }

bool FakeWorld::waitForCalls(const std::function<bool(const std::vector<Call>&)>& pred,
                             std::chrono::milliseconds timeout) const {
    // calls.log is re-read and re-parsed on each poll.
    return eventually([&] { return pred(calls()); }, timeout);
}

std::string enterPrivateNetwork(bool privateMounts) {
    // The Threads: line, e.g. "Threads:\t1", is parsed after its 8-character label; any count
    // other than 1 returns before anything changes.
    std::istringstream status(testsupport::readFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0 && std::stoi(line.substr(8)) != 1) return "the process already runs threads";
    }
    if (::unshare(CLONE_NEWNET | (privateMounts ? CLONE_NEWNS : 0)) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    // Marking / recursively private keeps mounts made from here on from propagating out of this
    // namespace.
    if (privateMounts && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making the mounts private: ") + std::strerror(errno);
    }
    // A fresh network namespace starts with lo down. The flags are read, IFF_UP is added, and they
    // are written back through a UDP socket used only for this.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    // errno is saved before close, which may overwrite it; when socket failed, it holds that
    // failure.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return up ? "" : std::string("bringing up lo: ") + std::strerror(error);
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    // pred runs at least once, even with a zero timeout, and its last check can come up to about
    // 10 ms past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace drivertest
