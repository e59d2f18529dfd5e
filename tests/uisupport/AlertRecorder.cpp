/*
 * Installs a modal alert handler for the recorder's lifetime and resets the handler to empty when
 * it is destroyed. For each alert, handle records its texts, style, shown buttons and whether it
 * has an accessory view into shown_, then answers with the oldest queued answer, or with the first
 * button when the queue is empty.
 */
#include "uisupport/AlertRecorder.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace uitest {

AlertRecorder::AlertRecorder() {
    ui::Alert::setModalHandler([this](ui::Alert& alert) { return handle(alert); });
}

AlertRecorder::~AlertRecorder() { ui::Alert::setModalHandler({}); }

void AlertRecorder::answer(long response) {
    answers_.push_back([response](ui::Alert&) { return response; });
}

void AlertRecorder::answerButton(const std::string& title) {
    answers_.push_back([title](ui::Alert& alert) {
        const auto titles = alert.shownButtonTitles();
        const auto it = std::find(titles.begin(), titles.end(), title);
        if (it == titles.end()) {
            ADD_FAILURE() << "the alert \"" << alert.messageText() << "\" has no button \"" << title << "\"";
            // After recording the failure, it still returns an answer so the alert closes and the
            // test can go on.
            return ui::AlertFirstButtonReturn;
        }
        // With titles {"Save", "Cancel"} and "Cancel" requested, the result is the first-button
        // value + 1.
        return ui::AlertFirstButtonReturn + static_cast<long>(it - titles.begin());
    });
}

void AlertRecorder::answerWith(Answer answer) { answers_.push_back(std::move(answer)); }

const AlertRecorder::Shown& AlertRecorder::last() const {
    // A static empty record lets a caller read its fields after the failure is reported.
    static const Shown none;
    if (shown_.empty()) {
        ADD_FAILURE() << "no alert was shown";
        return none;
    }
    return shown_.back();
}

long AlertRecorder::handle(ui::Alert& alert) {
    shown_.push_back({alert.messageText(), alert.informativeText(), alert.alertStyle(), alert.shownButtonTitles(),
                      alert.accessoryView() != nullptr});
    // Nothing scripted: the alert is answered as if its first button were pressed.
    if (answers_.empty()) return ui::AlertFirstButtonReturn;
    Answer next = std::move(answers_.front());
    answers_.pop_front();
    return next(alert);
}

}  // namespace uitest
