#pragma once
// The system commands the application names, mapped to the programs that serve them here.
#include <string>

namespace platform {

// The program to run for argv[0]. A program of the same name in ZEPHYRMONT_TOOLS_DIR comes first;
// then a command of the table (the Linux program with the same command line, or our stand-in);
// any other path is returned unchanged. A root process takes replacements and stand-ins only
// where root alone can change them (platform/RootSafety.h), resolved through their links: an
// untrusted replacement is passed over, an untrusted stand-in gives "" (nothing starts).
std::string resolveCommand(const std::string& path);

}  // namespace platform
