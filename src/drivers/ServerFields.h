#pragma once
// The server fields of the backend's catalogue, checked before any of them reaches a tool.
// Whoever answers the backend's plain HTTP writes these values and the tools run as root, so a
// value must have the form its field promises (an address, a port, a cipher name) and none can
// read as an option: a refused field starts nothing.
#include <initializer_list>
#include <string>
#include <string_view>

namespace drivers {

enum class ServerFieldKind {
    Address,            // host name, IPv4 or IPv6 address, host:port or [IPv6]:port
    AddressOrHttpsUrl,  // an Address, or an https URL of such a host
    Port,               // 1 to 65535, decimal digits only
    Method,             // a cipher name: letters, digits and '-'
    Name,               // a protocol or obfs name: letters, digits, '-', '_' and '.'
};

// A host name (ASCII labels of letters, digits and inner '-', punycode included, one trailing dot
// allowed), a dotted-quad IPv4 or an IPv6 address, optionally with ":port" (an IPv6 address then
// in brackets).
bool isServerAddress(std::string_view text);
// "https://", a host as above with an optional port, then optionally a path and query of URL
// characters. No user part, no fragment, nothing outside printable ASCII.
bool isHttpsServerUrl(std::string_view text);
bool isPortNumber(std::string_view text);
bool hasFieldForm(std::string_view text, ServerFieldKind kind);

struct ServerField {
    std::string_view name;  // the catalogue's key
    std::string_view value;
    ServerFieldKind kind;
};

// True when every value has its field's form. Otherwise prints one line naming the service, the
// first refused field and its value, and returns false.
bool acceptServerFields(std::string_view service, std::initializer_list<ServerField> fields);

// The value as a printed line may show it: quoted, control and non-ASCII bytes as \xNN, cut short.
std::string shownValue(std::string_view value);

}  // namespace drivers
