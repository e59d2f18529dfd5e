#pragma once
// Every server of the selected service, sorted by "_order"; a click selects one.
#include "ui/View.h"
#include "ui/ViewController.h"

class ServersListViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
};
