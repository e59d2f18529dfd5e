#pragma once
// The tunnel-process pattern the four process drivers share: install the tool, run it as a
// long-running child, scan each output chunk for the driver's markers, report DISCONNECTED when
// the child ends. Only the child of the latest start reports: a child that a later start replaced
// may still print, but its markers and its end are not reported, so they cannot stop the newer
// tunnel. Drivers differ in their markers, standard input and stop.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/VPNControlProtocol.h"
#include "drivers/DriverSupport.h"
#include "platform/Process.h"

class TunnelProcessDriver : public VPNControlProtocol {
public:
    struct Marker {
        std::string_view text;
        VPNStatus status;
    };

    EventHandlerSlot EventHandler;
    std::vector<std::string> command;
    // The process of the last start; replaced by the next start, never cleared.
    std::shared_ptr<platform::Process> process;

    // Decodes a chunk of either output stream; a chunk that is not UTF-8 on its own is dropped.
    void handleOutputData(const std::string& chunk);
    // Reports the first marker the chunk contains, then prints the chunk.
    virtual void handleOutput(const std::string& text);
    // The child reports DISCONNECTED when it ends.
    void onTermination();

protected:
    explicit TunnelProcessDriver(std::vector<Marker> markers);

    // Clears the tool's extended attributes, stops the earlier child, then stores and launches
    // a new one for `command`. False when it cannot start; nothing is reported then.
    bool startProcess(const std::string& toolPath, std::optional<std::string> standardInput);

    // Sends the stored child signalNumber (SIGKILL follows if it has not ended within the
    // grace), then runs afterExit. False when no process handle is stored.
    bool stopProcess(int signalNumber = SIGTERM);

    // Runs after a marker's report and before the chunk is printed.
    virtual void afterMarker(VPNStatus status);

    // Runs under startLock when the current child ended, before DISCONNECTED is reported, and
    // at every stop: what the tool needed only while it ran goes here.
    virtual void afterExit() {}

    // Held by every start, stop and afterExit: a driver that writes the tool's files before a
    // start holds it across both, so the end of the child being replaced cannot clean them up.
    std::recursive_mutex startLock;

private:
    bool isCurrent(std::uint64_t generation) const { return generation_.load() == generation; }

    std::vector<Marker> markers_;
    std::atomic<std::uint64_t> generation_{0};  // counts the starts
};
