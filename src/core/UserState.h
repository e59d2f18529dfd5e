#pragma once
#include <cstdint>

// The account states the backend's "User" -> "Status" maps to.
enum class UserState : std::uint8_t { Valid, Invalid, Expired, Locked, Disabled };
