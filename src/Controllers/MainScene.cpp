#include "Controllers/MainViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildMainScreen(MainViewController&) { return SceneKit::rootView(); }

}  // namespace MainStoryboard
