#include "drivers/SystemVPN.h"

#include <thread>

#include "core/SharedPreferences.h"
#include "drivers/ProcessHelper.h"
#include "drivers/ServerFields.h"
#include "platform/Dispatch.h"
#include "platform/Json.h"
#include "platform/Process.h"

namespace {

constexpr int kStatusPolls = 20;

// What the service tool reads from standard input for the values given as "-".
std::string secretsText(const std::string& password, const std::string& secret) {
    platform::Json::Raw object;
    object["password"] = password;
    object["shared-secret"] = secret;
    return object.dump(-1, ' ', false, platform::Json::Raw::error_handler_t::replace);
}

}  // namespace

SystemVPN& SystemVPN::shared() {
    // Never destroyed: a polling worker may still report while the application exits.
    static SystemVPN* const instance = new SystemVPN();
    return *instance;
}

SystemVPN::SystemVPN() {
    base_command = {ProcessHelper::Assets::install(ProcessHelper::Assets::Index::SystemVPN).first};
}

void SystemVPN::setSleeper(Sleeper sleeper) {
    std::lock_guard lock(sleeperMutex_);
    sleeper_ = sleeper ? std::make_shared<const Sleeper>(std::move(sleeper)) : nullptr;
}

std::shared_ptr<const SystemVPN::Sleeper> SystemVPN::currentSleeper() const {
    std::lock_guard lock(sleeperMutex_);
    return sleeper_;
}

void SystemVPN::connect(const std::string& address, const std::string& secret) {
    callHandler = true;
    // A refused endpoint ends as a service that never connects does; nothing is created.
    if (!drivers::acceptServerFields(serviceName, {{"Address", address, drivers::ServerFieldKind::Address}})) {
        EventHandler(VPNStatus::DISCONNECTED);
        return;
    }
    ProcessHelper::execute({"/usr/bin/xattr", "-cvr", base_command.front()});
    const auto& preferences = SharedPreferences::shared();
    // Each value is one argument, after its option. The secrets go on the tool's standard input,
    // never on a command line anyone can read.
    command = {base_command.front(), "create", "--force", "--l2tp", "zephyrmont", "--endpoint", address,
               "--username", preferences.getText("USERNAME"), "--password", "-", "--shared-secret", "-"};
    platform::runToCompletion(command, secretsText(preferences.getText("PASSWORD"), secret));
    start();
}

bool SystemVPN::start() {
    EventHandler(VPNStatus::CONNECTING);
    // A later connect or stop makes this worker stale, so its late report cannot act on what
    // came after.
    const std::uint64_t generation = ++generation_;
    platform::globalBackground().async(
        [this, generation, sleeper = currentSleeper()] { waitForConnection(generation, sleeper); });
    return false;
}

void SystemVPN::waitForConnection(std::uint64_t generation, const std::shared_ptr<const Sleeper>& sleeper) {
    using std::chrono::seconds;
    const auto sleep = [&sleeper](std::chrono::milliseconds duration) {
        if (sleeper) {
            (*sleeper)(duration);
        } else {
            std::this_thread::sleep_for(duration);
        }
    };
    sleep(seconds(2));
    if (!isCurrent(generation)) return;
    ProcessHelper::execute({"/usr/sbin/networksetup", "-connectpppoeservice", "zephyrmont"});
    sleep(seconds(2));
    for (int poll = 0; poll < kStatusPolls; ++poll) {
        if (!isCurrent(generation)) return;
        if (const auto output = ProcessHelper::execute({"/usr/sbin/scutil", "--nc", "status", "zephyrmont"})) {
            drivers::printLine(*output);
            if (output->find("Connected") != std::string::npos) {
                if (isCurrent(generation)) EventHandler(VPNStatus::CONNECTED);
                return;
            }
        }
        sleep(seconds(1));
    }
    if (isCurrent(generation)) EventHandler(VPNStatus::DISCONNECTED);
}

bool SystemVPN::disconnect() {
    // The user's stop ends the polling of the connect before it.
    ++generation_;
    if (callHandler) {
        EventHandler(VPNStatus::DISCONNECTED);
        callHandler = false;
    }
    ProcessHelper::execute({"/usr/sbin/scutil", "--nc", "stop", "zephyrmont"});
    deleteService();
    return false;
}

void SystemVPN::deleteService() {
    std::vector<std::string> argv = base_command;
    argv.insert(argv.end(), {"delete", "-name", "zephyrmont"});
    ProcessHelper::execute(argv);
}
