#include "ui/Storyboard.h"

#include <map>
#include <mutex>
#include <utility>

#include "ui/View.h"
#include "ui/ViewController.h"

namespace ui {
namespace {
struct Scene {
    Storyboard::ControllerFactory make;
    Storyboard::ViewBuilder build;
};
struct Registry {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Scene> scenes;
    std::map<std::pair<std::string, std::string>, Storyboard::WindowControllerFactory> windows;
};
Registry& registry() {
    static Registry r;
    return r;
}
}  // namespace

void Storyboard::registerScene(const std::string& storyboard, const std::string& identifier, ControllerFactory make,
                               ViewBuilder build) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.scenes[{storyboard, identifier}] = Scene{std::move(make), std::move(build)};
}

void Storyboard::registerWindowScene(const std::string& storyboard, const std::string& identifier,
                                     WindowControllerFactory make) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows[{storyboard, identifier}] = std::move(make);
}

bool Storyboard::hasIdentifier(const std::string& identifier) const {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.scenes.count({name_, identifier}) > 0 || r.windows.count({name_, identifier}) > 0;
}

void Storyboard::awakeTree(View* root) {
    if (!root) return;
    for (View* child : root->subviews()) awakeTree(child);
    root->awakeFromNib();
}

std::shared_ptr<ViewController> Storyboard::instantiateControllerWithIdentifier(const std::string& identifier) const {
    Scene scene;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.scenes.find({name_, identifier});
        if (it == r.scenes.end()) return nullptr;
        scene = it->second;
    }
    auto controller = scene.make ? scene.make() : std::make_shared<ViewController>();
    if (!controller) return nullptr;
    controller->setIdentifier(identifier);
    if (scene.build) {
        auto build = scene.build;
        controller->setViewLoader([build](ViewController& c) {
            View* root = build(c);
            awakeTree(root);
            return root;
        });
    }
    return controller;
}

std::shared_ptr<WindowController> Storyboard::instantiateWindowControllerWithIdentifier(const std::string& identifier) const {
    WindowControllerFactory make;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find({name_, identifier});
        if (it == r.windows.end()) return nullptr;
        make = it->second;
    }
    return make ? make() : nullptr;
}

}  // namespace ui
