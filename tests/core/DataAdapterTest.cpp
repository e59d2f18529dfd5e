// Catalogue readers over the stored reply, and the readings the pages apply to servers.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/DataAdapter.h"
#include "core/StaticContext.h"

using platform::Json;

namespace {

// The catalogue mixes shapes on purpose. Recommended appears as a bool, as differently cased texts
// and as 0, and _order as a number, as text or not at all. It also holds a non-object service, a
// nameless one, a second "OpenVPN" behind the first, and a service with no countries.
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
    // SetUp stores the parsed catalogue in the shared StaticContext::apiResponse before each test.
    // The readers take their input only from there, so a test that replaces it, as
    // DefaultServiceIsTheFirstEntry does, cannot leak into the next one.
    void SetUp() override { StaticContext::apiResponse = *Json::parse(kCatalogue); }
};

TEST_F(DataAdapterCatalogue, ServiceNamesInOrderWithEmptyTextForNamelessEntries) {
    // Non-object and nameless entries still take a slot with empty text, so the list has one entry
    // per element of Services, six here, and the duplicated "OpenVPN" appears twice.
    EXPECT_EQ(DataAdapter::getServiceNames(),
              (std::vector<std::string>{"OpenVPN", "Cisco", "", "", "OpenVPN", "L2TP"}));
}

TEST_F(DataAdapterCatalogue, GetServiceFindsTheFirstOfThatExactName) {
    // Lookup stops at the first exact match, so this is the entry with Recommended true and
    // Germany, not the later one that holds only "Shadowed".
    const Json openvpn = DataAdapter::getService("OpenVPN");
    EXPECT_TRUE(openvpn["Recommended"].boolean());
    EXPECT_FALSE(openvpn["countries"]["Germany"].isNull());
    EXPECT_FALSE(DataAdapter::getService("Cisco").isNull());
    // Each variant in case or with a leading space must miss: names are matched byte for byte,
    // with no trimming or case folding.
    for (const char* missing : {"openvpn", "OPENVPN", "Nope", " OpenVPN"}) {
        EXPECT_TRUE(DataAdapter::getService(missing).isNull()) << missing;
    }
}

TEST_F(DataAdapterCatalogue, CountriesAreTheKeysInReplyOrderEachOnce) {
    // Keys come in reply order and include "Odd", whose value is not an array. The second
    // "OpenVPN" adds nothing.
    EXPECT_EQ(DataAdapter::getCountries("OpenVPN"), (std::vector<std::string>{"Germany", "Japan", "Odd"}));
    EXPECT_EQ(DataAdapter::getCountries("Cisco"), (std::vector<std::string>{"France"}));
    EXPECT_TRUE(DataAdapter::getCountries("L2TP").empty()) << "no countries member";
    EXPECT_TRUE(DataAdapter::getCountries("Unknown").empty());
}

TEST_F(DataAdapterCatalogue, ServersOfAnExactCountryKey) {
    const auto servers = DataAdapter::getServers("OpenVPN", "Germany");
    // Berlin 3 has no _order and a numeric Recommended, yet it is still returned, so getServers
    // does not filter servers by their members.
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0]["ServerName"].text(), "Berlin 1");
    EXPECT_EQ(servers[2]["ServerName"].text(), "Berlin 3");
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "germany").empty()) << "letter case counts";
    // "Odd" holds an object, and the list reading of an object is empty.
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "Odd").empty()) << "an object is not a list";
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "Shadowed").empty()) << "only the first OpenVPN counts";
    EXPECT_TRUE(DataAdapter::getServers("Nope", "Germany").empty());
}

TEST_F(DataAdapterCatalogue, ServerReadingsSortAndBadgeAsThePagesNeed) {
    auto servers = DataAdapter::getServers("OpenVPN", "Germany");
    const auto japan = DataAdapter::getServers("OpenVPN", "Japan");
    servers.insert(servers.end(), japan.begin(), japan.end());
    // stable_sort keeps servers with equal keys in gathered order. Berlin 3 has no _order, so
    // integer() gives 0. Tokyo has 1, Berlin 1 has 2, and Berlin 2 has the text "3", read as 3.
    std::stable_sort(servers.begin(), servers.end(),
                     [](const Json& a, const Json& b) { return a["_order"].integer() < b["_order"].integer(); });
    std::vector<std::string> names;
    for (const auto& server : servers) names.push_back(server["ServerName"].text());
    // "_order" missing sorts as 0, the text "3" as 3.
    EXPECT_EQ(names, (std::vector<std::string>{"Berlin 3", "Tokyo", "Berlin 1", "Berlin 2"}));
    std::vector<bool> recommended;
    // boolean() reads "yes" and "YES" as true and "no" and 0 as false. In the sorted order Berlin
    // 3, Tokyo, Berlin 1, Berlin 2, that gives false, false, true, true.
    for (const auto& server : servers) recommended.push_back(server["Recommended"].boolean());
    EXPECT_EQ(recommended, (std::vector<bool>{false, false, true, true}));
}

