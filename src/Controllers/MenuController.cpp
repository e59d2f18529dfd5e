#include "Controllers/MenuController.h"

void MenuController::viewDidLoad() { ui::ViewController::viewDidLoad(); }
