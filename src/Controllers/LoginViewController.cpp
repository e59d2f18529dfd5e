#include "Controllers/LoginViewController.h"

void LoginViewController::viewDidLoad() { ui::ViewController::viewDidLoad(); }
