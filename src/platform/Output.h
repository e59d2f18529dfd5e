#pragma once
// Lines for standard output. Status lines of the main thread and the tools' output printed from
// process threads meet in the same stream, so each line goes out in one write.
#include <string_view>

namespace platform {

// Writes text and one line feed to standard output as one piece, then flushes.
void printLine(std::string_view text);

// The same for standard error, where the program's own complaints go.
void printErrorLine(std::string_view text);

}  // namespace platform
