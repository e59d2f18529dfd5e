#include "Controllers/ApplicationMain.h"
#include "platform/Exit.h"

// The application's own clean-up is over when applicationMain returns; the process then ends
// without running library destructors under threads that are still working.
int main(int argc, char** argv) { platform::endProcess(Controllers::applicationMain(argc, argv)); }
