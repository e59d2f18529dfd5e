#include "Controllers/ServicesListViewController.h"

void ServicesListViewController::viewDidLoad() { ui::ViewController::viewDidLoad(); }
