#include "Controllers/ServicesListViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

using namespace SceneKit;

ui::View* buildServicesScreen(ServicesListViewController& controller) {
    auto* root = rootView();
    auto* back = backButton();
    back->setTargetAction<ListPageViewController>(&controller, &ListPageViewController::onBackClicked);
    root->addSubview(back);
    root->addSubview(pageTitle("Services"));
    root->addSubview(label("Choose how your connection is made", fromTop(0, 70, kWidth, 18), 12, false, kMutedText,
                           ui::TextAlignment::Center));

    auto* table = listTable(fromTop(kMargin, 104, kWidth - 2 * kMargin, kHeight - 104 - 40), "ServiceCell", 32, 32);
    root->addSubview(table);
    controller.ServicesList = table;

    root->addSubview(versionLabel());
    return root;
}

}  // namespace MainStoryboard
