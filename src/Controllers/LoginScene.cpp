#include "Controllers/LoginViewController.h"
#include "Controllers/MainStoryboard.h"
#include "Controllers/SceneKit.h"

namespace MainStoryboard {

ui::View* buildLoginScreen(LoginViewController&) { return SceneKit::rootView(); }

}  // namespace MainStoryboard
