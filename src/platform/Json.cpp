#include "platform/Json.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace platform {
namespace {

const Json::Raw& nullRaw() {
    static const Json::Raw null;
    return null;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::int64_t truncateToInteger(double value) {
    if (std::isnan(value)) return 0;
    constexpr double high = 9223372036854775807.0;
    if (value >= high) return std::numeric_limits<std::int64_t>::max();
    if (value <= -high) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

// The integer part of a text that is a decimal number as a whole (surrounding blanks allowed);
// 0 for anything else.
std::int64_t integerOfText(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < end && text[i] == '.') {
        ++i;
        while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < end && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t exponentStart = j;
        while (j < end && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j == exponentStart) return 0;
        i = j;
    }
    if (i != end) return 0;
    const std::string number = text.substr(begin, end - begin);
    // Plain integers keep full precision; anything else goes through a double.
    if (number.find_first_of(".eE") == std::string::npos) {
        errno = 0;
        char* stop = nullptr;
        const long long value = std::strtoll(number.c_str(), &stop, 10);
        if (errno != ERANGE) return value;
    }
    return truncateToInteger(std::strtod(number.c_str(), nullptr));
}

std::string decimalText(const Json::Raw& number) {
    if (number.is_number_integer()) {
        return number.is_number_unsigned() ? std::to_string(number.get<std::uint64_t>())
                                           : std::to_string(number.get<std::int64_t>());
    }
    const double value = number.get<double>();
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return number.dump();
}

}  // namespace

Json::Json() : node_(&nullRaw()) {}

Json::Json(Raw raw) {
    auto root = std::make_shared<const Raw>(std::move(raw));
    node_ = root.get();
    root_ = std::move(root);
}

bool Json::sameContent(const Raw& a, const Raw& b) {
    if (&a == &b) return true;
    if (a.is_object() && b.is_object()) {
        // The text keeps the members in its own order, and two replies may order them differently.
        if (a.size() != b.size()) return false;
        auto other = b.begin();
        for (auto member = a.begin(); member != a.end(); ++member, ++other) {
            const Raw* match = &*other;
            if (other.key() != member.key()) {
                const auto found = b.find(member.key());
                if (found == b.end()) return false;
                match = &*found;
            }
            if (!sameContent(*member, *match)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameContent(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

bool Json::nestingWithinLimit(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<Json> Json::parse(std::string_view text) {
    // The library parses without recursion, but an ordered object copies its members
    // recursively whenever it grows, so deep text would overflow the stack.
    if (!nestingWithinLimit(text)) return std::nullopt;
    Raw raw = Raw::parse(text, nullptr, /*allow_exceptions=*/false);
    if (raw.is_discarded()) return std::nullopt;
    return Json(std::move(raw));
}

Json Json::operator[](std::string_view key) const {
    if (!node_->is_object()) return Json();
    const auto found = node_->find(key);
    if (found == node_->end()) return Json();
    return Json(root_, &*found);
}

std::string Json::text() const {
    if (node_->is_string()) return node_->get_ref<const std::string&>();
    if (node_->is_number()) return decimalText(*node_);
    if (node_->is_boolean()) return node_->get<bool>() ? "true" : "false";
    return {};
}

std::optional<std::string> Json::optionalText() const {
    if (node_->is_string()) return node_->get_ref<const std::string&>();
    return std::nullopt;
}

std::int64_t Json::integer() const {
    if (node_->is_string()) return integerOfText(node_->get_ref<const std::string&>());
    if (node_->is_number_unsigned()) {
        const auto value = node_->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value);
    }
    if (node_->is_number_integer()) return node_->get<std::int64_t>();
    if (node_->is_number_float()) return truncateToInteger(node_->get<double>());
    if (node_->is_boolean()) return node_->get<bool>() ? 1 : 0;
    return 0;
}

bool Json::boolean() const {
    if (node_->is_boolean()) return node_->get<bool>();
    if (node_->is_number_integer()) return node_->get<std::int64_t>() != 0;
    if (node_->is_number_float()) return node_->get<double>() != 0.0;
    if (node_->is_string()) {
        const auto& text = node_->get_ref<const std::string&>();
        for (const char* truth : {"true", "y", "t", "yes", "1"}) {
            if (equalsIgnoringCase(text, truth)) return true;
        }
    }
    return false;
}

std::vector<Json> Json::list() const {
    std::vector<Json> elements;
    if (!node_->is_array()) return elements;
    elements.reserve(node_->size());
    for (const auto& element : *node_) elements.push_back(Json(root_, &element));
    return elements;
}

JsonMap Json::map() const {
    JsonMap members;
    if (!node_->is_object()) return members;
    members.reserve(node_->size());
    for (auto it = node_->begin(); it != node_->end(); ++it) members.emplace_back(it.key(), Json(root_, &*it));
    return members;
}

std::optional<Json::PlainMap> Json::plainMap() const {
    if (!node_->is_object()) return std::nullopt;
    return PlainMap(*this);
}

}  // namespace platform
