// Account states from "User" -> "Status".
#include <gtest/gtest.h>

#include "core/UserParser.h"

namespace {

struct StatusCase {
    const char* name;
    const char* user;  // the "User" object
    UserState state;
};
void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

class UserParserStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UserParserStatus, MapsToItsState) {
    EXPECT_EQ(UserParser::parse(*platform::Json::parse(GetParam().user)), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UserParserStatus,
    ::testing::Values(StatusCase{"ok", R"({"Status":"ok"})", UserState::Valid},
                      StatusCase{"OK", R"({"Status":"OK"})", UserState::Valid},
                      StatusCase{"oK", R"({"Status":"oK"})", UserState::Valid},
                      StatusCase{"firstuse", R"({"Status":"FirstUse"})", UserState::Valid},
                      StatusCase{"invalid", R"({"Status":"invalid"})", UserState::Invalid},
                      StatusCase{"wrong", R"({"Status":"WRONG"})", UserState::Invalid},
                      StatusCase{"expired", R"({"Status":"expired"})", UserState::Expired},
                      StatusCase{"EXPIRED", R"({"Status":"EXPIRED"})", UserState::Expired},
                      StatusCase{"locked", R"({"Status":"Locked"})", UserState::Locked},
                      StatusCase{"disabled", R"({"Status":"disabled"})", UserState::Disabled},
                      // Lower-cased by Unicode rules, not byte by byte: the Kelvin sign is a "k".
                      StatusCase{"okWithKelvinSign", "{\"Status\":\"O\u212A\"}", UserState::Valid},
                      StatusCase{"lockedWithKelvinSign", "{\"Status\":\"LOC\u212AED\"}", UserState::Locked},
                      StatusCase{"unknownText", R"({"Status":"suspended"})", UserState::Invalid},
                      StatusCase{"paddedOk", R"({"Status":" ok"})", UserState::Invalid},
                      StatusCase{"emptyText", R"({"Status":""})", UserState::Invalid},
                      StatusCase{"missing", R"({})", UserState::Invalid},
                      StatusCase{"number1", R"({"Status":1})", UserState::Invalid},
                      StatusCase{"notAnObject", R"("ok")", UserState::Invalid}));

TEST(UserParserNull, NullUserIsInvalid) { EXPECT_EQ(UserParser::parse(platform::Json()), UserState::Invalid); }

}  // namespace
