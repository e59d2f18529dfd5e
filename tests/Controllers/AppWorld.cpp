/*
 * Fixtures for the controller tests: DNS replies built byte by byte, a scripted UDP DNS server on
 * its own thread, a dnsmasq process on a free loopback port, and a World that sets environment
 * variables and stub tools, then reads back backend requests and opened URLs. runUntil pumps Qt
 * events, deferred deletions and the main queue until a condition holds or time runs out.
 */
#include "AppWorld.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <sstream>

#include "platform/Dispatch.h"
#include "platform/DnsClient.h"

using namespace std::chrono_literals;

namespace apptest {

// Two bytes, high byte first; only the low 16 bits count, e.g. 0x8180 gives 0x81 then 0x80.
std::string u16(unsigned value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

std::string record(unsigned type, const std::string& rdata) {
    // One answer record: the name is the DNS compression pointer 0xC00C (offset 12, the question's
    // name), then type, class 1, a fixed four-byte TTL, the data length and the data.
    return u16(0xC00C) + u16(type) + u16(1) + std::string("\0\0\x0e\x10", 4) + u16(rdata.size()) + rdata;
}

std::string txtData(const std::vector<std::string>& strings) {
    std::string data;
    // Each string goes out behind one length byte, so a string must be at most 255 bytes.
    for (const auto& s : strings) data += static_cast<char>(s.size()) + s;
    return data;
}

std::string replyTo(const std::string& query, const std::vector<std::string>& answers) {
    // Header with the query's ID, response flags 0x8180, one question, answers.size() answers and
    // no other records.
    std::string reply = query.substr(0, 2) + u16(0x8180) + u16(1) + u16(answers.size()) + u16(0) + u16(0);
    // Echoing everything after the 12-byte header keeps the question, so the answers' 0xC00C
    // pointers land on its name.
    reply += query.substr(12);
    for (const auto& answer : answers) reply += answer;
    return reply;
}

namespace {

// Binding loopback port 0 lets the kernel pick a free port; getsockname reads it back into port.
int boundUdpSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// script gets the raw query bytes and returns the raw reply; an empty reply sends nothing, so the
// client sees no answer.
ScriptedDns::ScriptedDns(std::function<std::string(const std::string& query)> script) : script_(std::move(script)) {
    fd_ = boundUdpSocket(port_);
    thread_ = std::thread([this] { serve(); });
}

// stop_ is seen within one 20 ms poll, and the socket is closed only after the thread has ended.
ScriptedDns::~ScriptedDns() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void ScriptedDns::serve() {
    while (!stop_) {
        pollfd fd{fd_, POLLIN, 0};
        if (::poll(&fd, 1, 20) <= 0) continue;
        char buffer[1500];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const auto size = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
        if (size <= 0) continue;
        // Counted before the script runs, so unanswered queries count too.
        ++queries_;
        const std::string reply = script_(std::string(buffer, static_cast<std::size_t>(size)));
        if (!reply.empty()) ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
}

// Up to five tries: a port found free may be taken again before dnsmasq binds it, in which case
// the next try picks another; the probe.test record is what readiness is checked against.
Dnsmasq::Dnsmasq(const std::vector<std::string>& txtRecords) {
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
        const int fd = boundUdpSocket(port_);
        ::close(fd);
        // Foreground keeps it under the Process handle; no config file, upstream resolvers or
        // hosts file, loopback only, no pid file.
        std::vector<std::string> argv{"/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
                                      "--no-resolv", "--no-hosts", "--bind-interfaces", "--listen-address=127.0.0.1",
                                      "--port=" + std::to_string(port_), "--pid-file=",
                                      "--txt-record=probe.test,ready=1"};
        for (const auto& txt : txtRecords) argv.push_back("--txt-record=" + txt);
        process_ = platform::Process::create(argv);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        // The termination callback sets ended, so the probe loop stops as soon as dnsmasq exits.
        if (!process_->launch(std::nullopt, nullptr, nullptr, [ended](platform::Process::Termination) { *ended = true; })) {
            continue;
        }
        // Ready once it answers; it quits at once when the port is taken.
        for (int i = 0; i < 100 && !*ended && !ready_; ++i) {
            const auto probe = platform::dns::queryTxt("127.0.0.1", port_, "probe.test", 100ms);
            ready_ = probe.ok() && !probe.answers.empty();
            if (!ready_) std::this_thread::sleep_for(20ms);
        }
        if (!ready_) process_->terminate();
    }
}

Dnsmasq::~Dnsmasq() {
    if (process_) process_->terminate();
}

// Base64 without trailing padding, e.g. "ab" encodes to "YWI=" and gives "YWI".
std::string txtValue(const std::string& text) {
    std::string encoded = backendfixture::base64Encode(text);
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    return encoded;
}

std::string replyJson(const std::string& status, const std::string& settings) {
    return R"({"User":{"Status":")" + status + R"("},"Settings":)" + settings + R"(,"Services":[]})";
}

World::World() {
    // Stub tools are found through this directory; whoami reports root by default.
    testsupport::setEnv("ZEPHYRMONT_TOOLS_DIR", tools.path());
    setWhoami("root\n");
    // The real browser is never started: xdg-open records what it was asked. Root starts it as
    // the desktop user (as under sudo), who may run it and add to the record.
    testsupport::writeScript(tools.file("xdg-open"), "printf '%s\\n' \"$1\" >> " + tools.file("opened.log") + "\n");
    // The log is world-writable so the desktop user (uid 65534 below) can append to it; 0711 lets
    // that user pass through the test folders.
    testsupport::writeFile(tools.file("opened.log"), "", 0666);
    for (const std::string& folder : {env.root(), env.tmpDir()}) ::chmod(folder.c_str(), 0711);
    ::chmod(tools.path().c_str(), 0755);
    testsupport::setEnv("SUDO_UID", "65534");
    testsupport::setEnv("SUDO_GID", "65534");
    testsupport::setEnv("ZEPHYRMONT_DEFAULT_ENDPOINT", loginUrl());
    testsupport::setEnv("ZEPHYRMONT_PANEL_DNS_NAME", "panel.zephyrmont.test");
    // Every World starts with the backend answering status "invalid".
    replyStatus("invalid");
}

// Answers every query with one TXT record mchost=<unpadded base64 of the login URL>; the server
// stops when the returned pointer goes.
std::unique_ptr<ScriptedDns> publishBackend(World& world) {
    auto dns = std::make_unique<ScriptedDns>([url = world.loginUrl()](const std::string& query) {
        return replyTo(query, {record(platform::dns::TXT, txtData({"mchost=" + txtValue(url)}))});
    });
    world.useResolver(dns->port());
    return dns;
}

void World::setWhoami(const std::string& output) {
    // The output sits inside single quotes in the script, so it must not contain one.
    testsupport::writeScript(tools.file("whoami"), "printf '%s' '" + output + "'\n");
}

void World::useResolver(int port) { testsupport::setEnv("ZEPHYRMONT_RESOLVER", "127.0.0.1:" + std::to_string(port)); }

void World::replyStatus(const std::string& status, const std::string& settings) {
    backend.reply("/api/mac", backendfixture::Reply(200, backendfixture::envelope(replyJson(status, settings))));
}

// One Login per backend request, with empty username or password when that parameter is absent.
std::vector<World::Login> World::logins() const {
    std::vector<Login> result;
    for (const auto& request : backend.requests()) {
        Login login{request.path, {}, {}};
        if (auto it = request.params.find("username"); it != request.params.end()) login.username = it->second;
        if (auto it = request.params.find("password"); it != request.params.end()) login.password = it->second;
        result.push_back(login);
    }
    return result;
}

bool World::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    return runUntil([&] { return backend.requests().size() >= count; }, timeout);
}

std::vector<std::string> World::openedUrls() const {
    std::vector<std::string> urls;
    // No log yet means nothing has been opened.
    if (!std::filesystem::exists(tools.file("opened.log"))) return urls;
    std::istringstream lines(testsupport::readFile(tools.file("opened.log")));
    for (std::string line; std::getline(lines, line);) urls.push_back(line);
    return urls;
}

bool World::waitForOpenedUrls(std::size_t count, std::chrono::milliseconds timeout) const {
    return runUntil([&] { return openedUrls().size() >= count; }, timeout);
}

// Each round handles Qt events, then deferred deletions, then the main queue for up to 10 ms; a
// zero timeout still runs one round.
bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Qt's own events too: released pages go once the event that replaced them is over.
        QCoreApplication::processEvents();
        // Outside any event loop Qt keeps deferred deletions; the test body is such an event.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (platform::MainQueue::runUntil(pred, 10ms)) return true;
        // Past the deadline the condition is checked once more, so a last-moment change still
        // counts.
        if (std::chrono::steady_clock::now() >= deadline) return pred();
    }
}

}  // namespace apptest
