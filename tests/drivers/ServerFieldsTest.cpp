// The forms a server field of the catalogue must have before it reaches a tool, and the line a
// refused one prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "drivers/ServerFields.h"

using drivers::ServerFieldKind;
using K = ServerFieldKind;

namespace {

// A value, the field kind it is checked as, and whether hasFieldForm must accept it as that kind.
struct FormCase {
    std::string value;
    ServerFieldKind kind;
    bool accepted;
};

// Names the kind for a case's printout; a value the switch does not list prints as "?".
const char* kindName(ServerFieldKind kind) {
    switch (kind) {
    case K::Address: return "Address";
    case K::AddressOrHttpsUrl: return "AddressOrHttpsUrl";
    case K::Port: return "Port";
    case K::Method: return "Method";
    case K::Name: return "Name";
    }
    return "?";
}

// The value goes through shownValue, so the newline, tab and NUL cases print as escapes and long
// values are cut. The last test in this file shows both.
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << kindName(c.kind) << " " << drivers::shownValue(c.value) << (c.accepted ? " accepted" : " refused");
}

// No state is shared: each case is a single call on its own value.
class ServerFieldForms : public testing::TestWithParam<FormCase> {};

// Each case checks one value against one kind, so the same text can be accepted as one kind and
// refused as another, as the https URL is.
TEST_P(ServerFieldForms, EachValueIsAcceptedOnlyInItsFieldsForm) {
    EXPECT_EQ(drivers::hasFieldForm(GetParam().value, GetParam().kind), GetParam().accepted);
}

// Names take labels of letters, digits and hyphens, 1 to 63 characters long, with no hyphen at
// either end and at most one trailing dot. IPv4 needs four parts up to 255, and IPv6 takes no
// zone. A port, 1 to 65535, needs brackets around IPv6. Empty values, leading hyphens, whitespace
// and NUL are refused. Only AddressOrHttpsUrl takes a URL: https in any case, with no user,
// fragment or space, percent escapes of two hex digits, and a host and port under the same rules.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerFieldForms,
    testing::Values(
        // Host names, punycode and a trailing dot included.
        FormCase{"vpn.example.org", K::Address, true}, FormCase{"localhost", K::Address, true},
        FormCase{"vpn.example.org.", K::Address, true}, FormCase{"xn--bcher-kva.example", K::Address, true},
        FormCase{"a-b.c1.example", K::Address, true}, FormCase{"VPN-1.Example.ORG", K::Address, true},
        FormCase{"b\xc3\xbc" "cher.example", K::Address, false},  // an IDN only as punycode
        FormCase{"vpn.example.org..", K::Address, false}, FormCase{".example.org", K::Address, false},
        FormCase{"a..b", K::Address, false}, FormCase{"-vpn.example.org", K::Address, false},
        FormCase{"vpn-.example.org", K::Address, false}, FormCase{"under_score.example", K::Address, false},
        FormCase{std::string(64, 'a') + ".example", K::Address, false},
        FormCase{std::string(63, 'a') + ".example", K::Address, true},
        // Addresses.
        FormCase{"192.0.2.1", K::Address, true}, FormCase{"2001:db8::1", K::Address, true},
        FormCase{"::1", K::Address, true}, FormCase{"192.0.2.256", K::Address, false},
        FormCase{"192.0.2", K::Address, false}, FormCase{"2001:db8::1%eth0", K::Address, false},
        FormCase{"2001:db8:::1", K::Address, false},
        // With a port.
        FormCase{"vpn.example.org:443", K::Address, true}, FormCase{"192.0.2.1:1", K::Address, true},
        FormCase{"[::1]:443", K::Address, true}, FormCase{"[2001:db8::1]:65535", K::Address, true},
        FormCase{"host:0", K::Address, false}, FormCase{"host:65536", K::Address, false},
        FormCase{"host:", K::Address, false}, FormCase{"host:+443", K::Address, false},
        FormCase{"host:44 3", K::Address, false}, FormCase{"[::1]", K::Address, false},
        FormCase{"[::1]443", K::Address, false}, FormCase{"[vpn.example.org]:443", K::Address, false},
        FormCase{"host:443:1", K::Address, false},
        // What would become an option, a second argument or a second line.
        FormCase{"--config=/x", K::Address, false}, FormCase{"-x", K::Address, false},
        FormCase{"--", K::Address, false}, FormCase{"-", K::Address, false}, FormCase{"", K::Address, false},
        FormCase{"192.0.2.1 --l2tp HomeWiFi", K::Address, false}, FormCase{"vpn host", K::Address, false},
        FormCase{" vpn.example.org", K::Address, false}, FormCase{"vpn.example.org\n", K::Address, false},
        FormCase{"vpn.example.org\nscript=/x", K::Address, false}, FormCase{"vpn\t.example", K::Address, false},
        FormCase{std::string("vpn\0x", 5), K::Address, false},
        // URLs: https only, and only where the tool takes one.
        FormCase{"https://vpn.example.org/group", K::Address, false},
        FormCase{"https://vpn.example.org/group", K::AddressOrHttpsUrl, true},
        FormCase{"https://vpn.example.org", K::AddressOrHttpsUrl, true},
        FormCase{"HTTPS://vpn.example.org:8443/a/b?c=d&e=f%20g", K::AddressOrHttpsUrl, true},
        FormCase{"https://[2001:db8::1]/", K::AddressOrHttpsUrl, true},
        FormCase{"https://[2001:db8::1]:443/x", K::AddressOrHttpsUrl, true},
        FormCase{"https://192.0.2.1:4443", K::AddressOrHttpsUrl, true},
        FormCase{"192.0.2.1:4443", K::AddressOrHttpsUrl, true},
        FormCase{"http://vpn.example.org/", K::AddressOrHttpsUrl, false},
        FormCase{"https://", K::AddressOrHttpsUrl, false}, FormCase{"https:///x", K::AddressOrHttpsUrl, false},
        FormCase{"https://user@vpn.example.org/", K::AddressOrHttpsUrl, false},
        FormCase{"https://vpn.example.org/a b", K::AddressOrHttpsUrl, false},
        FormCase{"https://vpn.example.org/a\n--config=/x", K::AddressOrHttpsUrl, false},
        FormCase{"https://vpn.example.org/#x", K::AddressOrHttpsUrl, false},
        FormCase{"https://vpn.example.org/%zz", K::AddressOrHttpsUrl, false},
        FormCase{"https://vpn.example.org/%4", K::AddressOrHttpsUrl, false},
        FormCase{"https://vpn.example.org:0/", K::AddressOrHttpsUrl, false},
        FormCase{"https://-x/", K::AddressOrHttpsUrl, false},
        FormCase{"--config=/x", K::AddressOrHttpsUrl, false},
        FormCase{"file:///etc/passwd", K::AddressOrHttpsUrl, false}));

