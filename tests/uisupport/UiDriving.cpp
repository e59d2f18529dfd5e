/*
 * Drives widgets with Qt's test events. Pointer helpers make sure the view's window is exposed,
 * turn a point in the view's bottom-left coordinates into a Qt point of its top-level widget, and
 * send the press and the release to that window's handle. Keyboard helpers first make the window
 * active, then send key clicks to an editor or to the focused widget; typeInto sends ASCII
 * characters as key clicks and any other character as the text of an unnamed key. Alert helpers
 * poll on a timer for the shown alert, so the given action runs from the event loop while the
 * alert waits.
 */
#include "uisupport/UiDriving.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "ui/Alert.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/View.h"

namespace uitest {
namespace {
constexpr int kWaitMs = 10000;  // generous: the suite runs on busy machines

// The top-level widget that holds the view.
QWidget& topOf(ui::View& view) { return *view.QWidget::window(); }

// Key by key, as typed; characters outside ASCII come as the text of a key the keyboard
// does not name, as an input method delivers them. The target is a widget, or a window whose
// focus widget gets the keys as it gets a keyboard's.
template <class Target>
void typeInto(Target* target, const std::string& text) {
    const QString chars = QString::fromStdString(text);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QChar c = chars[i];
        if (c.unicode() < 0x80) {
            // For example, 'a' goes out as a key click of that character.
            QTest::keyClick(target, static_cast<char>(c.unicode()));
            continue;
        }
        QString one(c);
        // A character outside the basic plane takes two QChars, so the surrogate pair is sent
        // together as one text.
        if (c.isHighSurrogate() && i + 1 < chars.size()) one += chars[++i];
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, one, Qt::NoModifier);
    }
}

void activateWindowOf(ui::View& view) {
    showWindowOf(view);
    QWidget& top = topOf(view);
    // Already active: no activation and no wait are needed.
    if (QApplication::activeWindow() == &top) return;
    top.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&top, kWaitMs)) << "the window did not become active";
}
}  // namespace

ui::Application& app() {
    // Kept static because QApplication keeps using argc and argv after it is constructed.
    static int argc = 1;
    static char name[] = "zephyrmont-test";
    static char* argv[] = {name, nullptr};
    static auto* instance = new ui::Application(argc, argv);  // lives until the process ends
    return *instance;
}

void showWindowOf(ui::View& view) {
    QWidget& top = topOf(view);
    // Skips showing when the window is visible and exposed, so repeated calls do nothing.
    if (top.isVisible() && top.windowHandle() && top.windowHandle()->isExposed()) return;
    top.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&top, kWaitMs)) << "the window was not shown";
}

namespace {

void pressAndRelease(ui::View& view, ui::Point pointInView, const std::function<void()>& whileHeld) {
    showWindowOf(view);
    QWidget& top = topOf(view);
    const QPointF local = view.convertToQt(pointInView);
    // The Qt point inside the view is mapped to the top-level widget; fractions are truncated
    // toward zero.
    const QPoint inWindow = view.mapTo(&top, QPoint(static_cast<int>(local.x()), static_cast<int>(local.y())));
    QWindow* handle = top.windowHandle();
    ASSERT_NE(handle, nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, inWindow);
    // Runs between the press and the release, so whatever it does happens before the click's
    // action.
    if (whileHeld) whileHeld();
    QTest::mouseRelease(handle, Qt::LeftButton, {}, inWindow);
}

}  // namespace

void click(ui::View& view) {
    const ui::Rect b = view.bounds();
    // For example, bounds 60 by 30 give the point (30, 15).
    clickAt(view, {b.width() / 2, b.height() / 2});
}

void click(ui::View& view, const std::function<void()>& whileHeld) {
    const ui::Rect b = view.bounds();
    pressAndRelease(view, {b.width() / 2, b.height() / 2}, whileHeld);
}

void clickAt(ui::View& view, ui::Point pointInView) { pressAndRelease(view, pointInView, {}); }

void clickRow(ui::TableView& table, int row) {
    ASSERT_GE(row, 0) << "rows count from 0";
    showWindowOf(table);  // a table counts its rows when it first appears
    if (row >= table.numberOfRows()) {
        clickBelowLastRow(table);
        return;
    }
    // Scrolls first, so rectOfRow is read where the row now lies and the click lands on a visible
    // row.
    table.scrollRowToVisible(row);
    const ui::Rect r = table.rectOfRow(row);
    clickAt(table, {r.x() + r.width() / 2, r.y() + r.height() / 2});
}

