#include "platform/RegionNames.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>

namespace platform {

std::optional<std::string> regionDisplayName(const std::string& code) {
    if (code.empty() || code.size() > 3) return std::nullopt;
    std::string region;
    for (const char c : code) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
        region += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // "ZZ" is ICU's name for an unknown region, not a real one.
    if (region == "ZZ") return std::nullopt;
    const icu::Locale locale("", region.c_str());
    if (locale.isBogus()) return std::nullopt;
    icu::UnicodeString name;
    locale.getDisplayCountry(icu::Locale("en", "US"), name);
    std::string text;
    name.toUTF8String(text);
    // Without a real name ICU echoes the code back.
    if (text.empty() || text == region) return std::nullopt;
    return text;
}

}  // namespace platform
