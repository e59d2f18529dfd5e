#include "Controllers/MainStoryboard.h"

#include <memory>
#include <mutex>

#include "Controllers/SplashScreenViewController.h"
#include "Controllers/LoginViewController.h"
#include "Controllers/MainViewController.h"
#include "Controllers/ConnectViewController.h"
#include "Controllers/ServicesListViewController.h"
#include "Controllers/ServersListViewController.h"
#include "Controllers/MenuController.h"
#include "ui/Storyboard.h"

namespace MainStoryboard {

void registerScenes() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::Storyboard::registerScene(name, "SplashScreen", [] { return std::make_shared<SplashScreenViewController>(); },
                                      [](ui::ViewController& c) { return buildSplashScreen(static_cast<SplashScreenViewController&>(c)); });
        ui::Storyboard::registerScene(name, "LoginScreen", [] { return std::make_shared<LoginViewController>(); },
                                      [](ui::ViewController& c) { return buildLoginScreen(static_cast<LoginViewController&>(c)); });
        ui::Storyboard::registerScene(name, "MainScreen", [] { return std::make_shared<MainViewController>(); },
                                      [](ui::ViewController& c) { return buildMainScreen(static_cast<MainViewController&>(c)); });
        ui::Storyboard::registerScene(name, "ConnectedScreen", [] { return std::make_shared<ConnectViewController>(); },
                                      [](ui::ViewController& c) { return buildConnectedScreen(static_cast<ConnectViewController&>(c)); });
        ui::Storyboard::registerScene(name, "ServicesScreen", [] { return std::make_shared<ServicesListViewController>(); },
                                      [](ui::ViewController& c) { return buildServicesScreen(static_cast<ServicesListViewController&>(c)); });
        ui::Storyboard::registerScene(name, "ServersScreen", [] { return std::make_shared<ServersListViewController>(); },
                                      [](ui::ViewController& c) { return buildServersScreen(static_cast<ServersListViewController&>(c)); });
        ui::Storyboard::registerScene(name, "MenuScreen", [] { return std::make_shared<MenuController>(); },
                                      [](ui::ViewController& c) { return buildMenuScreen(static_cast<MenuController&>(c)); });
    });
}

}  // namespace MainStoryboard
