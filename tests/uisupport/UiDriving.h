#pragma once
// Driving the toolkit the way a person does: clicks go through Qt's mouse events at a point of
// the window (so hit-testing, the press and release handlers and the control's own target and
// action all take part), keys are typed into the widget that has the focus, alerts are answered
// through the alert handler (AlertRecorder).
#include <functional>
#include <string>

#include <Qt>

#include "ui/Application.h"
#include "ui/Geometry.h"
#include "uisupport/AlertRecorder.h"

class QWidget;

namespace ui {
class View;
class TableView;
class TextField;
}  // namespace ui

namespace uitest {

// The one application of the test process, made on first use; it lives until the process ends.
ui::Application& app();

// Shows the view's window when it is not shown yet and waits until it can take input.
void showWindowOf(ui::View& view);

// A left click at the view's centre, or at a point of its own coordinates. What lies on top gets
// the click, as it would for a person; a disabled control lets it through.
void click(ui::View& view);
void clickAt(ui::View& view, ui::Point pointInView);
// A click at the view's centre with whileHeld run between the press and the release: what the
// program does meanwhile comes before the click's action.
void click(ui::View& view, const std::function<void()>& whileHeld);

// Scrolls the row into view when needed, then clicks its centre. A row past the last one is a
// click into the empty area below the last row.
void clickRow(ui::TableView& table, int row);
void clickBelowLastRow(ui::TableView& table);

// Types into the field's editor, after what it holds already; clearAndType replaces it first.
void typeText(ui::TextField& field, const std::string& text);
void clearAndType(ui::TextField& field, const std::string& text);

// One key press and release, to the field's editor for a text field, else to the widget of the
// view's window that has the focus (the view itself when nothing inside it has).
void pressKey(ui::View& view, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Keys typed at the keyboard with nothing chosen first: each goes to the window that has the
// keyboard, and from there to whatever has the focus in it (the window itself when nothing has).
// "\t" is Tab and "\r" Return. Fails the test when no window has the keyboard.
void typeAtKeyboard(const std::string& keys);

// The real alert (no handler installed): runs `act` from inside the alert's wait once it shows.
// Fails the test when no alert shows within a generous bound.
void whenAlertShown(std::function<void(QWidget& alert)> act);
// One key press and release to the widget of the shown alert that has the focus, as typed.
void pressKeyInAlert(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace uitest
