#pragma once
// Answers alerts instead of a person while it exists: records what each alert showed and
// answers from a queue of scripted answers, then with the first button (1000).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/Alert.h"

namespace uitest {

class AlertRecorder {
public:
    struct Shown {
        std::string message;
        std::string informative;
        ui::AlertStyle style = ui::AlertStyle::Warning;
        std::vector<std::string> buttons;  // as shown: the added ones or the single "OK"
        bool hadAccessory = false;
    };
    using Answer = std::function<long(ui::Alert&)>;

    AlertRecorder();
    ~AlertRecorder();
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    // Queues the answer for the next alert not answered yet.
    void answer(long response);
    // The button with this title; a test failure when the alert has no such button.
    void answerButton(const std::string& title);
    // Anything else: typing into the accessory view first, for instance.
    void answerWith(Answer answer);

    const std::vector<Shown>& shown() const { return shown_; }
    std::size_t count() const { return shown_.size(); }
    const Shown& last() const;
    // Scripted answers not used yet.
    std::size_t pendingAnswers() const { return answers_.size(); }

private:
    long handle(ui::Alert& alert);

    std::vector<Shown> shown_;
    std::deque<Answer> answers_;
};

}  // namespace uitest
