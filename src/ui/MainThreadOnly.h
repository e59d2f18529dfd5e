#pragma once
// Pages, views and their widgets belong to the main thread, where Qt's GUI runs.

namespace ui {

// Stops the process with a line naming `what` when called off the main thread. A widget torn down
// on another thread races the event loop and may crash much later, far from the cause; stopping
// at once names the cause. A comparison of thread ids, so it stays on in every build.
void requireMainThread(const char* what);

}  // namespace ui
