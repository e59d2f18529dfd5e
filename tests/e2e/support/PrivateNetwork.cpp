/*
 * Puts the process in a fresh network namespace, after checking for root, for /dev/net/tun and
 * that only one thread runs. Faults of the machine go to skipReason, and faults of the test go to
 * error. Before unsharing, a descriptor to the old namespace is kept in machineNetwork.
 * machineNetworkState later enters it through nsenter to report the machine's interfaces,
 * addresses and routes.
 */
#include "PrivateNetwork.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Process.h"

namespace e2e {

namespace {

// The network the process had before it entered its own, kept open to look at it later.
int machineNetwork = -1;

int threadCount() {
    int count = 0;
    // One entry per thread. Without an error_code, a failure to read the folder throws.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace

PrivateNetworkResult enterPrivateNetwork() {
    PrivateNetworkResult result;
    if (::geteuid() != 0) {
        result.skipReason = "needs root for a private network namespace";
        return result;
    }
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
        result.skipReason = "/dev/net/tun is missing: no tunnel devices here";
        return result;
    }
    // unshare(CLONE_NEWNET) moves only the calling thread, so threads already running would stay
    // in the machine's network.
    if (const int threads = threadCount(); threads != 1) {
        result.error = "the private network must be entered before any thread starts (" + std::to_string(threads) +
                       " threads run)";
        return result;
    }
    // Opened before unshare, so it refers to the machine's namespace.
    machineNetwork = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (machineNetwork < 0) {
        result.error = std::string("cannot keep the machine's network at hand: ") + std::strerror(errno);
        return result;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        result.skipReason = std::string("the kernel refuses a network namespace: ") + std::strerror(errno);
        return result;
    }
    // A new network namespace has only loopback, and it starts down.
    if (!platform::runToCompletion({"/usr/sbin/ip", "link", "set", "lo", "up"})) {
        result.error = "cannot bring loopback up in the private network";
        return result;
    }
    result.entered = true;
    return result;
}

std::string interfacesHere() {
    return platform::runToCompletion({"/usr/sbin/ip", "-o", "-brief", "link", "show"}).value_or("?");
}

std::string machineNetworkState() {
    if (machineNetwork < 0) return {};
    // The /proc/<pid>/fd/<n> path lets nsenter, a child process, open the kept namespace even
    // though the descriptor is close-on-exec.
    const std::string there = "--net=/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(machineNetwork);
    std::string state;
    for (const auto& what : std::vector<std::vector<std::string>>{
             {"-o", "-brief", "link", "show"}, {"-o", "-4", "address", "show"}, {"-4", "route", "show"}}) {
        std::vector<std::string> argv{"/usr/bin/nsenter", there, "/usr/sbin/ip"};
        argv.insert(argv.end(), what.begin(), what.end());
        const auto output = platform::runToCompletion(argv);
        // Any failed command makes the whole result empty.
        if (!output) return {};
        state += *output;
    }
    return state;
}

}  // namespace e2e
