/*
 * Brings up an openvpn server for a test in three steps. The constructor runs them in order and
 * stops at the first failure. makeKeys writes a CA, a server certificate, a password check, the
 * server config and the client profile into the scratch folder. startServer launches openvpn under
 * unshare and waits until it sits in a namespace other than ours. linkNamespaces joins the two
 * namespaces with a veth pair and waits for the server's log to report it serving. error_ names
 * the failing step, and stop runs on failure and in the destructor.
 */
#include "OpenVpnServerInNamespace.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "LoopbackPorts.h"
#include "ServerProcess.h"
#include "platform/Process.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kNsenter = "/usr/bin/nsenter";
constexpr const char* kTestSide = "zmt-veth0";
constexpr const char* kServerSide = "zmt-veth1";
constexpr const char* kServerName = "zephyrmont-test-server";
constexpr auto kStartBound = 30s;

// True when runToCompletion gives a value for the command.
bool run(const std::vector<std::string>& argv) { return platform::runToCompletion(argv).has_value(); }

// The link text of /proc/<pid>/ns/net identifies a namespace; "self" gives this process's own. The
// result is empty when the link cannot be read, for example once the process is gone.
std::string namespaceOf(const std::string& pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + pid + "/ns/net", ec).string();
}

}  // namespace

std::string OpenVpnServerInNamespace::missingTools() {
    // X_OK also counts a file that exists but cannot be run as missing. Only the first missing
    // tool is reported.
    for (const char* tool : {program, kOpenssl, kIp, kNsenter, "/usr/bin/unshare"}) {
        if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing (scripts/setup installs it)";
    }
    return {};
}

OpenVpnServerInNamespace::OpenVpnServerInNamespace(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {
    if (const auto missing = missingTools(); !missing.empty()) {
        error_ = missing;
        return;
    }
    // && runs each step only after the one before succeeded. stop then undoes whatever had been
    // started.
    ready_ = makeKeys() && startServer() && linkNamespaces();
    if (!ready_) stop();
}

OpenVpnServerInNamespace::~OpenVpnServerInNamespace() { stop(); }

bool OpenVpnServerInNamespace::makeKeys() {
    const auto file = [&](const std::string& name) { return dir_.file(name); };
    // The extension file marks the server certificate as a leaf for server use, which the client's
    // "remote-cert-tls server" requires.
    testsupport::writeFile(file("server.ext"),
                           "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyAgreement\n"
                           "extendedKeyUsage=serverAuth\n");
    // Three openssl runs: a self-signed CA, a key and request named kServerName, and the CA's
    // signature on that request. Everything is valid for two days and lives in the scratch folder.
    const bool made =
        run({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc",
             "-keyout", file("ca.key"), "-out", file("ca.crt"), "-days", "2", "-subj", "/CN=Zephyrmont Test CA"}) &&
        run({kOpenssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc", "-keyout",
             file("server.key"), "-out", file("server.csr"), "-subj", std::string("/CN=") + kServerName}) &&
        run({kOpenssl, "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"), "-CAkey", file("ca.key"),
             "-CAcreateserial", "-out", file("server.crt"), "-days", "2", "-extfile", file("server.ext")});
    if (!made) {
        error_ = "openssl could not make the test certificates";
        return false;
    }
    // The server's check of the client's user name and password (openvpn hands it a file).
    testsupport::writeFile(file("account"), username_ + "\n" + password_ + "\n", 0600);
    // With via-file, openvpn passes as $1 a file holding the user name and password on two lines.
    // cmp -s exits 0, accepting the sign-in, only when that file matches the account file byte for
    // byte.
    testsupport::writeScript(file("check-account"), "exec cmp -s \"$1\" '" + file("account") + "'\n");

    testsupport::writeFile(file("server.conf"),
                           "dev tun\n"
                           "proto udp4\n"
                           "port 1194\n"
                           "topology subnet\n"
                           "server 10.199.0.0 255.255.255.0\n"
                           "ca " + file("ca.crt") + "\n"
                           "cert " + file("server.crt") + "\n"
                           "key " + file("server.key") + "\n"
                           "dh none\n"
                           "verify-client-cert none\n"
                           "username-as-common-name\n"
                           "script-security 2\n"
                           "auth-user-pass-verify " + file("check-account") + " via-file\n"
                           "tmp-dir " + dir_.path() + "\n"
                           "disable-dco\n"
                           "verb 3\n");
    // The client profile reaches the server at its veth address and accepts only a certificate
    // named kServerName. The CA is embedded inline, so the profile needs no other file.
    clientProfile_ = std::string("client\n") +
                     "dev tun\n"
                     "proto udp4\n"
                     "remote " + linkServerAddress + " 1194\n"
                     "nobind\n"
                     "remote-cert-tls server\n"
                     "verify-x509-name " + kServerName + " name\n"
                     "connect-retry 1\n"
                     // A client left behind by a crashed test ends by itself.
                     "ping 2\n"
                     "ping-exit 30\n"
                     "verb 3\n"
                     "<ca>\n" + testsupport::readFile(file("ca.crt")) + "</ca>\n";
    return true;
}

