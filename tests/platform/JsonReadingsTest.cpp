// Readings of JSON values: every reading answers for every kind of value, lookups chain
// through null, values compare by content and keep the order of the text.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "platform/Json.h"
#include "support/JsonValues.h"

using platform::Json;

namespace {

// Parses the text and records a failed parse together with the text. On failure it returns a
// default `Json` so that the rest of the test still runs and fails on its own expectations instead
// of crashing.
Json parsed(const std::string& text) {
    auto value = Json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : Json();
}

// One row per JSON value: the readings it must give.
struct ReadingCase {
    // The JSON text that the row parses.
    const char* json;
    // The expected `text()`. It is empty for `null`, arrays and objects. A number reads in its
    // short form, so `3.0` gives "3".
    const char* text;
    // Whether `optionalText()` has a value. In this table that holds only for JSON strings, never
    // for numbers or `true`/`false`.
    bool hasOptionalText;
    // The expected `integer()`. Strings are read as numbers too: "  42 " gives 42, "-3.9"
    // truncates toward zero to -3, "1e3" gives 1000, and "12abc" gives 0. 18446744073709551615 is
    // past the range and reads as 9223372036854775807.
    long long integer;
    // The expected `boolean()`. Strings give true for "1", "yes", "YES", "True", "t" and "Y", but
    // "yes " with a trailing blank gives false. Numbers give true when they are nonzero.
    bool boolean;
};

// Short, readable test names in the listing.
void PrintTo(const ReadingCase& row, std::ostream* out) {
    // The cast to `unsigned char` keeps `std::isalnum` defined for bytes above 127, since a
    // negative `char` passed to it is undefined.
    for (const char* c = row.json; *c; ++c) *out << (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
}

class JsonReadings : public ::testing::TestWithParam<ReadingCase> {};

// Every row is checked against all four readings, whatever kind of value the row holds.
TEST_P(JsonReadings, GiveTheTableValues) {
    const auto& row = GetParam();
    const Json value = parsed(row.json);
    EXPECT_EQ(value.text(), row.text);
    EXPECT_EQ(value.optionalText().has_value(), row.hasOptionalText);
    // `optionalText()` is dereferenced only when the row says it holds a value, so rows without
    // text never touch an empty optional.
    if (row.hasOptionalText) {
        EXPECT_EQ(*value.optionalText(), row.text);
    }
    EXPECT_EQ(value.integer(), row.integer);
    EXPECT_EQ(value.boolean(), row.boolean);
}

// Worked examples: "2.75" gives `integer` 2 and `boolean` true, while "0.0" gives text "0" and
// `boolean` false. `true` reads as integer 1 but has no `optionalText`.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, JsonReadings,
    ::testing::Values(
        ReadingCase{R"("hello")", "hello", true, 0, false},
        ReadingCase{R"("")", "", true, 0, false},
        ReadingCase{R"("3")", "3", true, 3, false},
        ReadingCase{R"("  42 ")", "  42 ", true, 42, false},
        ReadingCase{R"("3.9")", "3.9", true, 3, false},
        ReadingCase{R"("-3.9")", "-3.9", true, -3, false},
        ReadingCase{R"("1e3")", "1e3", true, 1000, false},
        ReadingCase{R"("12abc")", "12abc", true, 0, false},
        ReadingCase{R"("abc")", "abc", true, 0, false},
        ReadingCase{R"("1")", "1", true, 1, true},
        ReadingCase{R"("YES")", "YES", true, 0, true},
        ReadingCase{R"("yes")", "yes", true, 0, true},
        ReadingCase{R"("True")", "True", true, 0, true},
        ReadingCase{R"("t")", "t", true, 0, true},
        ReadingCase{R"("Y")", "Y", true, 0, true},
        ReadingCase{R"("no")", "no", true, 0, false},
        ReadingCase{R"("yes ")", "yes ", true, 0, false},
        ReadingCase{R"("0")", "0", true, 0, false},
        ReadingCase{"7", "7", false, 7, true},
        ReadingCase{"0", "0", false, 0, false},
        ReadingCase{"-12", "-12", false, -12, true},
        ReadingCase{"2.75", "2.75", false, 2, true},
        ReadingCase{"-2.75", "-2.75", false, -2, true},
        ReadingCase{"3.0", "3", false, 3, true},
        ReadingCase{"0.0", "0", false, 0, false},
        ReadingCase{"18446744073709551615", "18446744073709551615", false, 9223372036854775807LL, true},
        ReadingCase{"true", "true", false, 1, true},
        ReadingCase{"false", "false", false, 0, false},
        ReadingCase{"null", "", false, 0, false},
        ReadingCase{"[1,2]", "", false, 0, false},
        ReadingCase{R"({"a":1})", "", false, 0, false}));

// Chained lookups never fail: every step from a null, a missing member or a non-object gives null
// again.
TEST(JsonLookup, MissingMembersAndNonObjectsReadAsNullAndChain) {
    const Json root = parsed(R"({"User":{"Status":"OK"},"list":[1],"n":5})");
    EXPECT_EQ(root["User"]["Status"].text(), "OK");
    EXPECT_TRUE(root["Nope"].isNull());
    EXPECT_TRUE(root["Nope"]["deeper"]["still"].isNull());
    // Arrays are not indexed by the key "0"; `operator[]` looks up object members only.
    EXPECT_TRUE(root["list"]["0"].isNull());
    EXPECT_TRUE(root["n"]["x"].isNull());
    EXPECT_EQ(root["Nope"]["deeper"].text(), "");
    // A default-constructed `Json` behaves as null under lookup too.
    EXPECT_TRUE(Json()["a"].isNull());
}

// `list()` yields the elements of an array in the order of the text, with nulls and objects kept
// as elements. Every other kind, and a missing member, gives an empty list.
TEST(JsonLists, ArraysGiveElementsInOrderAndEverythingElseNone) {
    const Json root = parsed(R"({"a":[3,"x",null,{"k":1}],"o":{"k":1},"s":"text","n":2})");
    const auto elements = root["a"].list();
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].integer(), 3);
    EXPECT_EQ(elements[1].text(), "x");
    EXPECT_TRUE(elements[2].isNull());
    EXPECT_EQ(elements[3]["k"].integer(), 1);
    for (const char* key : {"o", "s", "n", "missing"}) EXPECT_TRUE(root[key].list().empty()) << key;
}

