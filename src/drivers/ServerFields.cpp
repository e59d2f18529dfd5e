/*
 * Checks server values from the catalogue against the form their field kind promises. The main
 * checks are hosts, IP addresses, ports, https URLs, cipher names and protocol names. The address
 * checks are layered: isLabel under isHostName, both under isAuthority, and inet_pton for the
 * literal addresses. acceptServerFields walks the fields in order and stops at the first refused
 * one. It prints that value escaped by shownValue, together with the expected form from formOf.
 */
#include "drivers/ServerFields.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "drivers/DriverSupport.h"

namespace drivers {

namespace {

constexpr std::size_t kNameLimit = 64;
constexpr std::size_t kShownLimit = 120;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAsciiLetter(c) || isDigit(c); }
bool allDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isDigit); }

bool isIPv4(std::string_view text) {
    // INET_ADDRSTRLEN counts the terminating NUL, so any text that could not fit the buffer is
    // refused before it is copied.
    if (text.empty() || text.size() >= INET_ADDRSTRLEN) return false;
    const std::string copy(text);
    in_addr address{};
    return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool isIPv6(std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return false;
    const std::string copy(text);
    in6_addr address{};
    return ::inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

bool isLabel(std::string_view label) {
    // Each label is 1 to 63 characters, with '-' only inside: "a-b" passes, "-ab" and "ab-" fail.
    return !label.empty() && label.size() <= 63 && isAlnum(label.front()) && isAlnum(label.back()) &&
           std::all_of(label.begin(), label.end(), [](char c) { return isAlnum(c) || c == '-'; });
}

bool isHostName(std::string_view text) {
    // Only one trailing dot is dropped. "example.com." passes, while "example.com.." leaves an
    // empty last label, which fails.
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty() || text.size() > 253) return false;
    std::string_view last;
    while (true) {
        const auto dot = text.find('.');
        last = text.substr(0, dot);
        if (!isLabel(last)) return false;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    // All-digit names are addresses, and only a well-formed IPv4 address is taken as one.
    return !allDigits(last);
}

// Host name or IPv4 address, with an optional ":port"; or a bracketed IPv6 address with an
// optional ":port" (a port is required when brackets are not allowed without one).
bool isAuthority(std::string_view text, bool bareBrackets) {
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // close is at least 1 here because text starts with '['. "[::1]:443" takes "::1" as the
        // address.
        if (close == std::string_view::npos || !isIPv6(text.substr(1, close - 1))) return false;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return bareBrackets;
        return rest.front() == ':' && isPortNumber(rest.substr(1));
    }
    // The first colon splits host from port. An unbracketed "::1" leaves an empty host and is
    // refused, and "host:80:90" fails because "80:90" is not all digits.
    const auto colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (!isHostName(host) && !isIPv4(host)) return false;
    return colon == std::string_view::npos || isPortNumber(text.substr(colon + 1));
}

// Path and query characters of a URL; a '%' only before two hexadecimal digits.
bool isUrlTail(std::string_view text) {
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/?";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAlnum(c) || kAllowed.find(c) != std::string_view::npos) continue;
        // A '%' needs two more characters: "%2F" at the very end passes, while "%2" fails.
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

bool isName(std::string_view text, std::string_view extra) {
    // The first character must be a letter or digit, so no value can start with '-' and read as an
    // option. At most 64 characters are allowed.
    return !text.empty() && text.size() <= kNameLimit && isAlnum(text.front()) &&
           std::all_of(text.begin(), text.end(),
                       [extra](char c) { return isAlnum(c) || extra.find(c) != std::string_view::npos; });
}

const char* formOf(ServerFieldKind kind) {
    switch (kind) {
    case ServerFieldKind::Address: return "a host name, an IP address or host:port";
    case ServerFieldKind::AddressOrHttpsUrl: return "a host name, an IP address, host:port or an https URL";
    case ServerFieldKind::Port: return "a port number from 1 to 65535";
    case ServerFieldKind::Method: return "a cipher name of letters, digits and '-'";
    case ServerFieldKind::Name: return "a name of letters, digits, '-', '_' and '.'";
    }
    // Reached only for a value outside the listed kinds.
    return "";
}

}  // namespace

bool isServerAddress(std::string_view text) {
    // A bare IPv6 address needs no brackets, but one with a port must be "[addr]:port".
    if (isIPv6(text)) return true;
    return isAuthority(text, false);
}

bool isHttpsServerUrl(std::string_view text) {
    constexpr std::string_view kScheme = "https://";
    // At least one character must follow the scheme.
    if (text.size() <= kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
    }
    text.remove_prefix(kScheme.size());
    // The authority runs up to the first '/' or '?'. A user part such as "user@host" lands in it
    // and fails the host check.
    const auto end = text.find_first_of("/?");
    return isAuthority(text.substr(0, end), true) && (end == std::string_view::npos || isUrlTail(text.substr(end)));
}

bool isPortNumber(std::string_view text) {
    // At most five digits, so the sum cannot overflow. "0" and "65536" are refused, while "00080"
    // passes as 80.
    if (!allDigits(text) || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    return value >= 1 && value <= 65535;
}

bool hasFieldForm(std::string_view text, ServerFieldKind kind) {
    switch (kind) {
    case ServerFieldKind::Address: return isServerAddress(text);
    case ServerFieldKind::AddressOrHttpsUrl: return isServerAddress(text) || isHttpsServerUrl(text);
    case ServerFieldKind::Port: return isPortNumber(text);
    case ServerFieldKind::Method: return isName(text, "-");
    case ServerFieldKind::Name: return isName(text, "-_.");
    }
    return false;
}

std::string shownValue(std::string_view value) {
    std::string shown = "\"";
    for (std::size_t i = 0; i < value.size() && i < kShownLimit; ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        // Bytes below space, DEL and above, '"' and '\\' are shown escaped. A line feed becomes
        // "\x0a".
        if (byte < 0x20 || byte >= 0x7f || byte == '"' || byte == '\\') {
            char escaped[5];
            // Five bytes hold "\x", two hex digits and the NUL.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    // Only the first 120 bytes are shown, and the dots after the closing quote mark the cut.
    shown += value.size() > kShownLimit ? "\"..." : "\"";
    return shown;
}

bool acceptServerFields(std::string_view service, std::initializer_list<ServerField> fields) {
    for (const auto& field : fields) {
        // Checking stops at the first refused field, so fields after it are not looked at.
        if (hasFieldForm(field.value, field.kind)) continue;
        printLine(std::string(service) + ": the server's " + std::string(field.name) + " " + shownValue(field.value) +
                  " is refused (not " + formOf(field.kind) + "); nothing was started");
        return false;
    }
    return true;
}

}  // namespace drivers
