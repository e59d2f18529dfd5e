#pragma once
#include <string>

namespace platform {

// The temporary folder with a trailing "/", where tools are written that may later run as root,
// so nobody else may be able to change it. $TMPDIR (else /tmp), with links resolved, is used
// itself only when it is a folder of the user that nobody else may write; otherwise a private
// folder inside it (0700), when no other user can rename entries there; otherwise the private
// folder under /tmp. A folder on the way that another user owns, or that others may write
// without the sticky bit, rules the candidate out. Never a shared folder: when nothing private
// can be had, a path where no file can ever be created.
std::string temporaryDirectory();

// The private per-user folder under base, trailing "/": zephyrmont-<uid> when it is (or can be
// made) a folder of the user that only the user may use, else a fresh one beside it; empty when
// neither can be had.
std::string privateFolderUnder(const std::string& base);

}  // namespace platform
