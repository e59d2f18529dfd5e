#include "Controllers/ApplicationMain.h"
#include "platform/Exit.h"
#include "platform/RootSession.h"

int main(int argc, char** argv) {
    // First, while this is the only thread: as root, little of the session's environment stays.
    platform::confineRootSessionEnvironment();
    // The application's own clean-up is over when applicationMain returns; the process then ends
    // without running library destructors under threads that are still working.
    platform::endProcess(Controllers::applicationMain(argc, argv));
}
