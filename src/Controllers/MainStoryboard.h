#pragma once
// The storyboard "Main" in code: every page scene, a controller class and the builder of its view
// tree (layout, outlets, actions). Each builder lives in the page's own *Scene.cpp; SceneKit holds
// the look they share.
namespace ui {
class View;
}
class SplashScreenViewController;
class LoginViewController;
class MainViewController;
class ConnectViewController;
class ServicesListViewController;
class ServersListViewController;
class MenuController;

namespace MainStoryboard {

inline constexpr const char* name = "Main";

// Registers every scene; later calls do nothing.
void registerScenes();

ui::View* buildSplashScreen(SplashScreenViewController& controller);
ui::View* buildLoginScreen(LoginViewController& controller);
ui::View* buildMainScreen(MainViewController& controller);
ui::View* buildConnectedScreen(ConnectViewController& controller);
ui::View* buildServicesScreen(ServicesListViewController& controller);
ui::View* buildServersScreen(ServersListViewController& controller);
ui::View* buildMenuScreen(MenuController& controller);

}  // namespace MainStoryboard