bool OpenVpnServerInNamespace::startServer() {
    // unshare execs openvpn in a new network namespace; setpriv makes it die with this process.
    server_ = platform::Process::create({"/usr/bin/unshare", "--net", "--", "/usr/bin/setpriv", "--pdeathsig", "KILL",
                                         program, "--config", dir_.file("server.conf")});
    const std::string logPath = dir_.file("server.log");
    // Both output streams append to server.log, which log() reads back for failure messages and
    // for the readiness check in linkNamespaces.
    auto append = [logPath](const std::string& chunk) {
        std::ofstream(logPath, std::ios::app) << chunk;
    };
    if (!server_->launch(std::nullopt, append, append, nullptr)) {
        error_ = "cannot start openvpn";
        return false;
    }
    // Right after launch, the child may not have called unshare yet and still share our namespace.
    // So the wait lasts until the namespace differs or the process exits.
    const std::string ours = namespaceOf("self");
    const std::string pid = std::to_string(server_->pid());
    const bool moved = demobackend::waitUntil(
        [&] {
            const auto theirs = namespaceOf(pid);
            return !server_->isRunning() || (!theirs.empty() && theirs != ours);
        },
        kStartBound);
    // The wait also ends when openvpn exits, so isRunning is checked again here.
    if (!moved || !server_->isRunning()) {
        error_ = "openvpn did not start in a namespace of its own:\n" + log();
        return false;
    }
    return true;
}

bool OpenVpnServerInNamespace::linkNamespaces() {
    const std::string pid = std::to_string(server_->pid());
    // nsenter with this argument runs the ip commands inside the server's namespace.
    const std::string there = "--net=/proc/" + pid + "/ns/net";
    // "netns pid" places the peer end straight into the server's namespace. linked_ depends on
    // this step alone, so stop deletes the pair even when a later step fails.
    linked_ = run({kIp, "link", "add", kTestSide, "type", "veth", "peer", "name", kServerSide, "netns", pid});
    const bool up = linked_ &&
                    run({kIp, "addr", "add", std::string(linkClientAddress) + "/30", "dev", kTestSide}) &&
                    run({kIp, "link", "set", kTestSide, "up"}) &&
                    run({kNsenter, there, kIp, "addr", "add", std::string(linkServerAddress) + "/30", "dev", kServerSide}) &&
                    run({kNsenter, there, kIp, "link", "set", kServerSide, "up"}) &&
                    run({kNsenter, there, kIp, "link", "set", "lo", "up"});
    if (!up) {
        error_ = "cannot link the test's network to the server's";
        return false;
    }
    // Serving once the tunnel device is set up.
    const bool serving = demobackend::waitUntil(
        [&] { return !server_->isRunning() || log().find("Initialization Sequence Completed") != std::string::npos; },
        kStartBound);
    if (!serving || !server_->isRunning()) {
        error_ = "the openvpn server did not come up:\n" + log();
        return false;
    }
    return true;
}

std::string OpenVpnServerInNamespace::log() const { return testsupport::readFile(dir_.file("server.log")); }

pid_t OpenVpnServerInNamespace::serverPid() const { return server_ ? server_->pid() : 0; }

void OpenVpnServerInNamespace::stop() {
    demobackend::stopProcess(server_);
    // Deleting one end removes both; the server's end also goes with its namespace.
    if (linked_) run({kIp, "link", "del", kTestSide});
    // Resetting the flags makes a second stop run no ip command.
    linked_ = false;
    ready_ = false;
}

}  // namespace e2e
