#pragma once
// What the storyboard "Main" and the application's main loop do for the program entry: make the
// application with its delegate and the window controller, wire the privileged-relaunch helper
// to the application, show the window and run until terminate. One instance per session: a
// second start brings the running instance's window back and exits.
#include <string>

namespace Controllers {

int applicationMain(int argc, char** argv);

// Where the running instance listens for a second start: "$XDG_RUNTIME_DIR/zephyrmont.sock",
// else in the private temporary folder (for the root instance, the user's: the one its
// relaunch came from).
std::string reopenSocketPath();

}  // namespace Controllers
