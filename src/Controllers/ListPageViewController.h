#pragma once
// The pattern the services list and the servers list share: a table of CommonViewCell rows
// (picture, title, recommended badge) whose click makes the row's entry the selection and shows
// the main page; Back shows the main page and changes nothing.
//
// The two lists differ in where their rows come from (the service names when the page is made;
// every server of the selected service, sorted by "_order", when its view loads), in the row's
// picture (the service icon; the flag of the server's region) and in what a click selects (a
// service, which clears the country and server; a server with its country's name).
#include <optional>
#include <string>

#include "core/Pages.h"
#include "ui/Image.h"
#include "ui/TableView.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class ListPageViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
public:
    // The row the table's last click hit becomes the selection; a click on no row does nothing.
    void onItemClicked(ui::Control* sender = nullptr);
    void onBackClicked(ui::Control* sender);
    // Posts a page request for the main page (the back button too: not Back).
    void showMainPage();

    int numberOfRowsInTableView(ui::TableView& tableView) override;
    ui::View* viewForTableColumn(ui::TableView& tableView, const std::string& columnIdentifier, int row) override;

protected:
    struct Row {
        std::string title;
        bool recommended = false;
        std::optional<ui::Image> picture;
    };

    // The table outlet of the page.
    virtual ui::TableView* table() const = 0;
    virtual int rowCount() const = 0;
    virtual Row row(int index) const = 0;
    virtual void select(int index) = 0;

    // Wires the table to this page: data source, delegate and the click action (no target, so
    // the click finds the page up the view tree).
    void attachTable();
};
