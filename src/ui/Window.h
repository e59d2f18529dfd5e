#pragma once
// Top-level windows. Closing a window hides it; the application goes on.
#include <memory>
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
    // deleted unless a controller owns it.
    void setContentView(View* view);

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

    // Every window that exists, in creation order.
    static std::vector<Window*> allWindows();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<View> contentView_;
    std::shared_ptr<ViewController> contentViewController_;
    WindowController* controller_ = nullptr;
};

}  // namespace ui
