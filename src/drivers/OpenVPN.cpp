#include "drivers/OpenVPN.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/SharedPreferences.h"
#include "drivers/ProcessHelper.h"
#include "platform/Files.h"

namespace {

// The files hold a password, so they stay private to the user whatever an earlier run left.
// Empty on success, else the reason.
std::string writePrivateFile(const std::string& path, const std::string& bytes) {
    const int error = platform::writeWholeFile(path, bytes, 0600, true);
    return error == 0 ? std::string() : path + ": " + std::strerror(error);
}

// ---- the profile filter ----

// Kept with their arguments: none of them names a file, a command, a library or a folder.
constexpr std::string_view kKept[] = {
    "client", "pull", "tls-client", "nobind", "float", "persist-key", "persist-tun", "remote", "remote-random",
    "proto", "port", "rport", "resolv-retry", "connect-retry", "connect-retry-max", "connect-timeout",
    "server-poll-timeout", "explicit-exit-notify", "dev-type", "topology", "cipher", "data-ciphers",
    "data-ciphers-fallback", "ncp-ciphers", "auth", "tls-cipher", "tls-ciphersuites", "tls-groups",
    "tls-version-min", "tls-version-max", "tls-cert-profile", "key-direction", "reneg-sec", "reneg-bytes",
    "reneg-pkts", "hand-window", "tran-window", "tls-timeout", "comp-lzo", "compress", "allow-compression",
    "remote-cert-tls", "verify-x509-name", "ns-cert-type", "remote-cert-ku", "remote-cert-eku", "auth-nocache",
    "auth-retry", "verb", "mute", "mute-replay-warnings", "keepalive", "ping", "ping-restart", "ping-exit",
    "ping-timer-rem", "mssfix", "tun-mtu", "tun-mtu-extra", "link-mtu", "fragment", "mtu-disc", "sndbuf",
    "rcvbuf", "redirect-gateway", "redirect-private", "route", "route-ipv6", "route-gateway", "route-metric",
    "route-nopull", "block-ipv6", "dhcp-option", "pull-filter"};

// Key material: only as an inline block, never as a path that root would read.
constexpr std::string_view kInlineOnly[] = {"ca", "cert", "key", "extra-certs", "pkcs12",
                                            "tls-auth", "tls-crypt", "tls-crypt-v2", "secret", "crl-verify"};

// openvpn reads a line of at most 256 bytes and a block line of at most 255, and reads the rest
// as a new line: a longer line written here would smuggle a directive in.
constexpr std::size_t kLineLimit = 250;
// openvpn keeps at most 16 words of a line.
constexpr std::size_t kWordLimit = 16;

bool among(std::string_view word, const auto& list) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A control character other than white space (a NUL ends openvpn's line early).
bool hasControl(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && !isSpace(c)) || u == 0x7f;
    });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The words of a line as openvpn splits them: white space between words, "double" quotes with
// \\ and \" inside, 'single' quotes taken as they are, a backslash before \, " or a space
// outside single quotes, # or ; starting a comment where a word would start. Nothing when
// openvpn would refuse the line.
std::optional<std::vector<std::string>> words(std::string_view line) {
    enum class State { Initial, Unquoted, Quoted, SingleQuoted };
    std::vector<std::string> result;
    std::string word;
    State state = State::Initial;
    bool backslash = false;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const char in = i < line.size() ? line[i] : '\0';
        const bool space = in == '\0' || isSpace(in);
        char out = 0;
        bool done = false;
        if (!backslash && in == '\\' && state != State::SingleQuoted) {
            backslash = true;
            continue;
        }
        if (state == State::Initial) {
            if (!space) {
                if (in == ';' || in == '#') break;
                if (!backslash && in == '"') {
                    state = State::Quoted;
                } else if (!backslash && in == '\'') {
                    state = State::SingleQuoted;
                } else {
                    out = in;
                    state = State::Unquoted;
                }
            }
        } else if (state == State::Unquoted) {
            if (!backslash && space) done = true;
            else out = in;
        } else if (state == State::Quoted) {
            if (!backslash && in == '"') done = true;
            else out = in;
        } else if (in == '\'') {
            done = true;
        } else {
            out = in;
        }
        if (done) {
            result.push_back(std::move(word));
            word.clear();
            state = State::Initial;
        }
        if (backslash && out != 0 && !(out == '\\' || out == '"' || isSpace(out))) return std::nullopt;
        backslash = false;
        if (out != 0) word += out;
    }
    if (state != State::Initial) return std::nullopt;
    return result;
}

