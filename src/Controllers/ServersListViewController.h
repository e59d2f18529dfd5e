#pragma once
// Every server of the selected service, those of all its countries in one list, sorted by
// "_order"; a click selects one, with its region's English name as the country.
#include <vector>

#include <QPointer>

#include "Controllers/ListPageViewController.h"
#include "platform/Json.h"

class ServersListViewController : public ListPageViewController {
public:
    QPointer<ui::TableView> serversNSTableView;
    // The servers shown, row i being entry i; filled once when the view loads.
    std::vector<platform::Json> serverList;

    void viewDidLoad() override;

    // Stable: servers with equal "_order" keep the order of countries and of each country's list.
    void sortServersByOrder();
    void selectClickedServer();

protected:
    ui::TableView* table() const override { return serversNSTableView; }
    int rowCount() const override { return static_cast<int>(serverList.size()); }
    Row row(int index) const override;
    void select(int index) override;
};
