// zephyrmont_demo_backend: a provider on this machine for trying the program without one.
// Starts a loopback ss-server, the backend (login and OpenVPN profile) and, unless told not to,
// dnsmasq answering the panel name's TXT question with the backend's address. Writes the program's
// overrides to --env-file once everything answers, and stops its servers on SIGTERM, SIGINT or
// SIGHUP, and when whoever started it ends (SIGTERM then). Its servers end with it however it ends.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "DemoBackend.h"
#include "LoopbackPorts.h"
#include "PanelDnsServer.h"
#include "ShadowsocksServerProcess.h"

namespace {

struct Options {
    int port = 0;
    int dnsPort = 0;
    bool dns = true;
    std::string panelName = "panel.zephyrmont.test";
    std::string envFile;
};

void usage() {
    std::cerr << "usage: zephyrmont_demo_backend [--port N] [--dns-port N | --no-dns] [--panel-name NAME]\n"
                 "                              [--env-file PATH]\n";
}

std::optional<int> port(const char* text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == std::strlen(text) && value >= 0 && value <= 65535) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "--port" || arg == "--dns-port") && hasValue) {
            const auto value = port(argv[++i]);
            if (!value) return std::nullopt;
            (arg == "--port" ? o.port : o.dnsPort) = *value;
        } else if (arg == "--no-dns") {
            o.dns = false;
        } else if (arg == "--panel-name" && hasValue) {
            o.panelName = argv[++i];
        } else if (arg == "--env-file" && hasValue) {
            o.envFile = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// The profile of the demo's OpenVPN servers. No OpenVPN server runs for the demo (it would need a
// tunnel device on this machine), so the client keeps trying until it is stopped.
std::string demoProfile(int silentUdpPort) {
    // Key material comes inline, as the client takes no file paths from a profile.
    std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt");
    const std::string authorities((std::istreambuf_iterator<char>(bundle)), std::istreambuf_iterator<char>());
    return "# Zephyrmont demo: nothing answers here, so the client keeps trying until disconnected.\n"
           "client\n"
           "dev tun\n"
           "proto udp4\n"
           "remote 127.0.0.1 " +
           std::to_string(silentUdpPort) +
           "\n"
           "nobind\n"
           "remote-cert-tls server\n"
           "verb 3\n"
           "<ca>\n" +
           authorities + "</ca>\n";
}

bool writeEnvFile(const std::string& path, const std::string& text) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        usage();
        return 64;
    }
    // Blocked before any thread starts, so every thread leaves them to sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, s);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // It stops as on SIGTERM when whoever started it (scripts/run) ends, however that ends; one that
    // ends between the two looks shows as another parent.
    const pid_t starter = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != starter) return 1;

    const demobackend::Account account;
    demobackend::ShadowsocksServerProcess shadowsocks("zephyrmont-demo", "chacha20-ietf-poly1305");
    if (!shadowsocks.ready()) {
        std::cerr << "demo backend: " << shadowsocks.error() << "\n";
        return 1;
    }
    std::unique_ptr<demobackend::DemoBackend> backend;
    try {
        backend = std::make_unique<demobackend::DemoBackend>(
            account,
            demobackend::ShadowsocksPeer{shadowsocks.address(), shadowsocks.port(), shadowsocks.password(),
                                         shadowsocks.method()},
            demoProfile(demobackend::freeUdpPort()), /*welcomeMessage=*/true, options->port,
            [](const std::string& line) { std::cout << ("Demo backend: " + line + "\n") << std::flush; });
    } catch (const std::exception& e) {
        std::cerr << "demo backend: cannot serve on 127.0.0.1:" << options->port << ": " << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<demobackend::PanelDnsServer> dns;
    std::string resolver;
    if (options->dns) {
        dns = std::make_unique<demobackend::PanelDnsServer>(options->panelName, backend->loginEndpoint(),
                                                            options->dnsPort);
        if (dns->ready()) {
            resolver = dns->resolver();
        } else {
            std::cerr << "demo backend: " << dns->error() << "; the program falls back to its endpoint\n";
        }
    }
    // Without our DNS server: a loopback port where nothing listens, so discovery fails at once.
    if (resolver.empty()) resolver = "127.0.0.1:" + std::to_string(demobackend::freeUdpPort());

    std::cout << "Demo backend:       " << backend->loginEndpoint() << " (account \"" << account.username
              << "\", password \"" << account.password << "\")\n"
              << "OpenVPN profile:    " << backend->profileUrl() << "\n"
              << "Shadowsocks server: " << shadowsocks.address() << ":" << shadowsocks.port() << " ("
              << shadowsocks.method() << ")\n";
    if (dns && dns->ready()) {
        std::cout << "Panel DNS:          " << dns->resolver() << " answers TXT for " << options->panelName << "\n";
    }
    std::cout.flush();

    if (!options->envFile.empty()) {
        const std::string env = "ZEPHYRMONT_DEFAULT_ENDPOINT=" + backend->loginEndpoint() + "\n" +
                                "ZEPHYRMONT_RESOLVER=" + resolver + "\n" +
                                "ZEPHYRMONT_PANEL_DNS_NAME=" + options->panelName + "\n";
        if (!writeEnvFile(options->envFile, env)) {
            std::cerr << "demo backend: cannot write " << options->envFile << "\n";
            return 1;
        }
    }

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "Demo backend: stopping (" << strsignal(received) << ")\n";
    // Servers stop in their destructors: DNS, backend, then ss-server.
    dns.reset();
    backend.reset();
    shadowsocks.stop();
    return 0;
}
