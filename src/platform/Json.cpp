#include "platform/Json.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

namespace platform {
namespace {

const Json::Raw& nullRaw() {
    static const Json::Raw* const null = new Json::Raw();  // never destroyed: read from any thread
    return *null;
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

// What the pass over a text before anything is built finds: for each object of the text in the
// order of its opening brace, how many members it can have at most; or why the text cannot be
// built (nesting deeper than Json::maxDepth, more than valueCap values). Brackets, colons and
// commas inside strings do not count. A member is a colon at the object's own level, and takes at
// least five characters ("":0 and a comma), so no text, JSON or not, makes room for more members
// than a JSON text of its length could hold.
//
// Values are counted exactly for JSON text: the text itself, then one for each comma inside a
// container and one for each container with something in it (n elements take n - 1 commas).
// Other text may count more than it holds, never less than what a parser builds of it before it
// fails.
struct TextScan {
    std::vector<std::uint32_t> objectSizes;
    std::optional<Json::ParseFailure> failure;
};

bool isJsonBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

TextScan scanText(std::string_view text, std::size_t valueCap) {
    constexpr std::uint32_t inArray = std::numeric_limits<std::uint32_t>::max();
    struct Open {
        std::uint32_t object;  // its index in sizes, or inArray
        std::size_t start;
    };
    std::vector<std::uint32_t> sizes;
    std::vector<Open> open;
    std::size_t values = 1;
    const auto capMembers = [&](const Open& bracket, std::size_t end) {
        if (bracket.object == inArray) return;
        const std::size_t most = (end - bracket.start) / 5 + 1;
        if (sizes[bracket.object] > most) sizes[bracket.object] = static_cast<std::uint32_t>(most);
    };
    const auto fail = [](Json::ParseFailure why) { return TextScan{{}, why}; };
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ':') {
            if (!open.empty() && open.back().object != inArray) ++sizes[open.back().object];
        } else if (c == ',') {
            if (++values > valueCap) return fail(Json::ParseFailure::TooManyValues);
        } else if (c == '{' || c == '[') {
            if (open.size() == Json::maxDepth) return fail(Json::ParseFailure::NotJson);
            if (c == '{') {
                // Each object is a value: more braces than the cap is too many, JSON or not.
                if (sizes.size() == valueCap) return fail(Json::ParseFailure::TooManyValues);
                open.push_back({static_cast<std::uint32_t>(sizes.size()), i});
                sizes.push_back(0);
            } else {
                open.push_back({inArray, i});
            }
        } else if ((c == '}' || c == ']') && !open.empty()) {
            // Anything but blanks between the brackets is at least one value. Only the blanks
            // just before a closing bracket are read again, so the pass stays linear.
            std::size_t last = i;
            while (last > open.back().start + 1 && isJsonBlank(text[last - 1])) --last;
            if (last > open.back().start + 1) ++values;
            capMembers(open.back(), i);
            open.pop_back();
        }
    }
    // Not JSON: an unclosed bracket counts as holding something.
    for (const Open& bracket : open) {
        ++values;
        capMembers(bracket, text.size());
    }
    if (values > valueCap) return fail(Json::ParseFailure::TooManyValues);
    return {std::move(sizes), std::nullopt};
}

// Builds an ordered value from the parser's events in time linear in the members. The library's
// own builder finds each member's name by a linear search of the members before it, and grows
// an object by copying every member's subtree. Here every object is made with room for the
// members its text can hold, so it never grows, and a large one finds names through a hash
// index. A repeated name keeps the place of its first appearance and the value of its last, as
// the library's builder does.
class OrderedBuilder {
public:
    using Raw = Json::Raw;
    using Members = Raw::object_t;

    explicit OrderedBuilder(std::vector<std::uint32_t> objectSizes) : objectSizes_(std::move(objectSizes)) {}

    bool null() { return value(Raw(nullptr)); }
    bool boolean(bool v) { return value(Raw(v)); }
    bool number_integer(Raw::number_integer_t v) { return value(Raw(v)); }
    bool number_unsigned(Raw::number_unsigned_t v) { return value(Raw(v)); }
    bool number_float(Raw::number_float_t v, const Raw::string_t&) { return value(Raw(v)); }
    bool string(Raw::string_t& v) { return value(Raw(std::move(v))); }
    bool binary(Raw::binary_t& v) { return value(Raw::binary(std::move(v))); }