// `map()` gives members in text order, not sorted: "zz" comes before "aa".
TEST(JsonMaps, ObjectsGiveMembersInTheOrderOfTheText) {
    const Json root = parsed(R"({"countries":{"zz":[1],"aa":[2],"mm":{}}, "arr":[1], "s":"x"})");
    const auto members = root["countries"].map();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].first, "zz");
    EXPECT_EQ(members[1].first, "aa");
    EXPECT_EQ(members[2].first, "mm");
    EXPECT_EQ(members[1].second.list().front().integer(), 2);
    for (const char* key : {"arr", "s", "missing"}) EXPECT_TRUE(root[key].map().empty()) << key;
}

// A repeated name keeps the place of its first appearance and the value of its last, in small
// objects and in large ones alike.
TEST(JsonMaps, ARepeatedNameKeepsItsFirstPlaceAndItsLastValue) {
    // "A" stays first and "B" second, but each carries its later value: `{"late":true}` and `[2]`.
    const auto small = parsed(R"({"A":1,"B":{"x":[1]},"A":{"late":true},"B":[2]})").map();
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].first, "A");
    EXPECT_TRUE(small[0].second["late"].boolean());
    EXPECT_EQ(small[1].first, "B");
    EXPECT_EQ(small[1].second.list().front().integer(), 2);

    // Builds members k0 to k999, then repeats k5, k999 and k0. The size stays 1000 and each name
    // keeps the index it got first.
    std::string text = "{";
    for (int i = 0; i < 1000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += R"("k5":"late","k999":"last","k0":[0]})";
    const auto large = parsed(text).map();
    ASSERT_EQ(large.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(large[static_cast<std::size_t>(i)].first, "k" + std::to_string(i));
    EXPECT_EQ(large[5].second.text(), "late");
    EXPECT_EQ(large[999].second.text(), "last");
    EXPECT_EQ(large[0].second.list().size(), 1u);
    // k6 is not repeated, so it keeps its original value 6.
    EXPECT_EQ(large[6].second.integer(), 6);
}

// Whatever the text, the same tree, member for member and in the same order, as the library's
// own ordered reader builds from it.
std::string manyMembers(int count, int repeatEvery) {
    // Writing `repeatEvery &&` first avoids a modulo by zero when repeats are off. When repeats
    // are on, every i divisible by repeatEvery is named i/2, which can repeat an earlier name. For
    // example, with 3, i=3 takes the name "1", which was first given at i=1.
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        const int name = repeatEvery && i % repeatEvery == 0 ? i / 2 : i;
        // Writes a comma before every member except the first.
        text += (i ? ",\"" : "\"") + std::to_string(name) + "\":[{\"n\":" + std::to_string(i) + "}]";
    }
    return text + "}";
}