TEST_F(DataAdapterCatalogue, DefaultServiceIsTheFirstEntry) {
    EXPECT_EQ(DataAdapter::getDefaultService()["name"].text(), "OpenVPN");
    // The first element counts even without a name. An empty Services list gives null, and so does
    // a Services that is an object rather than a list.
    StaticContext::apiResponse = *Json::parse(R"({"Services":[{"countries":{}}]})");
    EXPECT_FALSE(DataAdapter::getDefaultService().isNull()) << "whatever its name";
    StaticContext::apiResponse = *Json::parse(R"({"Services":[]})");
    EXPECT_TRUE(DataAdapter::getDefaultService().isNull());
    StaticContext::apiResponse = *Json::parse(R"({"Services":{"name":"not a list"}})");
    EXPECT_TRUE(DataAdapter::getDefaultService().isNull());
    // With Services an object, getServiceNames gives an empty list instead of reading the object's
    // members.
    EXPECT_TRUE(DataAdapter::getServiceNames().empty());
}

TEST(DataAdapterNoReply, EveryReaderGivesItsEmptyResult) {
    // reset() leaves apiResponse empty, and every reader must then give its empty vector or a null
    // Json.
    StaticContext::apiResponse.reset();
    EXPECT_TRUE(DataAdapter::getServiceNames().empty());
    EXPECT_TRUE(DataAdapter::getService("OpenVPN").isNull());
    EXPECT_TRUE(DataAdapter::getCountries("OpenVPN").empty());
    EXPECT_TRUE(DataAdapter::getServers("OpenVPN", "Germany").empty());
    EXPECT_TRUE(DataAdapter::getAllServers("OpenVPN").empty());
    EXPECT_TRUE(DataAdapter::getDefaultService().isNull());
}

TEST(DataAdapterFollowsTheReply, ResultsChangeWithTheStoredReply) {
    // Each call reads StaticContext afresh, so the second reply's names replace the first with
    // nothing carried over.
    StaticContext::apiResponse = *Json::parse(R"({"Services":[{"name":"A"}]})");
    EXPECT_EQ(DataAdapter::getServiceNames(), std::vector<std::string>{"A"});
    StaticContext::apiResponse = *Json::parse(R"({"Services":[{"name":"B"}]})");
    EXPECT_EQ(DataAdapter::getServiceNames(), std::vector<std::string>{"B"});
}

// Whatever the shape of "countries", the servers of a key are the list reading of the first
// member of that name, as the map reading shows it, and every key is listed once.
struct CountriesShape {
    // name labels the instance through PrintTo and the generated test-name suffix.
    const char* name;
    std::string countries;           // the JSON text of the first "S" service's "countries"
    std::vector<std::string> keys;   // getCountries, in this order
};

// Builds {"Country 0":[{"ServerName":"server 0"}],"Country 1":[...],...}. The comma goes before
// every member but the first, so count 0 gives "{}".
std::string manyCountries(int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        text += (i ? ",\"" : "\"") + std::string("Country ") + std::to_string(i) +
                "\":[{\"ServerName\":\"server " + std::to_string(i) + "\"}]";
    }
    return text + "}";
}
// The keys manyCountries writes, in the same order, as the expected getCountries result.
std::vector<std::string> manyCountryKeys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back("Country " + std::to_string(i));
    return keys;
}

// Printing only the name keeps a 300-member JSON text out of every failure message.
void PrintTo(const CountriesShape& shape, std::ostream* out) { *out << shape.name; }

class DataAdapterCountries : public ::testing::TestWithParam<CountriesShape> {};

