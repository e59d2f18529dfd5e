#include "Controllers/ListPageViewController.h"

#include "Controllers/PageActions.h"
#include "controls/CommonViewCell.h"

void ListPageViewController::attachTable() {
    if (auto* t = table()) {
        t->setDataSource(this);
        t->setDelegate(this);
        t->setAction(&ListPageViewController::onItemClicked);
    }
}

int ListPageViewController::numberOfRowsInTableView(ui::TableView&) { return rowCount(); }

ui::View* ListPageViewController::viewForTableColumn(ui::TableView& tableView, const std::string& columnIdentifier,
                                                     int index) {
    auto* view = tableView.makeViewWithIdentifier(columnIdentifier, this);
    auto* cell = dynamic_cast<controls::CommonViewCell*>(view);
    if (!cell) {
        delete view;
        return nullptr;
    }
    Row entry = row(index);
    cell->titleNSTextField()->setStringValue(entry.title);
    cell->detailNSTextField()->setHidden(!entry.recommended);
    cell->iconNSImageView()->setImage(std::move(entry.picture));
    return cell;
}

void ListPageViewController::onItemClicked(ui::Control*) {
    auto* t = table();
    if (!t) return;
    const int clicked = t->clickedRow();
    if (clicked < 0 || clicked >= rowCount()) return;
    select(clicked);
}

void ListPageViewController::onBackClicked(ui::Control*) { showMainPage(); }

void ListPageViewController::showMainPage() { Controllers::requestPage(Pages::Main); }
