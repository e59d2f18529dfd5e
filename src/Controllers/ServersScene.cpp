#include "Controllers/ServersListViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildServersScreen(ServersListViewController& controller) {
    auto scene = SceneKit::listScene("Servers", "Pick a location", "ServerCell", 32, 24);
    scene.back->setTargetAction<ListPageViewController>(&controller, &ListPageViewController::onBackClicked);
    controller.serversNSTableView = scene.table;
    return scene.root;
}

}  // namespace MainStoryboard