class JsonBuild : public ::testing::TestWithParam<std::string> {};

TEST_P(JsonBuild, GivesTheTreeOfTheLibrarysOrderedReader) {
    // With exceptions off, the library reader reports a failure as a discarded value instead of
    // throwing. The assert below relies on that.
    const auto library = Json::Raw::parse(GetParam(), nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(library.is_discarded());
    const auto ours = Json::parse(GetParam());
    ASSERT_TRUE(ours.has_value());
    // `dump()` writes members in their stored order, so this compares member order and the outcome
    // of repeated names, not just content.
    EXPECT_EQ(ours->raw().dump(), library.dump());
}

// The texts cover repeated names at several depths, numbers at the edges of their ranges, escapes,
// colons and commas inside strings, scalar roots, empty containers, and large generated objects
// with and without repeats.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonBuild,
    ::testing::Values(R"({"A":1,"B":2,"A":3})", R"({"A":{"x":1},"B":[2],"A":[5],"B":{"y":[1,{"A":1,"A":2}]}})",
                      R"([{"a":1,"a":{"b":[]}},{"a":[],"b":{},"a":null}])",
                      R"({"n":[-1,0,18446744073709551615,-9223372036854775808,1.5e300,-0.0,0.1],"t":true,)"
                      R"("f":false,"z":null,"s":"\u00e4\n\"\\\ud83d\ude00","":"","e":{},"a":[]})",
                      R"({"a:b":"c:d,e","f":{"g:":[1,{"h":2}]},"a:b":"\":"})", "42", R"("text")", "null", "[]", "{}", manyMembers(100, 0), manyMembers(1000, 7),
                      manyMembers(5000, 3)));

// `plainMap()` exists only for objects. It counts every member (here 5), but `text()` answers only
// for members whose value is a string. `contains()` tells a member holding null from a missing
// one.
TEST(JsonPlainMaps, OnlyObjectsAndOnlyStringMembersAsText) {
    const Json root = parsed(
        R"({"Settings":{"MacVersion":"12","MacForceUpdate":true,"MacUrl":null,"Num":3,"Obj":{}},"s":"x","a":[]})");
    const auto settings = root["Settings"].plainMap();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->size(), 5u);
    EXPECT_EQ(settings->text("MacVersion"), std::optional<std::string>("12"));
    EXPECT_FALSE(settings->text("MacForceUpdate").has_value());
    EXPECT_FALSE(settings->text("MacUrl").has_value());
    EXPECT_TRUE(settings->contains("MacUrl"));
    EXPECT_FALSE(settings->text("Num").has_value());
    EXPECT_FALSE(settings->text("Obj").has_value());
    EXPECT_FALSE(settings->text("Missing").has_value());
    EXPECT_FALSE(settings->contains("Missing"));
    for (const char* key : {"s", "a", "missing"}) EXPECT_FALSE(root[key].plainMap().has_value()) << key;
}

TEST(JsonEquality, ComparesByContentAndNullEqualsOnlyNull) {
    EXPECT_EQ(parsed(R"({"a":[1,2],"b":"x"})")["a"], parsed("[1,2]"));
    EXPECT_FALSE(parsed("[1,2]") == parsed("[2,1]"));
    EXPECT_EQ(Json(), parsed("null"));
    EXPECT_EQ(parsed("{}")["missing"], Json());
    // A null value equals only null: not 0, not "", not `false`.
    EXPECT_FALSE(Json() == parsed("0"));
    EXPECT_FALSE(Json() == parsed(R"("")"));
    EXPECT_FALSE(Json() == parsed("false"));
}

