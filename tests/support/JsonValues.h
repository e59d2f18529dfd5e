#pragma once
// Texts that hold a known number of JSON values, and the number a parsed value holds.
#include <cstddef>
#include <string>

#include "platform/Json.h"

namespace testsupport {

// Every value of the tree: the root, each element and each member's value.
std::size_t valuesIn(const platform::Json& root);

// A reply that signs in, with one service and its one server ("OpenVPN", "Berlin"), padded with
// zeros to exactly that many values (at least 13).
std::string paddedReply(std::size_t values);

}  // namespace testsupport
