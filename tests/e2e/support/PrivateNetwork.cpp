#include "PrivateNetwork.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/Process.h"

namespace e2e {

namespace {

int threadCount() {
    int count = 0;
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
    if (const int threads = threadCount(); threads != 1) {
        result.error = "the private network must be entered before any thread starts (" + std::to_string(threads) +
                       " threads run)";
        return result;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        result.skipReason = std::string("the kernel refuses a network namespace: ") + std::strerror(errno);
        return result;
    }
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
    const auto links = platform::runToCompletion(
        {"/usr/bin/nsenter", "--net=/proc/1/ns/net", "/usr/sbin/ip", "-o", "-brief", "link", "show"});
    const auto addresses = platform::runToCompletion(
        {"/usr/bin/nsenter", "--net=/proc/1/ns/net", "/usr/sbin/ip", "-o", "-4", "address", "show"});
    const auto routes =
        platform::runToCompletion({"/usr/bin/nsenter", "--net=/proc/1/ns/net", "/usr/sbin/ip", "-4", "route", "show"});
    return links.value_or("?") + addresses.value_or("?") + routes.value_or("?");
}

}  // namespace e2e
