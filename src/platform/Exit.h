#pragma once
// How a process of this project ends once its own clean-up is done (windows closed, settings
// written, tools stopped, proxy restored).

namespace platform {

// Runs the last steps registered with atEnd (tools asked to stop get their time), flushes the
// standard streams, runs the leak check of a LeakSanitizer build, and ends the process with
// status. No exit handler, static destructor or library destructor runs: background threads
// (a library load, the reply reader, a DNS lookup, a process reaper) may still be inside those
// libraries, and tearing them down under a thread crashes instead of ending.
[[noreturn]] void endProcess(int status);

// A step endProcess runs before the end, in the order registered. Steps must be safe to run
// while other threads still work.
void atEnd(void (*step)());

}  // namespace platform
