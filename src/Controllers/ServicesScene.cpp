#include "Controllers/ServicesListViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildServicesScreen(ServicesListViewController& controller) {
    auto scene = SceneKit::listScene("Services", "Choose how your connection is made", "ServiceCell", 32, 32);
    scene.back->setTargetAction<ListPageViewController>(&controller, &ListPageViewController::onBackClicked);
    controller.ServicesList = scene.table;
    return scene.root;
}

}  // namespace MainStoryboard
