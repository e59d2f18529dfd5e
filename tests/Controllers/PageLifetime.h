#pragma once
// Where a page's life ends: a gate that makes the backend client's reply reader finish last, and a
// record of the thread an object was destroyed on.
#include <memory>

#include <QObject>

namespace apptest {

// Holds the backend client's reply reader right after each reply's completion went to the main
// queue, until the test lets that reply go: the reader's task then ends after the main thread has
// run the completion and let go of what it held. Going out of scope lets every reply go.
class ReplyReaderGate {
public:
    ReplyReaderGate();
    ~ReplyReaderGate();
    ReplyReaderGate(const ReplyReaderGate&) = delete;
    ReplyReaderGate& operator=(const ReplyReaderGate&) = delete;

    void allow(int replies);
    // Replies whose reader task waits at the gate now.
    int held() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Records the thread an object is destroyed on.
class DeathWatch {
public:
    explicit DeathWatch(QObject& watched);
    bool died() const;
    bool diedOnMainThread() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace apptest
