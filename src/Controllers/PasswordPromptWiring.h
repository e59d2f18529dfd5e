#pragma once
// Connects the privileged-relaunch helper to the password dialog.

namespace Controllers {

// Installs DialogTools::promptSecureText as the prompt ProcessHelper::Executor asks for the
// user's password. A request from another thread is shown on the main thread, and that thread
// waits for the answer.
void installPasswordPrompt();

}  // namespace Controllers
