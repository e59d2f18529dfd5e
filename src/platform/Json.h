#pragma once
// A JSON value over nlohmann::ordered_json, so objects keep the order of the text they came from.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Json {
public:
    using Raw = nlohmann::ordered_json;

    Json() = default;  // null
    explicit Json(Raw raw) : raw_(std::move(raw)) {}

    // Parses text; nothing when it is not JSON.
    static std::optional<Json> parse(std::string_view text);

    bool isNull() const { return raw_.is_null(); }
    const Raw& raw() const { return raw_; }

    friend bool operator==(const Json& a, const Json& b) { return a.raw_ == b.raw_; }

private:
    Raw raw_;
};

}  // namespace platform