TEST_P(DataAdapterCountries, ServersAreTheFirstMemberOfThatExactKey) {
    const auto& shape = GetParam();
    // A second service named S follows, holding a member "A". Any key or server read from it would
    // show that lookups went past the first S.
    const auto reply = Json::parse(R"({"Services":[{"name":"S","countries":)" + shape.countries +
                                   R"(},{"name":"S","countries":{"A":[{"ServerName":"second S"}]}}]})");
    // Every row's text must parse; a failure here means a broken row, not a reader fault.
    ASSERT_TRUE(reply.has_value()) << shape.countries;
    StaticContext::apiResponse = *reply;

    const auto countries = DataAdapter::getCountries("S");
    EXPECT_EQ(countries, shape.keys);
    // The expected servers come from map(), which keeps repeated keys as separate pairs. find_if
    // takes the first pair, so in repeatedKey "A" means a1, not a2.
    const platform::JsonMap members = DataAdapter::getService("S")["countries"].map();
    auto probes = countries;
    // The probes are keys absent from the shapes: near misses by case, trailing space or prefix, a
    // non-ASCII key, and the second S's server name. Each is expected to be empty unless the shape
    // holds it.
    for (const std::string probe : {"", "a", "A ", "Country", "Country 1 ", "Ä", "second S"}) probes.push_back(probe);
    // The length-3 constructor keeps the embedded NUL; a C string would stop after "A" and probe
    // the wrong key.
    probes.push_back(std::string("A\0B", 3));
    for (const auto& key : probes) {
        std::vector<Json> expected;
        const auto member = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
        // For values that are not lists, the expected result is whatever list() gives. The object,
        // text, number and null rows therefore check that getServers agrees with list() for each
        // type.
        if (member != members.end()) expected = member->second.list();
        EXPECT_EQ(DataAdapter::getServers("S", key), expected) << "key \"" << key << "\"";
    }
    std::vector<Json> everyCountry;
    for (const auto& key : countries) {
        const auto servers = DataAdapter::getServers("S", key);
        everyCountry.insert(everyCountry.end(), servers.begin(), servers.end());
    }
    // getAllServers must equal the per-country lists joined in getCountries order. A repeated key
    // counts once, so a2 stays out.
    EXPECT_EQ(DataAdapter::getAllServers("S"), everyCountry);
}

// anArray, aText and null put a non-object in countries and expect no keys at all. manyCountries
// checks that 300 keys keep their text order.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DataAdapterCountries,
    ::testing::Values(
        CountriesShape{"repeatedKey",
                       R"({"A":[{"ServerName":"a1"}],"B":[{"ServerName":"b"}],"A":[{"ServerName":"a2"}]})",
                       {"A", "B"}},
        CountriesShape{"valuesOfEveryType",
                       R"({"list":[{"ServerName":"x"},{"ServerName":"y"}],"object":{"ServerName":"z"},"text":"A",)"
                       R"("number":1,"null":null,"empty":[]})",
                       {"list", "object", "text", "number", "null", "empty"}},
        CountriesShape{"blankCaseAndControlKeys",
                       R"({"":[{"ServerName":"blank"}],"A\u0000B":[{"ServerName":"nul"}],"a":[{"ServerName":"lower"}],)"
                       R"("\u00c4":[{"ServerName":"umlaut"}],"A":[{"ServerName":"upper"}]})",
                       {"", std::string("A\0B", 3), "a", "Ä", "A"}},
        CountriesShape{"anArray", R"([{"A":[{"ServerName":"in an array"}]}])", {}},
        CountriesShape{"aText", R"("A")", {}},
        CountriesShape{"null", "null", {}},
        CountriesShape{"manyCountries", manyCountries(300), manyCountryKeys(300)}),
    [](const auto& p) { return std::string(p.param.name); });

// image is nullopt where getServiceIcon is expected to give no name.
struct IconCase {
    const char* service;
    std::optional<std::string> image;
};
void PrintTo(const IconCase& row, std::ostream* out) {
    // Writes the service with each space as '_', so "VPN Connect" shows as VPN_Connect and an
    // empty service prints nothing.
    for (const char* c = row.service; *c; ++c) *out << (*c == ' ' ? '_' : *c);
}

class DataAdapterIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(DataAdapterIcon, NamesTheImageByLowerCasedService) {
    // Case does not count: cisco, CISCO and Cisco all give ic_cisco. The lowered name must still
    // match in full, spaces included, so "VPN Connect" gives ic_vpnconnect while "vpnconnect" and
    // "ShadowsocksR" give nothing.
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
