#include "core/UserParser.h"

#include <string>

#include "platform/TextDecoding.h"

UserState UserParser::parse(const platform::Json& user) {
    const std::string status = platform::lowercased(user["Status"].text());
    if (status == "ok" || status == "firstuse") return UserState::Valid;
    if (status == "expired") return UserState::Expired;
    if (status == "locked") return UserState::Locked;
    if (status == "disabled") return UserState::Disabled;
    return UserState::Invalid;  // "invalid", "wrong" and anything unknown
}
