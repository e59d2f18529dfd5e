// The default-route lookup over a fake "/sbin/route".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "DriverTestSupport.h"
#include "drivers/ResolveService.h"

namespace {

struct RouteCase {
    std::string name;
    std::string output;  // printed by the fake route
    int exitStatus;
    std::string expected;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class ResolveServiceTest : public testing::TestWithParam<RouteCase> {
protected:
    drivertest::FakeWorld world;
};

TEST_P(ResolveServiceTest, TakesTheOnlyGatewayLineElseKeepsTheDefault) {
    const auto& param = GetParam();
    testsupport::writeFile(world.logDir() + "/route.out", param.output);
    world.addTool("route", "cat \"$FAKE_LOG_DIR/route.out\"\nexit " + std::to_string(param.exitStatus) + "\n");
    auto& service = ResolveService::shared();
    ASSERT_EQ(service.ensDefaultRoute, "192.168.1.1");
    testing::internal::CaptureStdout();
    service.resolveDefaultRoute();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(service.ensDefaultRoute, param.expected);
    EXPECT_EQ(printed, "Using Default Route :  " + param.expected + "\n");
    EXPECT_THAT(world.calls(), testing::ElementsAre(testing::ElementsAre("route", "-n", "get", "default")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveServiceTest,
    testing::Values(
        RouteCase{"Failure", "    gateway: 10.1.1.1\n", 1, "192.168.1.1"},
        RouteCase{"OneLine", "   route to: default\n    gateway: 10.1.1.1\n  interface: en0\n", 0, "10.1.1.1"},
        RouteCase{"LastLineWithoutLineFeed", "   route to: default\n    gateway: 10.1.1.1", 0, "192.168.1.1"},
        RouteCase{"TwoMatches", "gateway: 10.1.1.1\ngateway: 10.2.2.2\n", 0, "192.168.1.1"},
        RouteCase{"NoGatewayLine", "   route to: default\n  interface: en0\n", 0, "192.168.1.1"},
        RouteCase{"TakenUnvalidated", "gateway: fe80::1%en0 x\n", 0, "fe80::1%en0 x"},
        RouteCase{"NotUtf8", "gateway: 10.1.1.1\xff\n", 0, "192.168.1.1"}),
    [](const auto& p) { return p.param.name; });

TEST(ResolveServiceCaptureGroups, GivesEveryGroupAndEmptyTextForOnesThatTookNoPart) {
    const std::string text = "gateway: 10.0.0.1\n";
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("gateway: (.*)\n|(absent)")));
    EXPECT_THAT(ResolveService::captureGroups(match, text), testing::ElementsAre(text, "10.0.0.1", ""));
}

}  // namespace