// Objects are equal when they hold the same members with equal values, whatever the order of
// the text; arrays keep their order.
TEST(JsonEquality, ObjectsCompareByMembersNotByTheirOrder) {
    // One pair of texts and whether they must compare equal.
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& row : {
             Case{R"({"a":1,"b":"x"})", R"({"b":"x","a":1})", true},
             Case{R"({"s":[{"k":1,"v":[1,2]},{}],"t":{"x":null,"y":true}})",
                  R"({"t":{"y":true,"x":null},"s":[{"v":[1,2],"k":1},{}]})", true},
             Case{R"({"n":1})", R"({"n":1.0})", true},
             Case{R"({"a":1,"b":2})", R"({"b":2,"a":3})", false},
             Case{R"({"a":1,"b":2})", R"({"b":2,"c":1})", false},
             Case{R"({"a":1,"b":2})", R"({"b":2})", false},
             Case{R"({"a":null})", R"({})", false},
             Case{R"([{"a":1,"b":2}])", R"([{"b":2,"a":1}])", true},
             Case{R"([{"a":1},{"b":2}])", R"([{"b":2},{"a":1}])", false},
         }) {
        // Checks both orders so that `==` is shown to be symmetric.
        EXPECT_EQ(parsed(row.a) == parsed(row.b), row.equal) << row.a << " vs " << row.b;
        EXPECT_EQ(parsed(row.b) == parsed(row.a), row.equal) << row.b << " vs " << row.a;
    }
}

// Values copied out of a document stay readable after the document is gone.
TEST(JsonLifetime, ValuesReadOutOutliveTheDocumentTheyCameFrom) {
    Json server;
    std::vector<Json> list;
    {
        const Json root = parsed(R"({"Services":[{"name":"OpenVPN","countries":{"de":[{"ServerName":"Berlin"}]}}]})");
        server = root["Services"].list()[0]["countries"]["de"].list()[0];
        list = root["Services"].list();
    }
    EXPECT_EQ(server["ServerName"].text(), "Berlin");
    EXPECT_EQ(list.at(0)["name"].text(), "OpenVPN");
    const Json copy = server;
    // Resetting the source leaves the copy intact: a copy does not follow later changes to the
    // value it came from.
    server = Json();
    EXPECT_EQ(copy["ServerName"].text(), "Berlin");
}

TEST(JsonParse, RejectsWhatIsNotJson) {
    // The texts are refused for different reasons: incomplete input, a missing value after a
    // repeated name, a number past the range (`1e999`), trailing text, and two roots.
    for (const char* text : {"", "{", "{\"a\":}", "nope", "[1,]", "{\"a\":1,\"a\":}", "{\"a\" 1}", "[1]x", "{}{}",
                             "[1e999]", "{\"a\":[1,{\"b\":2]}"}) EXPECT_FALSE(Json::parse(text).has_value()) << text;
    // Separators without members make room for nothing.
    for (const char c : {':', ','}) {
        // A million separators, first inside braces and then after a member name; both must be
        // refused.
        EXPECT_FALSE(Json::parse("{" + std::string(1'000'000, c) + "}").has_value()) << c;
        EXPECT_FALSE(Json::parse(R"({"a":)" + std::string(1'000'000, c)).has_value()) << c;
    }
    // An accepted scalar shows that the refusals above are not just a parser that refuses
    // everything.
    EXPECT_TRUE(Json::parse("42").has_value());
}

// Nesting: the reader takes arrays and objects up to Json::maxDepth levels and refuses deeper
// text before building anything, since a deep ordered object is copied recursively as it grows.
std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// Builds nested objects, each opening one more level. For example, `objects(2)` is
// `{"k":{"k":0}}`, two levels deep.
std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
    return text + "0" + std::string(depth, '}');
}
// A member deep inside an object followed by another member: the shape that overflowed.
std::string deepMember(std::size_t depth) { return R"({"a":)" + arrays(depth - 1) + R"(,"b":0})"; }

