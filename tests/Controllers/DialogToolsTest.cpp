/*
 * Checks DialogTools::promptSecureText by answering its alert with handlers that inspect or type
 * into the secure accessory field, and by pressing which button is wanted. The answer is the typed
 * text only for OK with a non-empty field. The password-prompt wiring is then driven through
 * ProcessHelper::Executor::ensure, with a fake sudo placed first on PATH that records its stdin.
 * The wiring covers prompts that start on a worker thread. A last test drives the real modal
 * dialog with Return and Escape.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTest>
#include <filesystem>
#include <thread>

#include "Controllers/DialogTools.h"
#include "Controllers/PasswordPromptWiring.h"
#include "UiTestSupport.h"
#include "drivers/ProcessHelperExecutor.h"
#include "platform/Dispatch.h"
#include "support/TestEnv.h"
#include "ui/TextField.h"

namespace {

// Null when the alert has no accessory view or the accessory is not a SecureTextField, so callers
// check before use.
ui::SecureTextField* secureField(ui::Alert& alert) { return dynamic_cast<ui::SecureTextField*>(alert.accessoryView()); }

// Types into the accessory field like a person, then answers.
std::function<long(ui::Alert&)> typeThenAnswer(std::string text, long response) {
    // Captures the text and the response by value, because the returned handler is called after
    // typeThenAnswer has returned.
    return [text, response](ui::Alert& alert) {
        auto* field = secureField(alert);
        EXPECT_NE(field, nullptr);
        if (field && field->editor()) {
            // Selecting everything first makes keyClicks replace any default text instead of
            // appending to it.
            field->editor()->selectAll();
            QTest::keyClicks(field->editor(), QString::fromStdString(text));
        }
        return response;
    };
}

}  // namespace

TEST(DialogTools, ShowsASecureFieldInAnAlertWithOkAndCancel) {
    uitest::app();
    std::string shownDefault;
    bool hidden = false;
    ui::Rect frame;
    uitest::AlertAnswerer answerer([&](ui::Alert& alert) {
        auto* field = secureField(alert);
        EXPECT_NE(field, nullptr);
        if (field) {
            shownDefault = field->stringValue();
            // Password echo mode means typed characters are masked on screen.
            hidden = field->editor() && field->editor()->echoMode() == QLineEdit::Password;
            frame = field->frame();
            // Focus is checked here because the real dialog in the last test does focus its field.
            EXPECT_FALSE(field->editor()->hasFocus());  // the dialog does not focus it
        }
        // OK with nothing typed returns the default unchanged, quotes included.
        return ui::AlertFirstButtonReturn;
    });
    EXPECT_EQ(DialogTools::promptSecureText("Password Required", "Please enter your password", "it's \"mine\""),
              "it's \"mine\"");
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].message, "Password Required");
    EXPECT_EQ(answerer.seen[0].informative, "Please enter your password");
    EXPECT_EQ(answerer.seen[0].style, ui::AlertStyle::Warning);  // the default style
    EXPECT_EQ(answerer.seen[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(shownDefault, "it's \"mine\"");
    EXPECT_TRUE(hidden);
    EXPECT_EQ(frame, ui::Rect(0, 0, 200, 24));
}

TEST(DialogTools, AnswersByButton) {
    uitest::app();
    struct Case {
        const char* name;
        std::string typed;
        long response;
        std::string expected;
    };
    // Only OK with text in the field yields that text. Cancel, an empty field, or any other
    // response code such as 1002 all yield "".
    const Case cases[] = {
        {"OK returns the typed text", "s3cret pass", ui::AlertFirstButtonReturn, "s3cret pass"},
        {"Cancel after typing returns nothing", "s3cret", ui::AlertSecondButtonReturn, ""},
        {"OK with an empty field returns nothing", "", ui::AlertFirstButtonReturn, ""},
        {"any other answer returns nothing", "s3cret", 1002, ""},
    };
    for (const auto& c : cases) {
        uitest::AlertAnswerer answerer(typeThenAnswer(c.typed, c.response));
        EXPECT_EQ(DialogTools::promptSecureText("Password Required", "Please enter your password", ""), c.expected) << c.name;
    }
}

namespace {

// The executor's script runs "sudo" from PATH; this stand-in records what sudo would have read
// and runs the command, so no real sudo is involved.
struct FakeSudo {
    testsupport::IsolatedEnv env;
    testsupport::ScratchDir bin;
    FakeSudo() {
        // The script saves its stdin to bin/stdin, drops -S, and drops -p together with its
        // argument. It then execs the rest, so "sudo -S -p msg cmd arg" runs "cmd arg".
        testsupport::writeScript(bin.file("sudo"),
                                 "cat > \"" + bin.file("stdin") + "\" 2>/dev/null\n"
                                 "while [ $# -gt 0 ]; do case \"$1\" in -S) shift;; -p) shift 2;; *) break;; esac; done\n"
                                 "exec \"$@\"\n");
        const char* path = std::getenv("PATH");
        // The script directory goes first so "sudo" resolves to the script. If PATH is unset,
        // /usr/bin:/bin follows it.
        testsupport::setEnv("PATH", bin.path() + ":" + (path ? path : "/usr/bin:/bin"));
        uitest::app();
        // Installed after the application exists, because the prompt it routes to is shown as an
        // alert.
        Controllers::installPasswordPrompt();
    }
    std::string sudoInput() const { return testsupport::readFile(bin.file("stdin")); }
};

}  // namespace

TEST(PasswordPromptWiring, TheExecutorAsksThroughTheDialogAndSudoGetsTheAnswer) {
    FakeSudo sudo;
    uitest::AlertAnswerer answerer(typeThenAnswer("pa ss\"word", ui::AlertFirstButtonReturn));
    // True once the fake sudo, fed the typed password on stdin, ran the executor's command.
    EXPECT_TRUE(ProcessHelper::Executor::ensure());
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].message, "Password Required");
    EXPECT_EQ(answerer.seen[0].informative, "Please enter your password");
    EXPECT_TRUE(answerer.seen[0].hadAccessory);
    // The password reaches sudo as typed, with spaces and quotes unescaped, followed by a line
    // feed.
    EXPECT_EQ(sudo.sudoInput(), "pa ss\"word\n");
}

TEST(PasswordPromptWiring, CancellingTheDialogMeansNoPassword) {
    FakeSudo sudo;
    uitest::AlertAnswerer answerer(typeThenAnswer("typed", ui::AlertSecondButtonReturn));
    EXPECT_FALSE(ProcessHelper::Executor::ensure());
    EXPECT_EQ(answerer.seen.size(), 1u);
    // With Cancel, ensure fails without running sudo, since the stdin file was never written.
    EXPECT_FALSE(std::filesystem::exists(sudo.bin.file("stdin")));  // sudo never ran
}

TEST(PasswordPromptWiring, APromptFromAnotherThreadIsShownOnTheMainThread) {
    FakeSudo sudo;
    bool onMain = false;
    uitest::AlertAnswerer answerer([&](ui::Alert& alert) {
        // The handler runs where the alert is shown. Recording the thread here proves that a
        // worker's prompt moves to the main thread.
        onMain = platform::MainQueue::isMainThread();
        return typeThenAnswer("from worker", ui::AlertFirstButtonReturn)(alert);
    });
    std::atomic<int> result{-1};
    std::thread worker([&] { result = ProcessHelper::Executor::ensure() ? 1 : 0; });
    // qWaitFor keeps this thread's Qt event loop turning, which the prompt needs in order to be
    // shown. join comes only after the result is in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }, testsupport::kGenerousWaitMs));
    worker.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(sudo.sudoInput(), "from worker\n");
}

// Without a handler the prompt is a real modal dialog: typing into it and pressing Return
// confirms, Escape cancels.
TEST(DialogTools, TheRealDialogAnswersReturnWithTheTextAndEscapeWithNothing) {
    uitest::app();
    struct Case {
        const char* name;
        Qt::Key key;
        std::string expected;
    };
    // With no AlertAnswerer installed, promptSecureText runs the real dialog modally.
    for (const Case& c : {Case{"Return confirms", Qt::Key_Return, "typed secret"}, Case{"Escape cancels", Qt::Key_Escape, ""}}) {
        // Runs once the dialog is up, inside its modal loop, so the keys reach the real widgets.
        uitest::whenAlertShown([&](QWidget& shown) {
            auto* editor = shown.findChild<QLineEdit*>();
            ASSERT_NE(editor, nullptr) << c.name;
            EXPECT_EQ(editor->echoMode(), QLineEdit::Password) << c.name;
            EXPECT_TRUE(editor->hasFocus()) << c.name;  // ready for typing
            QTest::keyClicks(editor, "typed secret");
            uitest::pressKeyInAlert(c.key);
        });
        EXPECT_EQ(DialogTools::promptSecureText("Password Required", "Please enter your password", ""), c.expected) << c.name;
    }
}