// Ports are plain decimal: the cases accept 08388 yet refuse 000001, 0x50 and any sign or space.
// Methods take letters, digits and hyphens in either case, not starting with a hyphen, and 65
// characters are too many. Names take letters, digits, underscores and dots, but may not start
// with an underscore or a hyphen. A value that could read as an option is refused in every kind.
INSTANTIATE_TEST_SUITE_P(
    PortsAndNames, ServerFieldForms,
    testing::Values(FormCase{"1", K::Port, true}, FormCase{"8388", K::Port, true}, FormCase{"65535", K::Port, true},
                    FormCase{"08388", K::Port, true}, FormCase{"0", K::Port, false}, FormCase{"65536", K::Port, false},
                    FormCase{"000001", K::Port, false}, FormCase{"-1", K::Port, false}, FormCase{"+1", K::Port, false},
                    FormCase{"1 2", K::Port, false}, FormCase{"", K::Port, false}, FormCase{"0x50", K::Port, false},
                    FormCase{"aes-256-gcm", K::Method, true}, FormCase{"chacha20-ietf-poly1305", K::Method, true},
                    FormCase{"2022-blake3-aes-128-gcm", K::Method, true}, FormCase{"RC4-MD5", K::Method, true},
                    FormCase{"-m", K::Method, false}, FormCase{"aes 256", K::Method, false},
                    FormCase{"aes_256", K::Method, false}, FormCase{"", K::Method, false},
                    FormCase{std::string(65, 'a'), K::Method, false},
                    FormCase{"tls1.2_ticket_auth", K::Name, true}, FormCase{"auth_sha1_v4", K::Name, true},
                    FormCase{"origin", K::Name, true}, FormCase{"plain", K::Name, true},
                    FormCase{"--dns=1.2.3.4", K::Name, false}, FormCase{"_x", K::Name, false},
                    FormCase{"a b", K::Name, false}, FormCase{"", K::Name, false}));

// Fields are checked in order, and only the first refused one is printed, so the Port "0" of the
// second case goes unmentioned. An accepted set prints nothing at all.
TEST(ServerFieldCheck, TheFirstRefusedFieldIsPrintedOnOneLineWithItsValueShownSafely) {
    struct Case {
        std::string address, port;
        bool accepted;
        std::string printed;
    };
    // The shown value escapes control bytes, non-ASCII bytes and the double quote as \x with two
    // lower-case hex digits. The 202-character value is cut to its first 120 characters, with
    // "..." after the closing quote.
    const Case cases[] = {
        {"vpn.example.org", "443", true, ""},
        {"--config=/x", "0", false,
         "Test: the server's Address \"--config=/x\" is refused (not a host name, an IP address or host:port); "
         "nothing was started\n"},
        {"vpn.example.org", "1 -x", false,
         "Test: the server's Port \"1 -x\" is refused (not a port number from 1 to 65535); nothing was started\n"},
        // Control and non-ASCII bytes never reach the terminal as they are.
        {"a\nb\x1b[2J\xc3\xbc\"", "1", false,
         "Test: the server's Address \"a\\x0ab\\x1b[2J\\xc3\\xbc\\x22\" is refused (not a host name, an IP address or "
         "host:port); nothing was started\n"},
        {std::string(200, 'a') + " x", "1", false,
         "Test: the server's Address \"" + std::string(120, 'a') +
             "\"... is refused (not a host name, an IP address or host:port); nothing was started\n"},
    };
    // Output is captured per case, so each case's printed line is compared on its own.
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        // The first argument is the label that opens the printed line, "Test" here.
        const bool accepted = drivers::acceptServerFields(
            "Test", {{"Address", c.address, K::Address}, {"Port", c.port, K::Port}});
        EXPECT_EQ(accepted, c.accepted) << c.address;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

}  // namespace
