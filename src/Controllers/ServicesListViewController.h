#pragma once
// The services of the last backend reply; a click selects one.
#include "ui/View.h"
#include "ui/ViewController.h"

class ServicesListViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
};
