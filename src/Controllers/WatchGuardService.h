#pragma once
// Re-checks the signed-in account in the background for the life of the process: one login
// request every 300 s with the credentials stored when it started. From the third failed check
// on, it stops the active tunnel, clears the stored credentials and shows the splash page.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Json.h"

class WatchGuardService {
public:
    static WatchGuardService& shared();

    std::int64_t failed = 0;  // main thread only; never reset
    bool started = false;

    // Main thread: reads "USERNAME" and "PASSWORD" once and starts the endless check loop.
    void start();
    // Main thread: the completion of each check.
    void handleCheckResponse(std::optional<platform::Json> json, std::optional<std::string> error);
    // Main thread: the forced log-out once `failed` reaches 3.
    void checkFailures();

    // Seams for tests: the pause between checks, and what sleeps it (a blocking sleep of the
    // loop's own thread unless replaced). Set before start.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    void setSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

private:
    WatchGuardService() = default;

    std::chrono::milliseconds interval_ = std::chrono::seconds(300);
    Sleeper sleeper_;
};
