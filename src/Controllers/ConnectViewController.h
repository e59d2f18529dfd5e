#pragma once
// What the window shows while a tunnel is up: server, service and the time since it came up.
#include "ui/View.h"
#include "ui/ViewController.h"

class ConnectViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
};
