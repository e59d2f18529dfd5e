#pragma once
// Sign-in with a user name and password; account-state alerts and links.
#include "ui/View.h"
#include "ui/ViewController.h"

class LoginViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
};
