#include "Controllers/MainViewController.h"

void MainViewController::viewDidLoad() { ui::ViewController::viewDidLoad(); }
