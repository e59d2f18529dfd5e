#pragma once
// What the root instance may run and load: only files that root owns and nobody else can change.
// Whoever can write a folder on the way to a file can swap the file, so every folder up to "/"
// counts. A root-owned folder that others may write but that carries the sticky bit (like /tmp)
// passes: nobody else may rename or remove root's entries there, and the entry itself is checked.
#include <optional>
#include <string>

namespace platform {

// True in a process whose effective user is root.
bool runsAsRoot();

// Why a root process must not trust path: empty when path, with its links resolved, and every
// folder above it are root's and writable by nobody else; else a text naming the first part
// (from "/" down) that fails.
std::string rootTrustProblem(const std::string& path);

// For a root process: path with its links resolved when it passes the check, else nothing and one
// line on stderr naming the part that failed. Other processes run with their own rights and get
// path as given.
std::optional<std::string> rootSafePath(const std::string& path);

// For a root process: whether the open file fd, read from path, is a regular file of root's that
// nobody else may write; else false and the line on stderr. Other processes: true.
bool rootSafeFile(int fd, const std::string& path);

// The line on stderr for something a root process refused: what, and the problem.
void reportRootRefusal(const std::string& path, const std::string& problem);

}  // namespace platform
