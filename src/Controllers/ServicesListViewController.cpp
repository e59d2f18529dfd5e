#include "Controllers/ServicesListViewController.h"

#include "core/DataAdapter.h"
#include "core/StaticContext.h"

ServicesListViewController::ServicesListViewController() : Services(DataAdapter::getServiceNames()) {}

void ServicesListViewController::viewDidLoad() {
    ListPageViewController::viewDidLoad();
    attachTable();
}

ListPageViewController::Row ServicesListViewController::row(int index) const {
    const std::string& name = Services[static_cast<std::size_t>(index)];
    const auto iconName = DataAdapter::getServiceIcon(name);
    return {name, DataAdapter::getService(name)["Recommended"].boolean(),
            iconName ? ui::Image::named(*iconName) : std::nullopt};
}

void ServicesListViewController::selectClickedService() { onItemClicked(); }

void ServicesListViewController::select(int index) {
    StaticContext::selectedService = Services[static_cast<std::size_t>(index)];
    StaticContext::selectedCountry.clear();
    StaticContext::selectedServer = platform::Json();
    showMainPage();
}
