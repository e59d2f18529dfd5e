#pragma once
// The services of the last backend reply, as they were when the page was made; a click selects
// one (and clears the country and server, so the main page picks them afresh).
#include <string>
#include <vector>

#include <QPointer>

#include "Controllers/ListPageViewController.h"

class ServicesListViewController : public ListPageViewController {
public:
    ServicesListViewController();

    QPointer<ui::TableView> ServicesList;
    // The names shown, taken when the page is made and never refreshed.
    std::vector<std::string> Services;

    void viewDidLoad() override;

    void selectClickedService();

protected:
    ui::TableView* table() const override { return ServicesList; }
    int rowCount() const override { return static_cast<int>(Services.size()); }
    Row row(int index) const override;
    void select(int index) override;
};
