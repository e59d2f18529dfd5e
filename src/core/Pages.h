#pragma once
#include <cstdint>

// Pages of the window, and the two navigation commands Back and Menu.
enum class Pages : std::uint8_t { Splash, Login, Main, Connected, Services, Servers, Back, Menu };
