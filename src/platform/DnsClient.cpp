#include "platform/DnsClient.h"

#include <arpa/inet.h>
#include <ares.h>
#include <poll.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace platform::dns {
namespace {

class Reader {
public:
    Reader(const unsigned char* data, std::size_t length) : data_(data), length_(length) {}

    bool u16(std::uint16_t& value) {
        if (length_ - pos_ < 2) return false;
        value = static_cast<std::uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool skip(std::size_t count) {
        if (length_ - pos_ < count) return false;
        pos_ += count;
        return true;
    }
    // Skips a possibly compressed domain name.
    bool skipName() {
        for (;;) {
            if (pos_ >= length_) return false;
            const unsigned char label = data_[pos_];
            if ((label & 0xC0) == 0xC0) return skip(2);
            if ((label & 0xC0) != 0) return false;
            ++pos_;
            if (label == 0) return true;
            if (!skip(label)) return false;
        }
    }
    const unsigned char* here() const { return data_ + pos_; }

private:
    const unsigned char* data_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

std::vector<std::string> piecesOf(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t equals = text.find('=', start);
        const std::size_t end = equals == std::string::npos ? text.size() : equals;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (equals == std::string::npos) break;
        start = equals + 1;
    }
    return pieces;
}

bool readTxt(const unsigned char* data, std::size_t length, Answer& answer) {
    std::size_t pos = 0;
    while (pos < length) {
        const std::size_t size = data[pos++];
        if (length - pos < size) return false;
        const std::string text(reinterpret_cast<const char*>(data + pos), size);
        pos += size;
        const auto pieces = piecesOf(text);
        if (pieces.size() != 2) continue;
        auto existing = std::find_if(answer.txt.begin(), answer.txt.end(),
                                     [&](const auto& entry) { return entry.first == pieces[0]; });
        if (existing != answer.txt.end()) {
            existing->second = pieces[1];
        } else {
            answer.txt.emplace_back(pieces[0], pieces[1]);
        }
    }
    return true;
}

struct QueryState {
    bool done = false;
    Result result;
};

void onReply(void* arg, int status, int /*timeouts*/, unsigned char* reply, int length) {
    auto* state = static_cast<QueryState*>(arg);
    state->done = true;
    if (status == ARES_ENODATA) return;  // an empty answer section: no records, no failure
    if (status != ARES_SUCCESS) {
        state->result.error = ares_strerror(status);
        return;
    }
    state->result = parseReply(reply, static_cast<std::size_t>(length));
}

struct Channel {
    ares_channel channel = nullptr;
    ~Channel() {
        if (channel) ares_destroy(channel);
    }
};

}  // namespace

Result parseReply(const unsigned char* reply, std::size_t length) {
    Result result;
    Reader reader(reply, length);
    std::uint16_t header[6] = {};
    for (auto& field : header) {
        if (!reader.u16(field)) {
            result.error = "malformed reply";
            return result;
        }
    }
    const std::uint16_t questions = header[2];
    const std::uint16_t answers = header[3];
    for (std::uint16_t i = 0; i < questions; ++i) {
        if (!reader.skipName() || !reader.skip(4)) {
            result.error = "malformed reply";
            return result;
        }
    }
    for (std::uint16_t i = 0; i < answers; ++i) {
        Answer answer;
        std::uint16_t type = 0, klass = 0, rdlength = 0;
        if (!reader.skipName() || !reader.u16(type) || !reader.u16(klass) || !reader.skip(4) ||
            !reader.u16(rdlength)) {
            result.error = "malformed reply";
            result.answers.clear();
            return result;
        }
        const unsigned char* rdata = reader.here();
        if (!reader.skip(rdlength) || (type == TXT && !readTxt(rdata, rdlength, answer))) {
            result.error = "malformed reply";
            result.answers.clear();
            return result;
        }
        answer.type = type;
        result.answers.push_back(std::move(answer));
    }
    return result;
}

Result queryTxt(const std::string& resolverIPv4, int port, const std::string& name,
                std::chrono::milliseconds timeout) {
    static std::once_flag libraryReady;
    static int libraryStatus = ARES_SUCCESS;
    std::call_once(libraryReady, [] { libraryStatus = ares_library_init(ARES_LIB_INIT_ALL); });
    if (libraryStatus != ARES_SUCCESS) return Result{{}, ares_strerror(libraryStatus)};

    ares_addr_port_node server{};
    server.family = AF_INET;
    if (::inet_pton(AF_INET, resolverIPv4.c_str(), &server.addr.addr4) != 1) {
        return Result{{}, "resolver is not an IPv4 address"};
    }
    if (port <= 0 || port > 65535) return Result{{}, "resolver port out of range"};
    server.udp_port = port;
    server.tcp_port = port;
    if (timeout.count() <= 0) return Result{{}, "timed out"};

    ares_options options{};
    // One UDP try; a truncated reply is read as it stands rather than retried over TCP.
    options.flags = ARES_FLAG_IGNTC;
    options.timeout = static_cast<int>(std::min<long long>(timeout.count(), 0x7fffffff));
    options.tries = 1;
    Channel channel;
    int status = ares_init_options(&channel.channel, &options, ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
    if (status != ARES_SUCCESS) return Result{{}, ares_strerror(status)};
    status = ares_set_servers_ports(channel.channel, &server);
    if (status != ARES_SUCCESS) return Result{{}, ares_strerror(status)};

    QueryState state;
    ares_query(channel.channel, name.c_str(), 1 /* IN */, TXT, onReply, &state);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!state.done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ares_cancel(channel.channel);
            state.done = true;
            state.result = Result{{}, "timed out"};
            break;
        }
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel.channel, sockets, ARES_GETSOCK_MAXNUM);
        std::vector<pollfd> fds;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
            if (events) fds.push_back(pollfd{sockets[i], events, 0});
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        timeval limit{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
        timeval next{};
        if (const timeval* aresWait = ares_timeout(channel.channel, &limit, &next)) {
            wait = std::chrono::milliseconds(aresWait->tv_sec * 1000 + aresWait->tv_usec / 1000);
        }
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 1)));
        if (ready <= 0) {
            ares_process_fd(channel.channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
            continue;
        }
        for (const auto& fd : fds) {
            if (state.done) break;
            const bool readable = fd.revents & (POLLIN | POLLERR | POLLHUP);
            const bool writable = fd.revents & POLLOUT;
            if (readable || writable) {
                ares_process_fd(channel.channel, readable ? fd.fd : ARES_SOCKET_BAD, writable ? fd.fd : ARES_SOCKET_BAD);
            }
        }
    }
    if (!state.result.ok()) state.result.answers.clear();
    return std::move(state.result);
}

}  // namespace platform::dns
