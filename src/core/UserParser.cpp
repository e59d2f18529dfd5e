#include "core/UserParser.h"

#include <cctype>
#include <string>

UserState UserParser::parse(const platform::Json& user) {
    std::string status = user["Status"].text();
    for (auto& c : status) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (status == "ok" || status == "firstuse") return UserState::Valid;
    if (status == "expired") return UserState::Expired;
    if (status == "locked") return UserState::Locked;
    if (status == "disabled") return UserState::Disabled;
    return UserState::Invalid;  // "invalid", "wrong" and anything unknown
}
