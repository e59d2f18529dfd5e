#include "Controllers/ConnectViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildConnectedScreen(ConnectViewController&) { return SceneKit::rootView(); }

}  // namespace MainStoryboard
