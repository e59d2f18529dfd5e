// The default-route lookup over a fake "/sbin/route".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "DriverTestSupport.h"
#include "drivers/ResolveService.h"
#include "platform/Dispatch.h"

namespace {

struct RouteCase {
    std::string name;
    std::string output;  // printed by the fake route
    int exitStatus;
    std::string expected;
};

// Only the name is printed for a case, so a failing long-line case does not dump its
// 30000-character output.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class ResolveServiceTest : public testing::TestWithParam<RouteCase> {
protected:
    drivertest::FakeWorld world;
};

TEST_P(ResolveServiceTest, TakesTheOnlyGatewayLineElseKeepsTheDefault) {
    const auto& param = GetParam();
    testsupport::writeFile(world.logDir() + "/route.out", param.output);
    // The fake prints route.out byte for byte, finding it through FAKE_LOG_DIR, and then exits
    // with the case's status.
    world.addTool("route", "cat \"$FAKE_LOG_DIR/route.out\"\nexit " + std::to_string(param.exitStatus) + "\n");
    auto& service = ResolveService::shared();
    // The shared service has to start at its default here. Otherwise the cases that keep the
    // default would pass without proving that nothing was written.
    ASSERT_EQ(service.ensDefaultRoute, "192.168.1.1");
    testing::internal::CaptureStdout();
    // The synchronous lookup: the value and its printed line are both in place once the call
    // returns.
    service.resolveDefaultRoute();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(service.ensDefaultRoute, param.expected);
    // The line is printed in every case, with two spaces after the colon, whether the value was
    // taken, kept or is empty.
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
        RouteCase{"NotUtf8", "gateway: 10.1.1.1\xff\n", 0, "192.168.1.1"},
        RouteCase{"LongGatewayLine", "gateway: " + std::string(30000, '7') + "\n", 0, std::string(30000, '7')},
        RouteCase{"LongLineWithoutLineFeed", "gateway: " + std::string(30000, '7'), 0, "192.168.1.1"},
        RouteCase{"FoundInsideALine", "  xgateway: 10.1.1.1\n", 0, "10.1.1.1"},
        RouteCase{"RestOfTheLineOnlyOnce", "gateway: gateway: 10.1.1.1\n", 0, "gateway: 10.1.1.1"},
        RouteCase{"EmptyRest", "gateway: \n", 0, ""},
        RouteCase{"NoSpaceAfterColon", "gateway:10.1.1.1\n", 0, "192.168.1.1"},
        // Tabs and characters whose UTF-8 bytes resemble a line end belong to the line.
        RouteCase{"OtherCharactersStay", "gateway: \t10.1.1.1 \xc5\x85 \xe2\x80\xa7 \xc2\xa0\n", 0,
                  "\t10.1.1.1 \xc5\x85 \xe2\x80\xa7 \xc2\xa0"}),
    [](const auto& p) { return p.param.name; });

// The start-up's way: the tool is waited for on another thread, and the value is taken and
// printed on a later turn of the main queue, never inside the call.
TEST(ResolveServiceInBackground, TakesAndPrintsTheGatewayOnALaterTurnOfTheMainQueue) {
    drivertest::FakeWorld world;
    world.addTool("route", "echo '    gateway: 10.3.3.3'\n");
    auto& service = ResolveService::shared();
    testing::internal::CaptureStdout();
    // The call starts the tool and returns at once. Only a later turn of the main queue changes
    // the value, so the copy taken just after the call must still be the default.
    service.resolveDefaultRouteInBackground();
    const std::string untilReturned = service.ensDefaultRoute;
    const bool taken = platform::MainQueue::runUntil([&] { return service.ensDefaultRoute == "10.3.3.3"; },
                                                     std::chrono::milliseconds(testsupport::kGenerousWaitMs));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(untilReturned, "192.168.1.1");
    ASSERT_TRUE(taken);
    EXPECT_EQ(printed, "Using Default Route :  10.3.3.3\n");
    EXPECT_THAT(world.calls(), testing::ElementsAre(testing::ElementsAre("route", "-n", "get", "default")));
}

// Every line end but the line feed stops "." too, so such a line never matches: the line after it
// is then the only match. A second line feed makes two matches and keeps the default.
struct LineEndCase {
    std::string name;
    std::string lineEnd;
};
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class ResolveServiceLineEnds : public testing::TestWithParam<LineEndCase> {
protected:
    drivertest::FakeWorld world;
};

TEST_P(ResolveServiceLineEnds, OnlyALineFeedEndsAMatch) {
    const std::string& lineEnd = GetParam().lineEnd;
    const std::string output = "gateway: 10.9.9.9" + lineEnd + "gateway: 10.1.1.1\n";
    testsupport::writeFile(world.logDir() + "/route.out", output);
    world.addTool("route", "cat \"$FAKE_LOG_DIR/route.out\"\n");
    testing::internal::CaptureStdout();
    ResolveService::shared().resolveDefaultRoute();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ResolveService::shared().ensDefaultRoute, lineEnd == "\n" ? "192.168.1.1" : "10.1.1.1");
    EXPECT_EQ(ResolveService::gatewayMatches("gateway: 10.9.9.9" + lineEnd + "\n").size(), lineEnd == "\n" ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveServiceLineEnds,
                         testing::Values(LineEndCase{"LineFeed", "\n"}, LineEndCase{"CarriageReturn", "\r"},
                                         LineEndCase{"VerticalTab", "\v"}, LineEndCase{"FormFeed", "\f"},
                                         LineEndCase{"NextLine", "\xc2\x85"},
                                         LineEndCase{"LineSeparator", "\xe2\x80\xa8"},
                                         LineEndCase{"ParagraphSeparator", "\xe2\x80\xa9"}),
                         [](const auto& p) { return p.param.name; });

// A group given as std::nullopt comes back as empty text, and captureGroups gives one string per
// group the Match holds, three here.
TEST(ResolveServiceCaptureGroups, GivesEveryGroupAndEmptyTextForOnesThatTookNoPart) {
    const std::string text = "x gateway: 10.0.0.1\n";
    const ResolveService::Match match{{{2, 19}}, {{11, 8}}, std::nullopt};
    EXPECT_THAT(ResolveService::captureGroups(match, text), testing::ElementsAre("gateway: 10.0.0.1\n", "10.0.0.1", ""));
    // The first of two real matches, read against the text without the second line, still yields
    // its whole line and the value.
    const auto found = ResolveService::gatewayMatches(text + "gateway: 2\n");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_THAT(ResolveService::captureGroups(found[0], text), testing::ElementsAre("gateway: 10.0.0.1\n", "10.0.0.1"));
}

}  // namespace
