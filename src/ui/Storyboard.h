#pragma once
// Storyboards: a registry of scenes by storyboard name and identifier. A scene makes a controller
// and builds its view tree (outlets and actions connected by the builder); every view of the
// tree is sent awakeFromNib once the tree is built, then the controller's viewDidLoad runs.
#include <functional>
#include <memory>
#include <string>

#include "ui/ViewController.h"

namespace ui {

class View;

class Storyboard {
public:
    using ControllerFactory = std::function<std::shared_ptr<ViewController>()>;
    using ViewBuilder = std::function<View*(ViewController&)>;
    using WindowControllerFactory = std::function<std::shared_ptr<WindowController>()>;

    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    static Storyboard storyboardWithName(const std::string& name) { return Storyboard(name); }

    static void registerScene(const std::string& storyboard, const std::string& identifier, ControllerFactory make,
                              ViewBuilder build);
    static void registerWindowScene(const std::string& storyboard, const std::string& identifier,
                                    WindowControllerFactory make);

    const std::string& name() const { return name_; }
    bool hasIdentifier(const std::string& identifier) const;

    // A new controller for the identifier (its view not yet loaded), or nullptr when unknown.
    std::shared_ptr<ViewController> instantiateControllerWithIdentifier(const std::string& identifier) const;
    template <class T = ViewController>
    std::shared_ptr<T> instantiate(const std::string& identifier) const {
        return std::dynamic_pointer_cast<T>(instantiateControllerWithIdentifier(identifier));
    }
    std::shared_ptr<WindowController> instantiateWindowControllerWithIdentifier(const std::string& identifier) const;

    // Sends awakeFromNib to the view and every view below it.
    static void awakeTree(View* root);

private:
    std::string name_;
};

}  // namespace ui
