#pragma once
#include "core/UserState.h"
#include "platform/Json.h"

class UserParser {
public:
    UserParser() = delete;

    // The account state of a reply's "User" object, from its "Status" text in any letter case.
    static UserState parse(const platform::Json& user);
};
