#include "Controllers/ApplicationMain.h"
#include "platform/RootSession.h"

int main(int argc, char** argv) {
    // First, while this is the only thread: as root, little of the session's environment stays.
    platform::confineRootSessionEnvironment();
    return Controllers::applicationMain(argc, argv);
}
