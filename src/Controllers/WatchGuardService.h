#pragma once
// Re-checks the signed-in account in the background for the life of the process.
#include <cstdint>

class WatchGuardService {
public:
    static WatchGuardService& shared();

    std::int64_t failed = 0;
    bool started = false;

    void start();

private:
    WatchGuardService() = default;
};
