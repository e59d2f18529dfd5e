#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// Writes bytes over the file at path in place (created with createMode when missing). With
// enforceMode the mode is set to createMode also when the file existed, so a file holding a
// secret stays private whatever an earlier run left. Answers 0, or the errno of the failure.
int writeWholeFile(const std::string& path, std::string_view bytes, mode_t createMode, bool enforceMode);

}  // namespace platform
