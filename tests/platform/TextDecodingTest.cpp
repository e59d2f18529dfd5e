// Bodies decoded by their declared character set, ISO Latin-1 when none is declared.
#include <gtest/gtest.h>

#include "platform/TextDecoding.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string charset;
    std::optional<std::string> text;  // UTF-8
};
void PrintTo(const DecodeCase& row, std::ostream* out) { *out << row.name; }

class DecodeText : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeText, GivesUtf8OrNothing) { EXPECT_EQ(platform::decodeText(GetParam().bytes, GetParam().charset), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeText,
    ::testing::Values(
        DecodeCase{"noneDeclaredIsLatin1", "caf\xe9 \xff", "", std::string("caf\xc3\xa9 \xc3\xbf")},
        DecodeCase{"latin1Alias", "\xe9", "latin1", std::string("\xc3\xa9")},
        DecodeCase{"utf8", "caf\xc3\xa9", "utf-8", std::string("caf\xc3\xa9")},
        DecodeCase{"utf8UpperCase", "\xe2\x82\xac", "UTF-8", std::string("\xe2\x82\xac")},
        DecodeCase{"utf8Invalid", "caf\xe9", "utf-8", std::nullopt},
        DecodeCase{"utf8Truncated", "\xe2\x82", "utf-8", std::nullopt},
        DecodeCase{"windows1251", "\xcf\xf0\xe8\xe2\xe5\xf2", "windows-1251",
                   std::string("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82")},
        DecodeCase{"koi8r", "\xf0\xd2\xc9\xd7\xc5\xd4", "koi8-r",
                   std::string("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82")},
        DecodeCase{"shiftJis", "\x93\xfa\x96\x7b", "Shift_JIS", std::string("\xe6\x97\xa5\xe6\x9c\xac")},
        DecodeCase{"utf16le", std::string("h\0i\0", 4), "utf-16le", std::string("hi")},
        DecodeCase{"unknownCharset", "abc", "x-no-such-charset", std::nullopt},
        DecodeCase{"emptyBody", "", "", std::string()}));

TEST(Utf8Validation, AcceptsWellFormedAndRejectsTheRest) {
    EXPECT_TRUE(platform::isValidUtf8(""));
    EXPECT_TRUE(platform::isValidUtf8("plain {\"json\": 1}"));
    EXPECT_TRUE(platform::isValidUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    EXPECT_TRUE(platform::isValidUtf8("a long ascii run first \xc3\xa9 then more ascii text\xe2\x82\xac"));
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\x80",
                            "sixteen ascii ch\xff", "a long ascii run then a cut sequence \xe2\x82"}) {
        EXPECT_FALSE(platform::isValidUtf8(bad)) << bad;
    }
}

}  // namespace

namespace {

struct LowerCase {
    const char* name;
    std::string text;
    std::string lowered;
};
void PrintTo(const LowerCase& row, std::ostream* out) { *out << row.name; }

class Lowercased : public ::testing::TestWithParam<LowerCase> {};

TEST_P(Lowercased, FollowsUnicodeRules) {
    EXPECT_EQ(platform::lowercased(GetParam().text), GetParam().lowered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lowercased,
    ::testing::Values(LowerCase{"ascii", "VPN Connect", "vpn connect"},
                      LowerCase{"empty", "", ""},
                      LowerCase{"kelvinSign", "O\xe2\x84\xaa", "ok"},
                      LowerCase{"latinLetters", "\xc3\x87ISCO \xc3\x84", "\xc3\xa7isco \xc3\xa4"},
                      LowerCase{"dottedCapitalI", "\xc4\xb0", "i\xcc\x87"},
                      LowerCase{"capitalIStaysDotted", "FIRSTUSE", "firstuse"},
                      LowerCase{"notUtf8OnlyAsciiLowered", "AB\xff\xc3", "ab\xff\xc3"}));

}  // namespace
