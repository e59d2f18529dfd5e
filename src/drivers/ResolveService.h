#pragma once
// The gateway of the machine's default route, looked up once at start-up.
#include <regex>
#include <string>
#include <vector>

class ResolveService {
public:
    static ResolveService& shared();

    std::string ensDefaultRoute = "192.168.1.1";

    // Takes the gateway from "/sbin/route -n get default" when its output has exactly one
    // "gateway: " line, then prints the value in use.
    void resolveDefaultRoute();

    // The texts of every group of the match, in order (0 is the whole match); "" for a group
    // that took no part.
    static std::vector<std::string> captureGroups(const std::smatch& match, const std::string& text);

private:
    ResolveService() = default;
};
