#include "Controllers/SplashScreenViewController.h"

void SplashScreenViewController::viewDidLoad() { ui::ViewController::viewDidLoad(); }
