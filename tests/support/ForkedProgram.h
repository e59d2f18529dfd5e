#pragma once
// A copy of the test process standing for the program, for what only shows when the program
// itself dies or exits: body runs in the copy, reports lines to the test, and never returns.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

class ForkedProgram {
public:
    // Fork while the test has no thread of its own yet: the copy has only the calling thread.
    explicit ForkedProgram(const std::function<void(ForkedProgram& self)>& body);
    ~ForkedProgram();
    ForkedProgram(const ForkedProgram&) = delete;
    ForkedProgram& operator=(const ForkedProgram&) = delete;

    pid_t pid() const { return pid_; }
    // In the copy: sends one line to the test.
    void report(const std::string& line);
    // In the test: the next reported line without its line feed; empty after the generous wait.
    std::string readLine();

    // Makes the test process the reaper of the program's orphans, so their end can be waited for.
    static bool adoptOrphans();
    // waitpid on a child of the test within the generous wait: its status, or nothing.
    static std::optional<int> waitForChild(pid_t pid);

private:
    pid_t pid_ = -1;
    int read_ = -1;
    int write_ = -1;
};

}  // namespace testsupport
