#include "Controllers/MenuController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildMenuScreen(MenuController&) { return SceneKit::rootView(); }

}  // namespace MainStoryboard
