#pragma once
// The desktop user a root instance acts for.
#include <sys/types.h>

#include <optional>

namespace platform {

// For a process running as root: the user who started it through sudo (SUDO_UID) or, failing
// that, pkexec (PKEXEC_UID). Never root itself: nothing when neither names another user, and
// nothing for a process that is not root (it acts as itself).
std::optional<uid_t> sessionUserOfRoot();

}  // namespace platform
