#include "Controllers/ConnectViewController.h"

void ConnectViewController::viewDidLoad() { ui::ViewController::viewDidLoad(); }
