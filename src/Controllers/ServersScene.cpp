#include "Controllers/ServersListViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

using namespace SceneKit;

ui::View* buildServersScreen(ServersListViewController& controller) {
    auto* root = rootView();
    auto* back = backButton();
    back->setTargetAction<ListPageViewController>(&controller, &ListPageViewController::onBackClicked);
    root->addSubview(back);
    root->addSubview(pageTitle("Servers"));
    root->addSubview(label("Pick a location", fromTop(0, 70, kWidth, 18), 12, false, kMutedText,
                           ui::TextAlignment::Center));

    auto* table = listTable(fromTop(kMargin, 104, kWidth - 2 * kMargin, kHeight - 104 - 40), "ServerCell", 32, 24);
    root->addSubview(table);
    controller.serversNSTableView = table;

    root->addSubview(versionLabel());
    return root;
}

}  // namespace MainStoryboard
