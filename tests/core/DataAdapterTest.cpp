// Catalogue readers over the stored reply, and the readings the pages apply to servers.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/DataAdapter.h"
#include "core/StaticContext.h"

using platform::Json;

namespace {

const char* const kCatalogue = R"({
  "User": {"Status": "OK"},
  "Services": [
    {"name": "OpenVPN", "Recommended": true, "countries": {
        "Germany": [{"ServerName": "Berlin 1", "_gid": "DE", "_order": 2, "Recommended": "yes"},
                    {"ServerName": "Berlin 2", "_gid": "DE", "_order": "3", "Recommended": "YES"},
                    {"ServerName": "Berlin 3", "_gid": "DE", "Recommended": 0}],
        "Japan": [{"ServerName": "Tokyo", "_gid": "JP", "_order": 1, "Recommended": "no"}],
        "Odd": {"ServerName": "not in an array"}}},
    {"name": "Cisco", "countries": {"France": [{"ServerName": "Paris"}]}},
    "not an object",
    {"countries": {"X": []}},
    {"name": "OpenVPN", "countries": {"Shadowed": [{"ServerName": "never seen"}]}},
    {"name": "L2TP"}
  ]
})";

class DataAdapterCatalogue : public ::testing::Test {
protected:
    void SetUp() override { StaticContext::apiResponse = *Json::parse(kCatalogue); }
};

TEST_F(DataAdapterCatalogue, ServiceNamesInOrderWithEmptyTextForNamelessEntries) {
    EXPECT_EQ(DataAdapter::getServiceNames(),
              (std::vector<std::string>{"OpenVPN", "Cisco", "", "", "OpenVPN", "L2TP"}));
}

TEST_F(DataAdapterCatalogue, GetServiceFindsTheFirstOfThatExactName) {
    const Json openvpn = DataAdapter::getService("OpenVPN");
    EXPECT_TRUE(openvpn["Recommended"].boolean());
    EXPECT_FALSE(openvpn["countries"]["Germany"].isNull());
    EXPECT_FALSE(DataAdapter::getService("Cisco").isNull());
    for (const char* missing : {"openvpn", "OPENVPN", "Nope", " OpenVPN"}) {
        EXPECT_TRUE(DataAdapter::getService(missing).isNull()) << missing;
    }
}

TEST_F(DataAdapterCatalogue, CountriesAreTheKeysInReplyOrderEachOnce) {
    EXPECT_EQ(DataAdapter::getCountries("OpenVPN"), (std::vector<std::string>{"Germany", "Japan", "Odd"}));
    EXPECT_EQ(DataAdapter::getCountries("Cisco"), (std::vector<std::string>{"France"}));
    EXPECT_TRUE(DataAdapter::getCountries("L2TP").empty()) << "no countries member";
    EXPECT_TRUE(DataAdapter::getCountries("Unknown").empty());
}

TEST_F(DataAdapterCatalogue, ServersOfAnExactCountryKey) {
    const auto servers = DataAdapter::getServers("OpenVPN", "Germany");
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0]["ServerName"].text(), "Berlin 1");
    EXPECT_EQ(servers[2]["ServerName"].text(), "Berlin 3");
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "germany").empty()) << "letter case counts";
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "Odd").empty()) << "an object is not a list";
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "Shadowed").empty()) << "only the first OpenVPN counts";
    EXPECT_TRUE(DataAdapter::getServers("Nope", "Germany").empty());
}

TEST_F(DataAdapterCatalogue, ServerReadingsSortAndBadgeAsThePagesNeed) {
    auto servers = DataAdapter::getServers("OpenVPN", "Germany");
    const auto japan = DataAdapter::getServers("OpenVPN", "Japan");
    servers.insert(servers.end(), japan.begin(), japan.end());
    std::stable_sort(servers.begin(), servers.end(),
                     [](const Json& a, const Json& b) { return a["_order"].integer() < b["_order"].integer(); });
    std::vector<std::string> names;
    for (const auto& server : servers) names.push_back(server["ServerName"].text());
    // "_order" missing sorts as 0, the text "3" as 3.
    EXPECT_EQ(names, (std::vector<std::string>{"Berlin 3", "Tokyo", "Berlin 1", "Berlin 2"}));
    std::vector<bool> recommended;
    for (const auto& server : servers) recommended.push_back(server["Recommended"].boolean());
    EXPECT_EQ(recommended, (std::vector<bool>{false, false, true, true}));
}

TEST_F(DataAdapterCatalogue, DefaultServiceIsTheFirstEntry) {
    EXPECT_EQ(DataAdapter::getDefaultService()["name"].text(), "OpenVPN");
    StaticContext::apiResponse = *Json::parse(R"({"Services":[{"countries":{}}]})");
    EXPECT_FALSE(DataAdapter::getDefaultService().isNull()) << "whatever its name";
    StaticContext::apiResponse = *Json::parse(R"({"Services":[]})");
    EXPECT_TRUE(DataAdapter::getDefaultService().isNull());
    StaticContext::apiResponse = *Json::parse(R"({"Services":{"name":"not a list"}})");
    EXPECT_TRUE(DataAdapter::getDefaultService().isNull());
    EXPECT_TRUE(DataAdapter::getServiceNames().empty());
}

TEST(DataAdapterNoReply, EveryReaderGivesItsEmptyResult) {
    StaticContext::apiResponse.reset();
    EXPECT_TRUE(DataAdapter::getServiceNames().empty());
    EXPECT_TRUE(DataAdapter::getService("OpenVPN").isNull());
    EXPECT_TRUE(DataAdapter::getCountries("OpenVPN").empty());
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "Germany").empty());
    EXPECT_TRUE(DataAdapter::getDefaultService().isNull());
}

TEST(DataAdapterFollowsTheReply, ResultsChangeWithTheStoredReply) {
    StaticContext::apiResponse = *Json::parse(R"({"Services":[{"name":"A"}]})");
    EXPECT_EQ(DataAdapter::getServiceNames(), std::vector<std::string>{"A"});
    StaticContext::apiResponse = *Json::parse(R"({"Services":[{"name":"B"}]})");
    EXPECT_EQ(DataAdapter::getServiceNames(), std::vector<std::string>{"B"});
}

struct IconCase {
    const char* service;
    std::optional<std::string> image;
};
void PrintTo(const IconCase& row, std::ostream* out) {
    for (const char* c = row.service; *c; ++c) *out << (*c == ' ' ? '_' : *c);
}

class DataAdapterIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(DataAdapterIcon, NamesTheImageByLowerCasedService) {
    EXPECT_EQ(DataAdapter::getServiceIcon(GetParam().service), GetParam().image);
}

INSTANTIATE_TEST_SUITE_P(Table, DataAdapterIcon,
                         ::testing::Values(IconCase{"cisco", std::string("ic_cisco")},
                                           IconCase{"CISCO", std::string("ic_cisco")},
                                           IconCase{"Cisco", std::string("ic_cisco")},
                                           IconCase{"VPN Connect", std::string("ic_vpnconnect")},
                                           IconCase{"OpenVPN", std::string("ic_openvpn")},
                                           IconCase{"ShadowSocks", std::string("shadowsocks")},
                                           IconCase{"L2TP", std::string("ipsec")},
                                           IconCase{"ShadowsocksR", std::nullopt},
                                           IconCase{"vpnconnect", std::nullopt},
                                           IconCase{"", std::nullopt}));

}  // namespace
