#pragma once
// The first page of every run: the root check, the relaunch as root, backend discovery and the
// stored-credential check.
#include "ui/View.h"
#include "ui/ViewController.h"

class SplashScreenViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
};
