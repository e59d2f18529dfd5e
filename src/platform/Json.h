#pragma once
// A JSON value over nlohmann::ordered_json, so objects keep the order of the text they came from.
//
// Values are immutable and share the tree they were read from: a lookup or a copy costs a
// reference count, not a copy of the subtree, so readers can walk a large reply freely.
// Every reading below answers something for every value; none throws.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Json;
class JsonPlainMap;

// Members of an object as (name, value) pairs, in the order of the text.
using JsonMap = std::vector<std::pair<std::string, Json>>;

class Json {
public:
    using Raw = nlohmann::ordered_json;

    // The deepest nesting of arrays and objects a text may have. Far beyond any real reply, and
    // low enough that the library's recursive copies of a deep value fit on any thread's stack.
    static constexpr std::size_t maxDepth = 512;
    // The most values a text may hold: the text itself, each element and each member's value. A
    // built value takes many times the bytes of its text, so this bounds what a reply becomes, not
    // only what it weighs. A catalogue of 100,000 servers holds about 1.3 million.
    static constexpr std::size_t maxValues = 2'000'000;

    // Why parse gave nothing.
    enum class ParseFailure {
        NotJson,        // not JSON, or nested deeper than maxDepth
        TooManyValues,  // more than maxValues; nothing was built
    };

    Json();  // null
    explicit Json(Raw raw);

    // Parses text; nothing when it is not JSON, nests deeper than maxDepth or holds more than
    // maxValues values, and then the reason in failure when given. Every reader of outside text
    // goes through here. Time linear in the text, however many members an object has; a name
    // repeated in an object keeps the place of its first appearance and the value of its last.
    static std::optional<Json> parse(std::string_view text, ParseFailure* failure = nullptr);

    // Whether the arrays and objects of text nest at most maxDepth levels; brackets inside
    // strings do not count. Decided on the text alone, before anything is built.
    static bool nestingWithinLimit(std::string_view text);

    bool isNull() const { return node_->is_null(); }
    const Raw& raw() const { return *node_; }

    // The member of that name; null when missing or when this is not an object.
    Json operator[](std::string_view key) const;

    // Readings. Mistyped or missing values read as the empty text, absent, 0, false or empty.
    std::string text() const;                  // string; number as decimal text; "true"/"false"
    std::optional<std::string> optionalText() const;  // strings only
    std::int64_t integer() const;              // integer part of a number or of a numeric string
    bool boolean() const;                      // true, non-zero, or "true"/"yes"/"t"/"y"/"1"
    std::vector<Json> list() const;            // elements of an array
    JsonMap map() const;                       // members of an object

    // An object's members as plain values; absent when this is not an object.
    using PlainMap = JsonPlainMap;
    std::optional<PlainMap> plainMap() const;

    // By content: objects by their members in any order, arrays element by element.
    friend bool operator==(const Json& a, const Json& b) { return sameContent(*a.node_, *b.node_); }

private:
    static bool sameContent(const Raw& a, const Raw& b);
    Json(std::shared_ptr<const Raw> root, const Raw* node) : root_(std::move(root)), node_(node) {}

    std::shared_ptr<const Raw> root_;  // keeps the tree alive; empty for the shared null
    const Raw* node_;                  // never null
};

// The members of an object read as plain values: a member counts as text only when it is a
// JSON string.
class JsonPlainMap {
public:
    std::optional<std::string> text(std::string_view name) const { return object_[name].optionalText(); }
    bool contains(std::string_view name) const { return object_.raw().contains(name); }
    std::size_t size() const { return object_.raw().size(); }

private:
    friend class Json;
    explicit JsonPlainMap(Json object) : object_(std::move(object)) {}
    Json object_;
};

}  // namespace platform