// A word that openvpn reads back as the same word.
std::string quoted(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("._:/@%+=,-", c) != nullptr;
    });
    if (plain) return word;
    std::string out = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool isDeviceName(const std::string& name) {
    if (name == "null") return true;
    if (name.rfind("tun", 0) != 0 && name.rfind("tap", 0) != 0) return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The kept form of one directive line, or nothing when it is left out.
std::optional<std::string> keptLine(std::vector<std::string> line) {
    if (line.size() > kWordLimit) return std::nullopt;
    const std::string& name = line.front();
    if (name == "auth-user-pass") return name;  // the driver's own argument names the file
    const bool kept = among(name, kKept) || (name == "dev" && line.size() == 2 && isDeviceName(line[1]));
    if (!kept) return std::nullopt;
    std::string out;
    for (const auto& word : line) out += (out.empty() ? "" : " ") + quoted(word);
    if (out.size() > kLineLimit) return std::nullopt;
    return out;
}

// Block lines are copied as they are, so they must read back the same: printable ASCII only
// (openvpn's test for the end tag skips white space first), and short.
bool isCleanBlockLine(std::string_view line) {
    return line.size() <= kLineLimit && std::all_of(line.begin(), line.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return c == '\t' || (u >= 0x20 && u < 0x7f);
           });
}

std::string shownForm(std::string_view text) {
    std::string shown;
    for (char c : trimmed(text).substr(0, 120)) {
        const auto u = static_cast<unsigned char>(c);
        shown += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return shown;
}

}  // namespace

OpenVpnProfile OpenVpnProfile::filter(std::string_view profile) {
    OpenVpnProfile result;
    if (profile.substr(0, 3) == "\xEF\xBB\xBF") profile.remove_prefix(3);  // openvpn skips a BOM too
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < profile.size();) {
        const std::size_t end = std::min(profile.find('\n', start), profile.size());
        lines.push_back(profile.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        auto parsed = hasControl(line) ? std::nullopt : words(line);
        if (parsed && parsed->empty()) continue;  // blank or comment
        if (!parsed) {
            result.dropped.push_back(shownForm(line));
            continue;
        }
        std::string& name = parsed->front();
        if (name.size() >= 3 && name.rfind("--", 0) == 0) name.erase(0, 2);
        if (parsed->size() == 1 && name.size() >= 2 && name.front() == '<' && name.back() == '>') {
            // An inline block: its lines up to the end tag, which openvpn finds after white space.
            const std::string tag = name.substr(1, name.size() - 2);
            const std::string endTag = "</" + tag + ">";
            std::string block = "<" + tag + ">\n";
            bool clean = among(tag, kInlineOnly);
            bool ended = false;
            for (++i; i < lines.size(); ++i) {
                std::string_view content = lines[i];
                if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
                std::string_view start = content;
                while (!start.empty() && isSpace(start.front())) start.remove_prefix(1);
                if (start.substr(0, endTag.size()) == endTag) {
                    ended = true;
                    break;
                }
                clean = clean && isCleanBlockLine(content);
                block.append(content).append("\n");
            }
            if (clean && ended) {
                result.text += block + endTag + "\n";
            } else {
                result.dropped.push_back("<" + shownForm(tag) + "> block");
            }
            continue;
        }
        if (auto kept = keptLine(std::move(*parsed))) {
            result.text += *kept + "\n";
        } else {
            result.dropped.push_back(shownForm(line));
        }
    }
    return result;
}

OpenVPN& OpenVPN::shared() {
    // Never destroyed: process threads may still report while the application exits.
    static OpenVPN* const instance = new OpenVPN();
    return *instance;
}

OpenVPN::OpenVPN()
    : TunnelProcessDriver({{"Initialization Sequence Completed", VPNStatus::CONNECTED},
                           {"Peer Connection Initiated", VPNStatus::CONNECTING},
                           {"Auth username is empty", VPNStatus::ERROR},
                           {"Exiting due to fatal error", VPNStatus::ERROR}}) {
    const auto tool = ProcessHelper::Assets::install(ProcessHelper::Assets::Index::OpenVPN).first;
    // Read after the profile, so no profile can raise the script level back.
    command = {tool, "--config", ProcessHelper::temporaryPath("openvpn.conf"), "--script-security", "1",
               "--auth-user-pass", credsPath_};
}

bool OpenVPN::connect(const std::string& profile) {
    const std::string credsPath = ProcessHelper::temporaryPath("creds");
    const std::string configPath = ProcessHelper::temporaryPath("openvpn.conf");
    const auto& preferences = SharedPreferences::shared();
    const std::string creds = preferences.getText("USERNAME") + "\n" + preferences.getText("PASSWORD");
    const OpenVpnProfile filtered = OpenVpnProfile::filter(profile);
    for (const auto& dropped : filtered.dropped) drivers::printLine("OpenVPN profile: dropped \"" + dropped + "\"");
    // The earlier client's end must not remove the files written here for the next one.
    std::lock_guard lock(startLock);
    std::string error = writePrivateFile(credsPath, creds);
    if (error.empty()) error = writePrivateFile(configPath, filtered.text);
    if (!error.empty()) {
        ::unlink(credsPath.c_str());  // written, but no client will read it
        drivers::printLine(error);
        return false;
    }
    return start();
}

bool OpenVPN::start() { return startProcess(command.front(), std::nullopt); }

bool OpenVPN::disconnect() { return stopProcess(); }

// The path the client was given, kept here: a client may end while the program exits, when the
// temporary folder's own records are already gone.
void OpenVPN::afterExit() { ::unlink(credsPath_.c_str()); }
