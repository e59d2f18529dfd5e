#include "Controllers/SplashScreenViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildSplashScreen(SplashScreenViewController&) { return SceneKit::rootView(); }

}  // namespace MainStoryboard
