#include "Controllers/ServersListViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildServersScreen(ServersListViewController&) { return SceneKit::rootView(); }

}  // namespace MainStoryboard
