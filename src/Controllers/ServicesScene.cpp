#include "Controllers/ServicesListViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildServicesScreen(ServicesListViewController&) { return SceneKit::rootView(); }

}  // namespace MainStoryboard
