#include "PanelDnsServer.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#include "BackendFixture.h"
#include "LoopbackPorts.h"
#include "platform/DnsClient.h"
#include "platform/Process.h"

namespace demobackend {

namespace {

constexpr auto kStartBound = std::chrono::seconds(20);
constexpr auto kStopBound = std::chrono::seconds(10);
}  // namespace

PanelDnsServer::PanelDnsServer(std::string panelName, const std::string& baseUrl, int port)
    : panelName_(std::move(panelName)) {
    if (::access(program, X_OK) != 0) {
        error_ = std::string(program) + " is missing (dnsmasq-base; scripts/setup installs it)";
        return;
    }
    const int attempts = port > 0 ? 1 : 5;
    for (int attempt = 0; attempt < attempts && !ready_; ++attempt) {
        port_ = port > 0 ? port : freeUdpPort();
        process_ = platform::Process::create(
            {program, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
             "--bind-interfaces", "--listen-address=127.0.0.1", "--port=" + std::to_string(port_), "--pid-file=",
             "--txt-record=" + panelName_ + ",mchost=" + backendfixture::base64Encode(baseUrl)});
        auto ended = std::make_shared<std::atomic<bool>>(false);
        if (!process_->launch(std::nullopt, nullptr, nullptr,
                              [ended](platform::Process::Termination) { *ended = true; })) {
            error_ = std::string("cannot start ") + program;
            return;
        }
        // Ready once it answers; it quits at once when the port is taken.
        ready_ = waitUntil(
                     [&] {
                         if (*ended) return true;
                         const auto probe = platform::dns::queryTxt("127.0.0.1", port_, panelName_,
                                                                    std::chrono::milliseconds(200));
                         return probe.ok() && !probe.answers.empty();
                     },
                     kStartBound) &&
                 !*ended;
        if (!ready_) {
            stop();
            error_ = "dnsmasq did not answer on 127.0.0.1:" + std::to_string(port_);
        }
    }
    if (ready_) error_.clear();
}

PanelDnsServer::~PanelDnsServer() { stop(); }

void PanelDnsServer::stop() {
    if (!process_) return;
    process_->terminate();
    if (!waitUntil([&] { return !process_->isRunning(); }, kStopBound)) {
        process_->signal(SIGKILL);
        waitUntil([&] { return !process_->isRunning(); }, kStopBound);
    }
    ready_ = false;
}

}  // namespace demobackend
