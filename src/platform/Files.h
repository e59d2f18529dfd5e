#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// Writes bytes over the file at path in place (created with createMode when missing). With
// enforceMode the mode is set to createMode also when the file existed, so a file holding a
// secret stays private whatever an earlier run left. Answers 0, or the errno of the failure.
int writeWholeFile(const std::string& path, std::string_view bytes, mode_t createMode, bool enforceMode);

// Puts bytes at path through a new file with that mode renamed over it, so whatever was there (a
// link, somebody else's file) is replaced, never written through. Answers 0, or the errno.
int replaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// A regular file (not a link) of this user that nobody else may write: the only kind of file
// found in the temporary folder that is kept and run.
bool isOwnPrivateFile(const std::string& path);

}  // namespace platform
