#pragma once
// What the storyboard "Main" and the application's main loop do for the program entry: make the
// application with its delegate and the window controller, wire the privileged-relaunch helper
// to the application, show the window and run until terminate.

namespace Controllers {

int applicationMain(int argc, char** argv);

}  // namespace Controllers
