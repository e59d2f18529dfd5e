#pragma once
// View controllers load their view on first use and are told once it is loaded. Window
// controllers own one window and swap its content controller.
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>

namespace ui {

class View;
class Window;

class ViewController : public QObject, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;

    // The view, loaded (and viewDidLoad run) on first use.
    View* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(View* view);

    // Builds the view; the default uses the loader the storyboard set, else an empty view.
    virtual void loadView();
    virtual void viewDidLoad() {}

    using ViewLoader = std::function<View*(ViewController&)>;
    void setViewLoader(ViewLoader loader) { loader_ = std::move(loader); }

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

private:
    QPointer<View> view_;
    ViewLoader loader_;
    std::string identifier_;
    bool loading_ = false;
};

class WindowController : public QObject, public std::enable_shared_from_this<WindowController> {
public:
    explicit WindowController(Window* window = nullptr);
    ~WindowController() override;

    // The window, created and windowDidLoad run on first use.
    Window* window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    virtual void loadWindow();
    virtual void windowDidLoad() {}
    void showWindow();

    std::shared_ptr<ViewController> contentViewController() const;
    void setContentViewController(std::shared_ptr<ViewController> controller);

protected:
    // For loadWindow overrides: the window this controller owns from now on.
    void setWindow(Window* window);

private:
    Window* window_ = nullptr;
};

}  // namespace ui
