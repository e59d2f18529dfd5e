#pragma once
// Top-level windows. Closing a window hides it; the application goes on. The platform's Quit
// (Ctrl+Q) in any window terminates the application.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "ui/View.h"
#include <QWidget>

#include "ui/Geometry.h"

namespace ui {

class ViewController;
class WindowController;

class Window : public QWidget {
public:
    explicit Window(const Rect& contentRect = {0, 0, 480, 640});
    ~Window() override;

    View* contentView() const { return contentView_; }
    // The window shows the view, filling its content area; the view before is detached, and
    // deleted unless a controller owns it. A window without a fixed size first takes the view's
    // size.
    void setContentView(View* view);

    // One size for every content view from now on: content views are sized to it, never the
    // window to them, and the user cannot resize the window.
    void setFixedContentSize(Size size);
    std::optional<Size> fixedContentSize() const { return fixedSize_; }

    // Shows the controller's view (loading it first) and keeps the controller. The one replaced
    // is let go once the current event or main-queue turn is over, never inside the call.
    std::shared_ptr<ViewController> contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);

    WindowController* windowController() const { return controller_; }
    void setWindowController(WindowController* c) { controller_ = c; }

    std::string title() const;
    void setTitle(const std::string& title);

    void orderFront();
    void makeKeyAndOrderFront();
    void orderOut();
    bool isVisible() const { return QWidget::isVisible(); }

    double backingScaleFactor() const;

    // Run work on a later turn of the main queue once a view of this window has painted: for the
    // first time (on the next turn when one has already), or after this call. For work that would
    // otherwise hold up that paint; a window that is never painted never runs it.
    void afterFirstPaint(std::function<void()> work);
    void afterNextPaint(std::function<void()> work);
    // The window's views report each paint here.
    void viewPainted();

    // Every window that exists, in creation order.
    static std::vector<Window*> allWindows();

    // Unless a control of the content view has the keyboard (where the user left it), puts the
    // caret in the content's first empty text field in reading order; when every field is
    // filled, in the last, its text selected so typing replaces it. Done whenever content is
    // shown; an alert over the window keeps the keyboard. The window keeps its focus widget
    // while hidden or inactive, so the caret is there again when the window comes back.
    void focusFirstEmptyField();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Return that nothing took presses the default button (key equivalent "\r").
    void keyPressEvent(QKeyEvent* event) override;
    // Tab goes through the page's controls in reading order: top to bottom, left to right.
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<View> contentView_;
    std::optional<Size> fixedSize_;
    std::shared_ptr<ViewController> contentViewController_;
    WindowController* controller_ = nullptr;
    bool painted_ = false;
    std::vector<std::function<void()>> afterPaint_;
};

}  // namespace ui
