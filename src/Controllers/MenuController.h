#pragma once
// Links to the provider's pages, Back, and log-out.
#include "ui/View.h"
#include "ui/ViewController.h"

class MenuController : public ui::ViewController {
public:
    void viewDidLoad() override;
};
