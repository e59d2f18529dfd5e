#include "Controllers/PageActions.h"

#include <chrono>

#include "core/HttpClient.h"
#include "core/NotificationKeys.h"
#include "core/StaticContext.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

namespace Controllers {
namespace {
std::function<double()>& clock() {
    static std::function<double()> c;
    return c;
}
}  // namespace

void requestPage(Pages page) {
    platform::defaultCenter().post(NotificationKeys::ChangePage, {{NotificationKeys::PageName, page}});
}

std::string versionText() { return "Version : " + platform::bundle::infoValue("CFBundleShortVersionString"); }

void openSettingsUrl(const std::string& key) {
    if (!StaticContext::apiResponse) return;
    const auto url = (*StaticContext::apiResponse)["Settings"][key].optionalText();
    if (url) HttpClient::openUrl(*url);
}

double secondsSince1970() {
    if (clock()) return clock()();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void setClock(std::function<double()> c) { clock() = std::move(c); }

}  // namespace Controllers
