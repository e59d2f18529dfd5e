#pragma once
#include <string>

namespace platform {

// The temporary folder with a trailing "/": $TMPDIR when set, else /tmp/zephyrmont-<uid>/,
// private to the user. A path there that is not a folder owned by the user is never used: a
// fresh private folder takes its place, so nobody else can plant a tool that we later run.
std::string temporaryDirectory();

// The private per-user folder under base ("/tmp" in use; tests pass their own), trailing "/".
std::string privateFolderUnder(const std::string& base);

}  // namespace platform
