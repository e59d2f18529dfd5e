#pragma once
// What the application's tests start it against, all on loopback: a fake whoami, a scripted DNS
// responder or a real dnsmasq, the backend fixture with real encrypted replies, a fake browser,
// and folders of their own for settings and temporary files.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BackendFixture.h"
#include "core/VPNControlProtocol.h"
#include "platform/Process.h"
#include "support/TestEnv.h"

namespace apptest {

// DNS wire pieces for the scripted responder.
std::string u16(unsigned value);
// An answer record for the question (its name compressed to offset 12).
std::string record(unsigned type, const std::string& rdata);
std::string txtData(const std::vector<std::string>& strings);
// A reply to the query with these answer records.
std::string replyTo(const std::string& query, const std::vector<std::string>& answers);

// Answers each UDP query on 127.0.0.1 with what the script returns; the empty text is silence.
class ScriptedDns {
public:
    explicit ScriptedDns(std::function<std::string(const std::string& query)> script);
    ~ScriptedDns();
    int port() const { return port_; }
    std::size_t queries() const { return queries_.load(); }

private:
    void serve();
    std::function<std::string(const std::string&)> script_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> queries_{0};
    std::thread thread_;
};

class World;
// A responder publishing the world's backend as the panel name's TXT record, made the resolver
// the splash page asks.
std::unique_ptr<ScriptedDns> publishBackend(World& world);

// A real dnsmasq on 127.0.0.1 serving the given --txt-record values.
class Dnsmasq {
public:
    explicit Dnsmasq(const std::vector<std::string>& txtRecords);
    ~Dnsmasq();
    bool ready() const { return ready_; }
    int port() const { return port_; }

private:
    std::shared_ptr<platform::Process> process_;
    int port_ = 0;
    bool ready_ = false;
};

// The Base64 of text without its "=" padding, as a TXT value carries it.
std::string txtValue(const std::string& text);

// A reply of the backend: "User" with the status, and "Settings" with the links.
std::string replyJson(const std::string& status, const std::string& settings = "{}");

class World {
public:
    World();

    // whoami answers exactly this (no line feed added).
    void setWhoami(const std::string& output);
    // The resolver the splash page asks.
    void useResolver(int port);
    // The base URL path of the backend's login; the path answers with the reply.
    std::string loginUrl() const { return backend.url("/api/mac"); }
    void replyStatus(const std::string& status, const std::string& settings = "{}");
    // The login requests the backend saw, as (path, username, password).
    struct Login {
        std::string path;
        std::string username;
        std::string password;
    };
    std::vector<Login> logins() const;
    // Waits until the backend saw count requests; false on timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

    // A fake xdg-open that records the URLs it was asked to open, one a line.
    std::vector<std::string> openedUrls() const;
    bool waitForOpenedUrls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    testsupport::IsolatedEnv env;
    testsupport::ScratchDir tools;
    backendfixture::Backend backend;
};

// A driver that counts how often it is asked to stop.
class CountingDriver : public VPNControlProtocol {
public:
    bool disconnect() override {
        ++disconnects;
        return true;
    }
    int disconnects = 0;
};

// Drains the main queue until pred holds; false when it did not within the bound.
bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace apptest