struct NestingCase {
    const char* name;
    std::string text;
    // Whether `Json::parse` must accept the text.
    bool accepted;
};
void PrintTo(const NestingCase& row, std::ostream* out) { *out << row.name; }

class JsonNesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(JsonNesting, AcceptsUpToTheLimitAndRefusesDeeperText) {
    EXPECT_EQ(Json::parse(GetParam().text).has_value(), GetParam().accepted);
}

// Brackets inside a string do not add depth, and an escaped quote keeps the string open. In the
// last row, the escaped backslash closes its string, so the arrays after it do count: `maxDepth`
// levels inside the outer array make `maxDepth + 1`, which is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonNesting,
    ::testing::Values(
        NestingCase{"arraysAtTheLimit", arrays(Json::maxDepth), true},
        NestingCase{"arraysBeyond", arrays(Json::maxDepth + 1), false},
        NestingCase{"objectsAtTheLimit", objects(Json::maxDepth), true},
        NestingCase{"objectsBeyond", objects(Json::maxDepth + 1), false},
        NestingCase{"memberAtTheLimit", deepMember(Json::maxDepth), true},
        NestingCase{"memberBeyond", deepMember(Json::maxDepth + 1), false},
        NestingCase{"memberFiftyThousandDeep", deepMember(50000), false},
        NestingCase{"unclosedFiftyThousandDeep", std::string(50000, '['), false},
        NestingCase{"bracketsInTextDoNotCount", "[\"" + std::string(5000, '[') + "\"]", true},
        NestingCase{"escapedQuoteKeepsTheTextOpen", R"(["\"[[[[", {"\\":"{{{"}])", true},
        NestingCase{"deepAfterAnEscapedBackslash", R"(["\\",)" + arrays(Json::maxDepth) + "]", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Values: a text holds at most Json::maxValues of them, the text itself, every element and every
// member's value counting one; past that it is refused before anything is built, with its own
// reason. A row is a root array or object of copies of a unit, made up to the count with zeros.
struct ValueCountCase {
    const char* name;
    bool inObject;  // the root is an object, one member per unit
    // The JSON text of one unit, repeated as elements or as member values.
    const char* unit;
    // How many values one unit counts. For example, `[0,{"a":[true,"x"],"b":{}},[[]]]` counts the
    // outer array, 0, the object, the inner array, `true`, "x", `{}`, `[[]]` and `[]`: 9.
    std::size_t unitValues;
};
void PrintTo(const ValueCountCase& row, std::ostream* out) { *out << row.name; }

// The root counts one, so units are added while they fit in what is left, and zeros fill the rest
// one value each. For example, with the 9-value unit and 20 values: 19 left, then 10, then 1, then
// 0, giving unit, unit, 0. The requested count must be at least 1, since `values - 1` would wrap
// around at 0.
std::string textOfValues(const ValueCountCase& row, std::size_t values) {
    std::string text(1, row.inObject ? '{' : '[');
    std::size_t left = values - 1;
    for (std::size_t i = 0; left > 0; ++i) {
        const bool whole = left >= row.unitValues;
        if (i) text += ',';
        // In an object, each unit gets its index as a member name, so names never repeat.
        if (row.inObject) text += "\"" + std::to_string(i) + "\":";
        text += whole ? row.unit : "0";
        left -= whole ? row.unitValues : 1;
    }
    return text + (row.inObject ? '}' : ']');
}

class JsonValueCount : public ::testing::TestWithParam<ValueCountCase> {};

TEST_P(JsonValueCount, ATextAtTheCapIsReadWholeAndOneValueMoreIsTooMany) {
    const std::string atTheCap = textOfValues(GetParam(), Json::maxValues);
    // The message below names the reason that parse reported, if the text at the cap is refused.
    Json::ParseFailure failure = Json::ParseFailure::NotJson;
    const auto whole = Json::parse(atTheCap, &failure);
    ASSERT_TRUE(whole.has_value()) << "refused as " << (failure == Json::ParseFailure::NotJson ? "no JSON" : "too many");
    EXPECT_EQ(testsupport::valuesIn(*whole), Json::maxValues);

    // One value past the cap must be refused, and the reason must be `TooManyValues`, not
    // `NotJson`.
    EXPECT_FALSE(Json::parse(textOfValues(GetParam(), Json::maxValues + 1), &failure).has_value());
    EXPECT_EQ(failure, Json::ParseFailure::TooManyValues);
}

// Each unit's count is the sum of its values. The last two rows place blanks, commas, brackets and
// braces where they must not count as values.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonValueCount,
    ::testing::Values(ValueCountCase{"scalars", false, "0", 1},
                      ValueCountCase{"emptyArrays", false, "[]", 1},
                      ValueCountCase{"emptyObjects", false, "{}", 1},
                      ValueCountCase{"members", true, "null", 1},
                      ValueCountCase{"nested", false, R"([0,{"a":[true,"x"],"b":{}},[[]]])", 9},
                      ValueCountCase{"nestedMembers", true, R"({"s":[{"n":1}],"t":[]})", 5},
                      ValueCountCase{"blanksAreNoValues", false, " [ \n] , { \t\r } , [ 1 , { \"k\" : 2 } ] ", 6},
                      ValueCountCase{"separatorsInStrings", false, R"(["a,b", "[],{}", "\",[", {"x,y:[":"}"}])", 6}),
    [](const auto& row) { return std::string(row.param.name); });

