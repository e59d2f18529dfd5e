/*
 * Runs dnsmasq under the server keeper on a loopback UDP port, with one TXT record for the panel
 * name whose value is mchost= followed by the Base64 of the base URL. It counts as ready only once
 * a TXT query for that name gets an answer. The constructor sets ready_, port_ and error_, and
 * stop() or the destructor ends the process.
 */
#include "PanelDnsServer.h"

#include <unistd.h>

#include "BackendFixture.h"
#include "LoopbackPorts.h"
#include "ServerProcess.h"
#include "platform/DnsClient.h"
#include "platform/Process.h"

namespace demobackend {

PanelDnsServer::PanelDnsServer(std::string panelName, const std::string& baseUrl, int port)
    : panelName_(std::move(panelName)) {
    // If the program is missing or not executable, ready_ stays false, error_ is set and nothing
    // is started.
    if (::access(program, X_OK) != 0) {
        error_ = std::string(program) + " is missing (dnsmasq-base; scripts/setup installs it)";
        return;
    }
    // A port picked free may be taken before dnsmasq binds it (it then quits at once): try a few.
    const int attempts = port > 0 ? 1 : 5;
    for (int attempt = 0; attempt < attempts && !process_; ++attempt) {
        port_ = port > 0 ? port : freeUdpPort();
        process_ = launchUntilReady(
            {program, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
             "--bind-interfaces", "--listen-address=127.0.0.1", "--port=" + std::to_string(port_), "--pid-file=",
             "--txt-record=" + panelName_ + ",mchost=" + backendfixture::base64Encode(baseUrl)},
            [this] {
                // Each probe waits up to 200 ms, and launchUntilReady repeats it within its own
                // bound.
                const auto probe =
                    platform::dns::queryTxt("127.0.0.1", port_, panelName_, std::chrono::milliseconds(200));
                return probe.ok() && !probe.answers.empty();
            });
    }
    ready_ = process_ != nullptr;
    if (!ready_) error_ = "dnsmasq did not answer on 127.0.0.1:" + std::to_string(port_);
}

PanelDnsServer::~PanelDnsServer() { stop(); }

void PanelDnsServer::stop() {
    stopProcess(process_);
    ready_ = false;
}

}  // namespace demobackend
