#include "Controllers/ServersListViewController.h"

void ServersListViewController::viewDidLoad() { ui::ViewController::viewDidLoad(); }
