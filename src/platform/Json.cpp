#include "platform/Json.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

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

// Builds an ordered value from the parser's events in time linear in the members. The library's
// own builder inserts each member with a linear search of the ones before it, and grows the
// object by copying every member's subtree. Here each object collects its members in a plain
// vector, finds a repeated name through a hash index once the object is no longer small, and
// moves them into the ordered object once, at its end. A repeated name keeps the place of its
// first appearance and the value of its last, as the library's builder does.
class OrderedBuilder {
public:
    using Raw = Json::Raw;

    bool null() { return value(Raw(nullptr)); }
    bool boolean(bool v) { return value(Raw(v)); }
    bool number_integer(Raw::number_integer_t v) { return value(Raw(v)); }
    bool number_unsigned(Raw::number_unsigned_t v) { return value(Raw(v)); }
    bool number_float(Raw::number_float_t v, const Raw::string_t&) { return value(Raw(v)); }
    bool string(Raw::string_t& v) { return value(Raw(std::move(v))); }
    bool binary(Raw::binary_t& v) { return value(Raw::binary(std::move(v))); }

    bool start_object(std::size_t) {
        push(true);
        return true;
    }
    bool key(Raw::string_t& name) {
        Frame& frame = frames_[depth_ - 1];
        frame.slot = frame.find(name);
        if (frame.slot == frame.members.size()) {
            if (frame.indexed) frame.index.emplace(name, frame.slot);
            frame.members.emplace_back(std::move(name), Raw());
            if (!frame.indexed && frame.members.size() > kSmallObject) frame.buildIndex();
        }
        return true;
    }
    bool end_object() {
        Frame& frame = frames_[--depth_];
        Raw object = Raw::object();
        auto& members = object.get_ref<Raw::object_t&>();
        members.reserve(frame.members.size());
        for (auto& [name, member] : frame.members) members.emplace_back(std::move(name), std::move(member));
        return value(std::move(object));
    }
    bool start_array(std::size_t) {
        push(false);
        return true;
    }
    bool end_array() { return value(std::move(frames_[--depth_].array)); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Raw take() { return std::move(root_); }

private:
    // Objects up to this size look a name up by walking their members.
    static constexpr std::size_t kSmallObject = 16;

    struct Frame {
        bool object = false;
        std::vector<std::pair<std::string, Raw>> members;  // objects, in the order of the text
        std::unordered_map<std::string, std::size_t> index;  // name to member, once indexed
        bool indexed = false;
        std::size_t slot = 0;  // the member whose value comes next
        Raw array;             // arrays

        std::size_t find(const std::string& name) const {
            if (indexed) {
                const auto found = index.find(name);
                return found == index.end() ? members.size() : found->second;
            }
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == name) return i;
            }
            return members.size();
        }
        void buildIndex() {
            index.reserve(members.size() * 2);
            for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
            indexed = true;
        }
    };

    // Frames stay allocated when their value ends, so the next value at that depth reuses them.
    void push(bool object) {
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.object = object;
        frame.members.clear();
        if (frame.indexed) frame.index = {};  // clearing would walk every bucket of a large one
        frame.indexed = false;
        frame.array = object ? Raw() : Raw::array();
    }

    bool value(Raw v) {
        if (depth_ == 0) {
            root_ = std::move(v);
            return true;
        }
        Frame& parent = frames_[depth_ - 1];
        if (parent.object) {
            parent.members[parent.slot].second = std::move(v);
        } else {
            parent.array.get_ref<Raw::array_t&>().push_back(std::move(v));
        }
        return true;
    }

    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    Raw root_;
};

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
    // Copies and comparisons of values recurse, so deep text would overflow the stack.
    if (!nestingWithinLimit(text)) return std::nullopt;
    OrderedBuilder builder;
    if (!Raw::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return Json(builder.take());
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
