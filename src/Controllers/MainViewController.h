#pragma once
// The selected service and server, and the connect button; the update prompt and the server
// message.
#include "ui/View.h"
#include "ui/ViewController.h"

class MainViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
};