// "0,0,...,0": count zeros.
std::string zeros(std::size_t count) {
    // Starts with 2·count−1 commas and puts a '0' at every even index, so 3 gives "0,0,0". The
    // count must be at least 1.
    std::string text(2 * count - 1, ',');
    for (std::size_t i = 0; i < text.size(); i += 2) text[i] = '0';
    return text;
}

std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Text that is no JSON is too many when it is past the cap as far as it goes, else no JSON.
TEST(JsonValueCount, TheReasonTellsTooManyValuesFromNoJson) {
    using F = Json::ParseFailure;
    struct Case {
        const char* name;
        std::string text;
        F failure;
    };
    const std::size_t cap = Json::maxValues;
    // The array itself counts one. So "[" plus `zeros(cap - 1)` holds exactly the cap and its
    // trailing garbage makes it `NotJson`, while `zeros(cap)` is one past the cap and gives
    // `TooManyValues`.
    for (const Case& row : {
             Case{"trailingComma", "[1,]", F::NotJson},
             Case{"tooDeep", std::string(Json::maxDepth + 1, '[') + std::string(Json::maxDepth + 1, ']'), F::NotJson},
             Case{"atTheCapThenGarbage", "[" + zeros(cap - 1) + "]x", F::NotJson},
             Case{"pastTheCapThenGarbage", "[" + zeros(cap) + "]x", F::TooManyValues},
             Case{"unclosedAtTheCap", "[" + zeros(cap - 1), F::NotJson},
             Case{"unclosedPastTheCap", "[" + zeros(cap), F::TooManyValues},
             // Objects without commas between them: every brace opens one more.
             Case{"bracesPastTheCap", "[" + repeated("{}", cap + 1) + "]", F::TooManyValues},
         }) {
        // `failure` starts as the opposite of the expected reason, so the check below passes only
        // if `parse` wrote the reason itself.
        F failure = row.failure == F::NotJson ? F::TooManyValues : F::NotJson;
        EXPECT_FALSE(Json::parse(row.text, &failure).has_value()) << row.name;
        EXPECT_EQ(failure, row.failure) << row.name;
    }
}

TEST(JsonNesting, DeepValuesAreDestroyedWithoutRecursion) {
    // Values built in code are not bounded; the library frees them with a heap stack of its own.
    Json::Raw array = Json::Raw::array();
    Json::Raw object = Json::Raw::object();
    // Each pass wraps the previous value one level deeper by moving it, building a million levels
    // of arrays and of objects.
    for (int i = 0; i < 1'000'000; ++i) {
        Json::Raw outerArray = Json::Raw::array();
        outerArray.push_back(std::move(array));
        array = std::move(outerArray);
        Json::Raw outerObject = Json::Raw::object();
        outerObject.emplace("k", std::move(object));
        object = std::move(outerObject);
    }
    { const Json wrapped(std::move(array)); }
    // Assigning null destroys the million-level object in place.
    object = nullptr;
    EXPECT_TRUE(object.is_null());
}

}  // namespace
