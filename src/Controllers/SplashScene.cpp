#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"
#include "Controllers/SplashScreenViewController.h"

namespace MainStoryboard {

ui::View* buildSplashScreen(SplashScreenViewController&) {
    using namespace SceneKit;
    auto* root = rootView();
    root->addSubview(label("Zephyrmont", ui::Rect{0, 330, kWidth, 40}, 30, true, kText, ui::TextAlignment::Center));
    root->addSubview(label("Connecting\u2026", ui::Rect{0, 290, kWidth, 20}, 13, false, kMutedText,
                           ui::TextAlignment::Center));
    return root;
}

}  // namespace MainStoryboard
