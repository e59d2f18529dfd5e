// The filter between a backend's OpenVPN profile and openvpn running as root: what a client
// needs is kept, written anew; whatever names a file, a command, a library or a folder is left
// out, in every spelling openvpn itself would read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "drivers/OpenVPN.h"

using testing::ElementsAreArray;

namespace {

// One table row: name is the test-name suffix and the failure label, profile is the input, kept is
// the exact text expected back, and dropped lists the reported lines, checked in order and in
// count by ElementsAreArray.
struct FilterCase {
    std::string name;
    std::string profile;
    std::string kept;
    std::vector<std::string> dropped;
};

// Lets gtest print a failing row as its name instead of a byte dump of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Body placed between block tags so the rows can check that a block's lines come through byte for
// byte.
const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";

// Every line here is already in the filter's output form, so the first row expects it back
// unchanged with nothing dropped. It mixes ordinary client directives, auth-user-pass with no
// file, and inline <ca> and <tls-auth> blocks.
const std::string kClientProfile =
    "client\ndev tun\nproto udp\nremote vpn.example.net 1194\nresolv-retry infinite\nnobind\n"
    "persist-key\npersist-tun\nremote-cert-tls server\nverify-x509-name server-1 name\n"
    "cipher AES-256-GCM\ndata-ciphers AES-256-GCM:AES-128-GCM\nauth SHA256\ncomp-lzo no\n"
    "key-direction 1\nverb 3\nauth-user-pass\nredirect-gateway def1\n"
    "route 10.0.0.0 255.0.0.0\ndhcp-option DNS 10.8.0.1\nexplicit-exit-notify 2\n"
    "<ca>\n" + kPem + "</ca>\n<tls-auth>\nabcdef\n</tls-auth>\n";

class ProfileFilter : public testing::TestWithParam<FilterCase> {};

// Checks the whole output string, not a subset, so a kept line written in another form also fails.
// Dropped entries are the input lines with leading blanks trimmed, as the tab-indented writepid in
// the Spellings row shows.
TEST_P(ProfileFilter, KeepsWhatAClientNeedsAndNamesWhatItDrops) {
    const auto& c = GetParam();
    // filter gives the rewritten profile and the dropped lines together; both are compared below.
    const auto filtered = OpenVpnProfile::filter(c.profile);
    EXPECT_EQ(filtered.text, c.kept);
    EXPECT_THAT(filtered.dropped, ElementsAreArray(c.dropped));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileFilter,
    testing::Values(
        // Already in the form the filter writes: it comes out as it went in.
        FilterCase{"AClientProfile", kClientProfile, kClientProfile, {}},
        FilterCase{"FilesWritten",
                   "writepid /etc/x\nstatus /etc/s 1\nlog /etc/l\nlog-append /etc/la\nreplay-persist /etc/r\n"
                   "tls-export-cert /etc\nremote h\n",
                   "remote h\n",
                   {"writepid /etc/x", "status /etc/s 1", "log /etc/l", "log-append /etc/la", "replay-persist /etc/r",
                    "tls-export-cert /etc"}},
        FilterCase{"CodeRun",
                   "script-security 2\nup /tmp/evil\ndown /tmp/evil\nroute-up /tmp/evil\ntls-verify /tmp/evil\n"
                   "ipchange /tmp/evil\nplugin /tmp/evil.so\niproute /tmp/evil\nproviders legacy\nengine dyn\n"
                   "setenv PATH /tmp\nauth-user-pass-verify /tmp/evil via-env\n",
                   "",
                   {"script-security 2", "up /tmp/evil", "down /tmp/evil", "route-up /tmp/evil", "tls-verify /tmp/evil",
                    "ipchange /tmp/evil", "plugin /tmp/evil.so", "iproute /tmp/evil", "providers legacy", "engine dyn",
                    "setenv PATH /tmp", "auth-user-pass-verify /tmp/evil via-env"}},
        FilterCase{"ProcessAndFolders",
                   "daemon\ncd /etc\nchroot /\nconfig /etc/other.conf\nmanagement /run/m unix\nuser nobody\n"
                   "group nogroup\ndev-node /dev/sda\ntmp-dir /etc\nmlock\n",
                   "",
                   {"daemon", "cd /etc", "chroot /", "config /etc/other.conf", "management /run/m unix", "user nobody",
                    "group nogroup", "dev-node /dev/sda", "tmp-dir /etc", "mlock"}},
        FilterCase{"KeyFilesOnlyInline",
                   "ca /etc/shadow\ncert c.crt\nkey /root/.ssh/id_rsa\ntls-auth ta.key 1\npkcs12 p.p12\n",
                   "",
                   {"ca /etc/shadow", "cert c.crt", "key /root/.ssh/id_rsa", "tls-auth ta.key 1", "pkcs12 p.p12"}},
        FilterCase{"TheDriverNamesTheCredentialsFile",
                   "auth-user-pass /etc/shadow\n",
                   "auth-user-pass\n",
                   {}},
        FilterCase{"OnlyTunnelDevices",
                   "dev tun0\ndev tap\ndev null\ndev eth0\ndev ../x\ndev tun extra\n",
                   "dev tun0\ndev tap\ndev null\n",
                   {"dev eth0", "dev ../x", "dev tun extra"}},
        // openvpn's own spellings of a directive: a "--" prefix, quotes, escapes, comments.
        FilterCase{"Spellings",
                   "--script-security 2\n\"up\" /tmp/evil\n'plugin' x.so\n  \t--writepid /tmp/p ; comment\n"
                   "# writepid /tmp/p\n; up /tmp/evil\n\n   \n--remote h\n\"remote\" 'a b' \"c\\\"d\"\nremote e\\ f\n"
                   "verb 3 # three\n",
                   "remote h\nremote \"a b\" \"c\\\"d\"\nremote \"e f\"\nverb 3\n",
                   {"--script-security 2", "\"up\" /tmp/evil", "'plugin' x.so", "--writepid /tmp/p ; comment"}},
        FilterCase{"LinesOpenvpnWouldRefuseOrCut",
                   "remote \"open\nremote a\\b\nremote \"" + std::string(300, 'a') + "\"\nremote h\r\nremote x\x01y\n" +
                       "remote " + std::string(2, ' ') + "\xEF\xBB\xBFh\n",
                   "remote h\nremote \"\xEF\xBB\xBFh\"\n",
                   {"remote \"open", "remote a\\b", "remote \"" + std::string(112, 'a'), "remote x?y"}},
        FilterCase{"ABomBeforeTheFirstLine", "\xEF\xBB\xBF" "client\n", "client\n", {}},
        // A dropped block goes whole: its lines are never read as directives.
        FilterCase{"BlocksOfOtherTags",
                   "<connection>\nremote attacker 1194\n</connection>\n<auth-user-pass>\nmallory\nx\n</auth-user-pass>\n"
                   "<up>\n/bin/sh\n</up>\n<ca> extra\nremote h\n",
                   "remote h\n",
                   {"<connection> block", "<auth-user-pass> block", "<up> block", "<ca> extra"}},
        FilterCase{"BlockSpellings",
                   "--<ca>\n" + kPem + "  </ca>\n\"<cert>\"\nx\n</cert> trailing\n<key>\r\ny\r\n</key>\r\n",
                   "<ca>\n" + kPem + "</ca>\n<cert>\nx\n</cert>\n<key>\ny\n</key>\n",
                   {}},
        // A block line openvpn would read in two parts could end the block early.
        FilterCase{"BlockLinesThatCouldEndItEarly",
                   "<ca>\n" + std::string(255, 'A') + "</ca>\nscript-security 2\n</ca>\n<key>\nk\x01\n</key>\n"
                   "<cert>\n\xC2\xA0</cert>\n</cert>\n<tls-crypt>\nnever ends\n",
                   "",
                   {"<ca> block", "<key> block", "<cert> block", "<tls-crypt> block"}},
        FilterCase{"NothingAtAll", "", "", {}}),
    [](const auto& p) { return p.param.name; });

// The directive plus sixteen arguments makes seventeen words in all. The whole line goes and a
// single drop is reported, so no shortened form of it is kept.
TEST(ProfileFilterWords, TooManyWordsForOpenvpnAreDropped) {
    std::string route = "route";
    for (int i = 0; i < 16; ++i) route += " 1";
    const auto filtered = OpenVpnProfile::filter(route + "\n");
    EXPECT_EQ(filtered.text, "");
    EXPECT_EQ(filtered.dropped.size(), 1u);
}

}  // namespace
