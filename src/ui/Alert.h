#pragma once
// Modal alerts: message and informative text, a style, buttons answering 1000, 1001, ... in the
// order added (one default "OK" button when none is added), and an optional accessory view.
// Tests install a modal handler that answers instead of a person.
// Shown over the program's window, dimming the page, in the pages' palette; every text shows as
// plain text, exactly as given. Return presses the first button; Escape presses "Cancel" or
// "Close", or the only button.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

class QWidget;

#include "ui/View.h"

namespace ui {


enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

constexpr long AlertFirstButtonReturn = 1000;
constexpr long AlertSecondButtonReturn = 1001;
constexpr long AlertThirdButtonReturn = 1002;

class Alert {
public:
    Alert();
    ~Alert();
    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    std::string messageText() const { return message_; }
    void setMessageText(const std::string& text) { message_ = text; }
    std::string informativeText() const { return informative_; }
    void setInformativeText(const std::string& text) { informative_ = text; }
    AlertStyle alertStyle() const { return style_; }
    void setAlertStyle(AlertStyle style) { style_ = style; }

    // Adds a button; it answers 1000 + the number of buttons added before it.
    void addButtonWithTitle(const std::string& title);
    const std::vector<std::string>& buttonTitles() const { return buttons_; }
    // The buttons the alert shows: the added ones, or the single default button.
    std::vector<std::string> shownButtonTitles() const;

    // The alert owns the accessory view.
    View* accessoryView() const { return accessory_; }
    void setAccessoryView(View* view);

    // Shows the alert and waits for an answer: the response of the chosen button. Once the
    // application is terminating it shows nothing and answers 0 at once.
    long runModal();

    // While a handler is installed, runModal asks it instead of showing anything.
    using ModalHandler = std::function<long(Alert&)>;
    static void setModalHandler(ModalHandler handler);

    // The alert being shown now (the newest when alerts are stacked): the widget that holds its
    // texts and buttons, for tests and pictures. nullptr when none is shown.
    static QWidget* shownAlert();

private:
    std::string message_;
    std::string informative_;
    AlertStyle style_ = AlertStyle::Warning;
    std::vector<std::string> buttons_;
    QPointer<View> accessory_;
};

}  // namespace ui