void clickBelowLastRow(ui::TableView& table) {
    showWindowOf(table);
    const int count = table.numberOfRows();
    double below = table.bounds().height();  // the height of the empty area under the rows
    if (count > 0) {
        table.scrollRowToVisible(count - 1);
        // In the table's bottom-left coordinates, the last row's y is the height of the empty area
        // under it; the click goes halfway up that area.
        below = table.rectOfRow(count - 1).y();
    }
    // Less than one point of empty area leaves nowhere below the last row to click.
    ASSERT_GE(below, 1.0) << "the rows fill the table: there is no empty area below the last row";
    clickAt(table, {table.bounds().width() / 2, below / 2});
}

void typeText(ui::TextField& field, const std::string& text) {
    QLineEdit* editor = field.editor();
    ASSERT_NE(editor, nullptr) << "the field is not editable";
    activateWindowOf(field);
    editor->setFocus(Qt::MouseFocusReason);
    // Moves the cursor to the end without selecting, so the typed text is appended.
    editor->end(false);
    typeInto(editor, text);
}

void clearAndType(ui::TextField& field, const std::string& text) {
    QLineEdit* editor = field.editor();
    ASSERT_NE(editor, nullptr) << "the field is not editable";
    activateWindowOf(field);
    editor->setFocus(Qt::MouseFocusReason);
    editor->selectAll();
    // Clears the field with a real key so the editor handles it as typed input.
    QTest::keyClick(editor, Qt::Key_Backspace);
    typeInto(editor, text);
}

void pressKey(ui::View& view, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    activateWindowOf(view);
    QWidget* target = &view;
    if (auto* field = dynamic_cast<ui::TextField*>(&view); field && field->editor()) {
        target = field->editor();
        target->setFocus(Qt::MouseFocusReason);
    } else if (QWidget* focus = topOf(view).focusWidget(); focus && (focus == &view || view.isAncestorOf(focus))) {
        target = focus;
    }
    QTest::keyClick(target, key, modifiers);
}

void typeAtKeyboard(const std::string& keys) {
    // Whatever window has the keyboard receives the keys, with no widget chosen first.
    QWindow* window = QGuiApplication::focusWindow();
    ASSERT_NE(window, nullptr) << "no window has the keyboard";
    typeInto(window, keys);
}

void whenAlertShown(std::function<void(QWidget& alert)> act) {
    // Heap objects because the timer callback outlives this call; the callback stops and frees
    // them once it finishes.
    auto* poll = new QTimer;
    auto* since = new QElapsedTimer;
    since->start();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, since, act = std::move(act)] {
        QWidget* alert = ui::Alert::shownAlert();
        // Past kWaitMs the poll gives up instead of waiting again.
        const bool late = since->elapsed() > kWaitMs;
        // Shown and taking keys, as a person would see it.
        if (!late && (!alert || !alert->isVisible() || QApplication::activeWindow() != alert->window())) return;
        // Polling stops before act runs, so act is called at most once.
        poll->stop();
        poll->deleteLater();
        delete since;
        if (late) {
            ADD_FAILURE() << "no alert was shown in an active window";
            return;
        }
        // Turns null if act's work deletes the alert, so it is not touched after that.
        QPointer<QWidget> shown = alert;
        act(*alert);
        // A check that failed inside may have left the alert unanswered: take it away (no
        // answer) so the test ends with its failure instead of waiting for a person.
        if (::testing::Test::HasFailure() && shown && shown == ui::Alert::shownAlert()) shown->deleteLater();
    });
    poll->start();
}

void pressKeyInAlert(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* alert = ui::Alert::shownAlert();
    ASSERT_NE(alert, nullptr) << "no alert is shown";
    QWidget& top = *alert->window();
    // Keys reach the alert only while its window is active.
    if (QApplication::activeWindow() != &top) {
        top.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&top, kWaitMs)) << "the alert's window did not become active";
    }
    QWidget* focus = QApplication::focusWidget();
    // Fails when the focus lies outside the alert, rather than sending the key elsewhere.
    ASSERT_TRUE(focus && (focus == alert || alert->isAncestorOf(focus))) << "the focus is not in the alert";
    QTest::keyClick(focus, key, modifiers);
}

}  // namespace uitest
