#pragma once
// The demo backend: the test backend on 127.0.0.1 answering the login path with real encrypted
// replies for one account (any other credentials read "Invalid"), and serving the OpenVPN
// profile that the catalogue's OpenVPN servers name.
#include <functional>
#include <string>

#include "BackendFixture.h"
#include "DemoCatalogue.h"

namespace demobackend {

struct Account {
    std::string username = "demo";
    std::string password = "demo";
};

class DemoBackend {
public:
    static constexpr const char* loginPath = "/api/mac";
    static constexpr const char* profilePath = "/profiles/demo.ovpn";

    // One line per request answered, for the person watching; never a password.
    using Log = std::function<void(const std::string& line)>;

    // port 0 picks a free one.
    DemoBackend(Account account, ShadowsocksPeer shadowsocks, std::string openVpnProfile, bool welcomeMessage = false,
                int port = 0, Log log = nullptr);

    int port() const { return backend_.port(); }
    // The base URL the program signs in at: "http://127.0.0.1:<port>/api/mac".
    std::string loginEndpoint() const { return backend_.url(loginPath); }
    std::string profileUrl() const { return backend_.url(profilePath); }
    // Every request seen so far.
    std::vector<backendfixture::SeenRequest> requests() const { return backend_.requests(); }

private:
    backendfixture::Backend backend_;
};

}  // namespace demobackend
