/*
 * Registers two handlers on the test backend. The login handler compares the username and password
 * parameters with the one account and answers with an encrypted signed-in or refused catalogue;
 * the profile handler returns the OpenVPN profile as text. Both catalogues are serialised once in
 * the constructor and captured by the login handler.
 */
#include "DemoBackend.h"

namespace demobackend {

namespace {

std::string param(const backendfixture::SeenRequest& request, const std::string& name) {
    const auto found = request.params.find(name);
    // A missing parameter reads as an empty string.
    return found == request.params.end() ? std::string() : found->second;
}

}  // namespace

DemoBackend::DemoBackend(Account account, ShadowsocksPeer shadowsocks, std::string openVpnProfile, bool welcomeMessage,
                         int port, Log log)
    : backend_(port) {
    CatalogueOptions options;
    options.shadowsocks = std::move(shadowsocks);
    // The URL already carries the real port, since backend_ is constructed in the initializer list
    // before this body runs.
    options.openVpnProfileUrl = profileUrl();
    options.welcomeMessage = welcomeMessage;
    const std::string signedIn = signedInReply(options).dump();
    const std::string refused = refusedReply().dump();
    backend_.handle(loginPath, [account = std::move(account), signedIn, refused, log](const backendfixture::SeenRequest& r) {
        const bool known = param(r, "username") == account.username && param(r, "password") == account.password;
        // The line names the user and the result, never the password.
        if (log) log("sign-in as \"" + param(r, "username") + "\": " + (known ? "OK" : "Invalid"));
        // A fresh IV and key for every reply, as the real backend does.
        return backendfixture::Reply(200, backendfixture::envelope(known ? signedIn : refused));
    });
    backend_.handle(profilePath, [profile = std::move(openVpnProfile), log](const backendfixture::SeenRequest&) {
        if (log) log("OpenVPN profile fetched");
        return backendfixture::Reply(200, profile, "text/plain; charset=utf-8");
    });
}

}  // namespace demobackend
