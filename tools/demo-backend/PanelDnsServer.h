#pragma once
// dnsmasq on 127.0.0.1 answering the panel name's TXT question with "mchost=<Base64 of a base
// URL>", the way a provider publishes its backend; nothing else is answered or forwarded.
#include <memory>
#include <string>

namespace platform {
class Process;
}

namespace demobackend {

class PanelDnsServer {
public:
    static constexpr const char* program = "/usr/sbin/dnsmasq";

    // port 0 picks a free one. Check ready() (and error()) after construction.
    PanelDnsServer(std::string panelName, const std::string& baseUrl, int port = 0);
    ~PanelDnsServer();
    PanelDnsServer(const PanelDnsServer&) = delete;
    PanelDnsServer& operator=(const PanelDnsServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // "127.0.0.1:<port>", the form of the resolver override.
    std::string resolver() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& panelName() const { return panelName_; }

    void stop();

private:
    std::string panelName_;
    int port_ = 0;
    bool ready_ = false;
    std::string error_;
    std::shared_ptr<platform::Process> process_;
};

}  // namespace demobackend
