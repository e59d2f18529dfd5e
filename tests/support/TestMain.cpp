// The main of every test program: it ends the way the program does, so no exit handler or
// library destructor runs under a thread a test left working.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Exit.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    platform::endProcess(status);
}
