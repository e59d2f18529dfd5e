// The demo provider as the program meets it: its replies go through the program's own backend
// client and catalogue readers, and the demo program itself is found over DNS and stops its
// servers when told to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <set>

#include "DemoBackend.h"
#include "DemoProgram.h"
#include "LoopbackPorts.h"
#include "core/DataAdapter.h"
#include "core/HttpClient.h"
#include "core/StaticContext.h"
#include "core/UserParser.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/DnsClient.h"
#include "support/TestEnv.h"

using platform::Json;
using platform::MainQueue;
using testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

struct SignIn {
    std::optional<Json> reply;
    std::optional<std::string> error;
};

// The login request exactly as the program sends it, answered on the main queue.
SignIn signIn(const std::string& endpoint, const std::string& username, const std::string& password) {
    HttpClient::baseUrls.replace({endpoint});
    auto outcome = std::make_shared<std::optional<SignIn>>();
    HttpClient::getJson(HttpClient::loginUrl(username, password),
                        [outcome](std::optional<Json> json, std::optional<std::string> error) {
                            *outcome = SignIn{std::move(json), std::move(error)};
                        });
    EXPECT_TRUE(MainQueue::runUntil([&] { return outcome->has_value(); }, 20s));
    return outcome->value_or(SignIn{});
}

std::optional<std::string> fetchText(const std::string& url) {
    auto outcome = std::make_shared<std::optional<std::optional<std::string>>>();
    HttpClient::getText(url, [outcome](std::optional<std::string> text, std::optional<std::string>) {
        *outcome = std::move(text);
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return outcome->has_value(); }, 20s));
    return outcome->value_or(std::nullopt);
}

const demobackend::ShadowsocksPeer kPeer{"127.0.0.1", 8388, "peer secret", "chacha20-ietf-poly1305"};

class DemoBackendReplies : public ::testing::Test {
protected:
    testsupport::IsolatedEnv env;
    demobackend::DemoBackend backend{demobackend::Account{}, kPeer, "client\nremote 127.0.0.1 9\n"};
};

TEST_F(DemoBackendReplies, TheDemoAccountSignsInToACatalogueOfAllFiveServices) {
    const auto outcome = signIn(backend.loginEndpoint(), "demo", "demo");
    ASSERT_FALSE(outcome.error.has_value()) << *outcome.error;
    ASSERT_TRUE(outcome.reply.has_value());
    EXPECT_EQ(UserParser::parse((*outcome.reply)["User"]), UserState::Valid);

    // Every name picks one of the five drivers and its icon.
    EXPECT_THAT(DataAdapter::getServiceNames(), ElementsAre("Shadowsocks", "OpenVPN", "Cisco", "VPN Connect", "L2TP"));
    std::set<std::string> regions;
    for (const auto& service : DataAdapter::getServiceNames()) {
        EXPECT_TRUE(DataAdapter::getServiceIcon(service).has_value()) << service;
        const auto countries = DataAdapter::getCountries(service);
        EXPECT_FALSE(countries.empty()) << service;
        for (const auto& country : countries) {
            const auto servers = DataAdapter::getServers(service, country);
            EXPECT_FALSE(servers.empty()) << service << " / " << country;
            for (const auto& server : servers) {
                EXPECT_FALSE(server["ServerName"].text().empty());
                EXPECT_EQ(server["_gid"].text().size(), 2u);
                regions.insert(server["_gid"].text());
                // Nothing of the demo leaves this machine.
                EXPECT_THAT(server["Address"].text(), testing::HasSubstr("127.0.0.1"));
            }
        }
    }
    EXPECT_GE(regions.size(), 5u);

    for (const auto& country : DataAdapter::getCountries("Shadowsocks")) {
        for (const auto& server : DataAdapter::getServers("Shadowsocks", country)) {
            EXPECT_EQ(server["Port"].text(), "8388");
            EXPECT_EQ(server["Password"].text(), kPeer.password);
            EXPECT_EQ(server["Encryption"].text(), kPeer.method);
        }
    }
    const auto openvpn = DataAdapter::getServers("OpenVPN", DataAdapter::getCountries("OpenVPN").front());
    EXPECT_EQ(fetchText(openvpn.front()["Profile"].text()), std::optional<std::string>("client\nremote 127.0.0.1 9\n"));

    // No update is offered: the advertised build is never newer than the running one.
    const auto settings = (*outcome.reply)["Settings"];
    EXPECT_LE(settings["MacVersion"].integer(), std::stoll(platform::bundle::infoValue("CFBundleVersion")));
}

TEST_F(DemoBackendReplies, AnyOtherAccountIsRefusedAsInvalid) {
    const std::vector<std::pair<std::string, std::string>> accounts{
        {"demo", "wrong"}, {"", ""}, {"Demo", "demo"}, {"demo", "DEMO"}, {"demo&password=demo", "x"}};
    for (const auto& [username, password] : accounts) {
        const auto outcome = signIn(backend.loginEndpoint(), username, password);
        ASSERT_TRUE(outcome.reply.has_value()) << username;
        EXPECT_EQ(UserParser::parse((*outcome.reply)["User"]), UserState::Invalid) << username << " / " << password;
        EXPECT_TRUE(DataAdapter::getServiceNames().empty()) << username;
    }
}

// The program: ready once it wrote the overrides, found over DNS, gone with its servers on SIGTERM.
TEST(DemoBackendProgram, PublishesItselfOverDnsAndStopsItsServersOnSigterm) {
    demotest::DemoProgram program({"--panel-name", "panel.demo.test"});
    ASSERT_TRUE(program.launched());
    ASSERT_TRUE(program.waitUntilReady()) << "the demo backend ended with " << program.exitStatus();

    auto overrides = program.overrides();
    ASSERT_EQ(overrides["ZEPHYRMONT_PANEL_DNS_NAME"], "panel.demo.test");
    const int dnsPort = program.dnsPort();
    const auto answer = platform::dns::queryTxt("127.0.0.1", dnsPort, "panel.demo.test", 5s);
    ASSERT_TRUE(answer.ok()) << answer.error;
    ASSERT_EQ(answer.answers.size(), 1u);
    ASSERT_EQ(answer.answers[0].txt.size(), 1u);
    EXPECT_EQ(answer.answers[0].txt[0].first, "mchost");
    EXPECT_EQ(HttpClient::base64DecodePaddedText(answer.answers[0].txt[0].second),
              std::optional<std::string>(overrides["ZEPHYRMONT_DEFAULT_ENDPOINT"]));

    const int backendPort = program.backendPort();
    ASSERT_TRUE(demobackend::acceptsTcp(backendPort));
    const int shadowsocksPort = program.shadowsocksPort();
    ASSERT_NE(shadowsocksPort, 0) << program.printed();
    ASSERT_TRUE(demobackend::acceptsTcp(shadowsocksPort));

    program.process().terminate();
    ASSERT_TRUE(program.waitForEnd());
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_FALSE(demobackend::acceptsTcp(backendPort));
    EXPECT_FALSE(demobackend::acceptsTcp(shadowsocksPort));
    EXPECT_FALSE(platform::dns::queryTxt("127.0.0.1", dnsPort, "panel.demo.test", 500ms).ok());
}

}  // namespace