    bool start_object(std::size_t) {
        Frame& frame = push(Raw::object());
        // The sizes come from the same text, one per opening brace in this order.
        const std::size_t size = objects_ < objectSizes_.size() ? objectSizes_[objects_] : 0;
        ++objects_;
        frame.value.get_ref<Members&>().reserve(size);
        if (size > kSmallObject) frame.index.prepare(size);
        return true;
    }
    bool key(Raw::string_t& name) {
        Frame& frame = frames_[depth_ - 1];
        frame.slot = frame.memberFor(name);
        return true;
    }
    bool end_object() { return value(std::move(frames_[--depth_].value)); }
    bool start_array(std::size_t) {
        push(Raw::array());
        return true;
    }
    bool end_array() { return value(std::move(frames_[--depth_].value)); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Raw take() { return std::move(root_); }

private:
    // Objects up to this size look a name up by walking their members.
    static constexpr std::size_t kSmallObject = 16;

    // By position: the ordered map's own operator[] takes a name.
    static Members::value_type& member(Members& members, std::size_t i) { return *(members.begin() + static_cast<std::ptrdiff_t>(i)); }
    static const Members::value_type& member(const Members& members, std::size_t i) {
        return *(members.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // An open-addressing index of a large object's members by name: a slot holds a member's
    // position and part of its name's hash, so a probe rarely reads a name it does not match.
    class NameIndex {
    public:
        static constexpr std::size_t npos = static_cast<std::size_t>(-1);

        bool ready() const { return !slots_.empty(); }
        std::size_t slotCount() const { return slots_.size(); }
        // Room for that many members with at most half the slots used.
        void prepare(std::size_t members) {
            std::size_t size = 64;
            while (size < 2 * members) size *= 2;
            slots_.assign(size, Slot{});
            mask_ = size - 1;
        }
        void reset() {
            slots_.clear();
            slots_.shrink_to_fit();
        }
        // The member of that name, or npos; a new name becomes the last member.
        std::size_t findOrAdd(const Members& members, std::string_view name) {
            const std::size_t hash = std::hash<std::string_view>{}(name);
            const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
            std::size_t i = hash & mask_;
            for (;; i = (i + 1) & mask_) {
                const Slot& slot = slots_[i];
                if (slot.position == 0) break;
                if (slot.tag == tag && member(members, slot.position - 1).first == name) return slot.position - 1;
            }
            slots_[i] = Slot{static_cast<std::uint32_t>(members.size() + 1), tag};
            return npos;
        }

    private:
        struct Slot {
            std::uint32_t position = 0;  // of the member, plus one; 0 when free
            std::uint32_t tag = 0;
        };
        std::vector<Slot> slots_;  // a power of two in size
        std::size_t mask_ = 0;
    };

    struct Frame {
        Raw value;             // the object or array being built
        NameIndex index;       // for a large object
        std::size_t slot = 0;  // the member whose value comes next

        std::size_t memberFor(Raw::string_t& name) {
            auto& members = value.get_ref<Members&>();
            // More members than the text seemed to hold: only a text that is no JSON gets here.
            if (index.ready() && 2 * (members.size() + 1) > index.slotCount()) index.reset();
            if (index.ready()) {
                const std::size_t found = index.findOrAdd(members, name);
                if (found != NameIndex::npos) return found;
            } else {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (member(members, i).first == name) return i;
                }
            }
            members.emplace_back(std::move(name), Raw());
            return members.size() - 1;
        }
    };

    // Frames stay allocated when their value ends, so the next value at that depth reuses them.
    Frame& push(Raw value) {
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.value = std::move(value);
        if (frame.index.ready()) frame.index.reset();
        return frame;
    }

    bool value(Raw v) {
        if (depth_ == 0) {
            root_ = std::move(v);
            return true;
        }
        Frame& parent = frames_[depth_ - 1];
        if (parent.value.is_object()) {
            member(parent.value.get_ref<Members&>(), parent.slot).second = std::move(v);
        } else {
            parent.value.get_ref<Raw::array_t&>().push_back(std::move(v));
        }
        return true;
    }

    std::vector<std::uint32_t> objectSizes_;
    std::size_t objects_ = 0;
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
    return !scanText(text, std::numeric_limits<std::size_t>::max()).failure;
}

std::optional<Json> Json::parse(std::string_view text, ParseFailure* failure) {
    // Copies and comparisons of values recurse, so deep text would overflow the stack; and a
    // value built takes many times the bytes of its text, so a text of many small ones is refused
    // before any is built.
    TextScan scan = scanText(text, maxValues);
    if (!scan.failure) {
        OrderedBuilder builder(std::move(scan.objectSizes));
        if (Raw::sax_parse(text.begin(), text.end(), &builder)) return Json(builder.take());
        scan.failure = ParseFailure::NotJson;
    }
    if (failure) *failure = *scan.failure;
    return std::nullopt;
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
