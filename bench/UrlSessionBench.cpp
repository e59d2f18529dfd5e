// A GET of a large body from a server on loopback: the URL session (worker thread, completion on
// the main queue) against one libcurl easy handle appending into a string reserved from
// Content-Length, both in every round.
//
//   build/bench/UrlSessionBench --benchmark_repetitions=5
//
// "ratio" is the session's time over the bare handle's, the median over the rounds.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "Interleaved.h"
#include "platform/Dispatch.h"
#include "platform/UrlSession.h"

namespace {

// Answers "GET /<megabytes>" with that many megabytes (10^6 bytes), one connection at a time,
// straight from memory, so the client's work is what is measured.
class BodyServer {
public:
    BodyServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    void add(int megabytes) {
        std::string body(static_cast<std::size_t>(megabytes) * 1000 * 1000, 'x');
        for (std::size_t i = 0; i < body.size(); i += 61) body[i] = '\n';
        bodies_[megabytes] = std::move(body);
    }

    std::string url(int megabytes) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(megabytes);
    }

private:
    void serve() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            const auto found = request.rfind("GET /", 0) == 0 ? bodies_.find(std::atoi(request.c_str() + 5)) : bodies_.end();
            if (found == bodies_.end()) {
                sendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else {
                sendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    std::to_string(found->second.size()) + "\r\nConnection: close\r\n\r\n");
                sendAll(client, found->second);
            }
            ::close(client);
        }
    }

    static void sendAll(int fd, const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::map<int, std::string> bodies_;  // filled before the first request
};

BodyServer& server() {
    static BodyServer* instance = [] {
        auto* s = new BodyServer();  // serves until the process ends
        s->add(5);
        s->add(50);
        return s;
    }();
    return *instance;
}

std::size_t sessionGet(const std::string& url) {
    bool done = false;
    std::size_t size = 0;
    platform::UrlSession::shared().get(url, [&](const platform::UrlResponse& response) {
        size = response.body ? response.body->size() : 0;
        done = true;
    });
    platform::MainQueue::runUntil([&] { return done; }, std::chrono::seconds(60));
    return size;
}

std::size_t appendReserved(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* target = static_cast<std::pair<CURL*, std::string>*>(userdata);
    if (target->second.empty()) {
        curl_off_t declared = -1;
        curl_easy_getinfo(target->first, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (declared > 0) target->second.reserve(static_cast<std::size_t>(declared));
    }
    target->second.append(data, size * count);
    return size * count;
}

// The floor: the same GET on one easy handle, blocking, nothing else.
std::size_t bareGet(CURL* easy, const std::string& url) {
    std::pair<CURL*, std::string> target{easy, {}};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendReserved);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &target);
    if (curl_easy_perform(easy) != CURLE_OK) return 0;
    return target.second.size();
}

void BM_GetLargeBody(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const std::string url = server().url(megabytes);
    const std::size_t expected = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    bool complete = true;

    bench::Interleaved rounds;
    rounds.add("UrlSession", [&] { complete = sessionGet(url) == expected && complete; });
    rounds.add("easy handle", [&] { complete = bareGet(easy, url) == expected && complete; });
    rounds.run(state);
    curl_easy_cleanup(easy);
    if (!complete) state.SkipWithError("a body came incomplete");

    state.counters["session_ms"] = rounds.medianPerWork(0) * 1e3;
    state.counters["easy_ms"] = rounds.medianPerWork(1) * 1e3;
    state.counters["ratio"] = rounds.medianRatio(0, 1);
}

// Enough rounds of each size for a stable median on a busy machine.
BENCHMARK(BM_GetLargeBody)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_GetLargeBody)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(15.0);

}  // namespace

BENCHMARK_MAIN();
