// The end-to-end provider as the program finds it: the panel name's TXT record leads to the
// backend, the demo account signs in, and the OpenVPN servers' profile is the one of the real
// openvpn server in its namespace.
#include <gtest/gtest.h>

#include "PrivateNetwork.h"
#include "Provider.h"
#include "core/DataAdapter.h"
#include "core/HttpClient.h"
#include "core/UserParser.h"
#include "platform/Dispatch.h"
#include "platform/DnsClient.h"
#include "platform/Environment.h"
#include "support/TestEnv.h"

using platform::Json;
using platform::MainQueue;
using namespace std::chrono_literals;

namespace {

TEST(E2eProvider, IsFoundOverDnsSignsInAndServesTheNamespaceServersProfile) {
    const auto network = e2e::enterPrivateNetwork();
    if (!network.skipReason.empty()) GTEST_SKIP() << network.skipReason;
    ASSERT_TRUE(network.entered) << network.error;
    testsupport::IsolatedEnv env;
    e2e::Provider provider({demobackend::Account{}, /*openVpn=*/true, "panel.e2e.test"});
    ASSERT_TRUE(provider.ready()) << provider.error();
    provider.pointProgramHere();

    const auto resolver = platform::env::resolver();
    const auto answer = platform::dns::queryTxt(resolver.address, resolver.port, platform::env::panelDnsName(), 5s);
    ASSERT_TRUE(answer.ok()) << answer.error;
    ASSERT_EQ(answer.answers.size(), 1u);
    ASSERT_FALSE(answer.answers[0].txt.empty());
    const auto baseUrl = HttpClient::base64DecodePaddedText(answer.answers[0].txt[0].second);
    ASSERT_EQ(baseUrl, std::optional<std::string>(provider.backend().loginEndpoint()));
    EXPECT_EQ(platform::env::defaultEndpoint(), *baseUrl);

    HttpClient::baseUrls.replace({*baseUrl});
    std::optional<Json> reply;
    HttpClient::getJson(HttpClient::loginUrl("demo", "demo"),
                        [&](std::optional<Json> json, std::optional<std::string>) { reply = std::move(json); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return reply.has_value(); }, 20s));
    EXPECT_EQ(UserParser::parse((*reply)["User"]), UserState::Valid);

    const auto servers = DataAdapter::getServers("OpenVPN", DataAdapter::getCountries("OpenVPN").front());
    std::optional<std::string> profile;
    bool fetched = false;
    HttpClient::getText(servers.front()["Profile"].text(), [&](std::optional<std::string> text, std::optional<std::string>) {
        profile = std::move(text);
        fetched = true;
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return fetched; }, 20s));
    ASSERT_NE(provider.openVpn(), nullptr);
    EXPECT_EQ(profile, std::optional<std::string>(provider.openVpn()->clientProfile()));
}

}  // namespace
