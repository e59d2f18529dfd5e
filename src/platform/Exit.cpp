#include "platform/Exit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPHYRMONT_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEPHYRMONT_LEAK_CHECK 1
#endif
#if defined(ZEPHYRMONT_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {
namespace {

struct Steps {
    std::mutex mutex;
    std::vector<void (*)()> steps;
};

Steps& steps() {
    static Steps* const instance = new Steps();  // never destroyed: read at the very end
    return *instance;
}

}  // namespace

void atEnd(void (*step)()) {
    auto& s = steps();
    std::lock_guard lock(s.mutex);
    s.steps.push_back(step);
}

void endProcess(int status) {
    std::vector<void (*)()> last;
    {
        auto& s = steps();
        std::lock_guard lock(s.mutex);
        last = s.steps;
    }
    for (auto step : last) step();
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
#if defined(ZEPHYRMONT_LEAK_CHECK)
    // Its own exit handler is skipped below; a leak still ends the process with its status.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

}  // namespace platform
