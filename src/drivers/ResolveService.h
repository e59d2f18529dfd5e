#pragma once
// The gateway of the machine's default route, looked up once at start-up.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ResolveService {
public:
    static ResolveService& shared();

    std::string ensDefaultRoute = "192.168.1.1";

    // Takes the gateway from "/sbin/route -n get default" when its output has exactly one
    // "gateway: " line, then prints the value in use.
    void resolveDefaultRoute();
    // The same, with the wait for route on a thread of its own: the value is taken and printed
    // on a later turn of the main queue. The program starts this way, so its window does not
    // wait for the tool.
    void resolveDefaultRouteInBackground();

    // One match of "gateway: (.*)\n": (offset, length) in the searched text of the whole match
    // and of each group; nothing for a group that took no part.
    using Match = std::vector<std::optional<std::pair<std::size_t, std::size_t>>>;

    // Every match in text, in order, none overlapping. "." takes any character but a line end
    // (LF, VT, FF, CR, NEL, LS, PS), so the group is the rest of a line that ends in a line feed.
    // Linear in the text, with no recursion, so a line of any length is safe.
    static std::vector<Match> gatewayMatches(const std::string& text);

    // The gateway in route output: group 1 of the only match; nothing with no match or several.
    static std::optional<std::string> gatewayIn(const std::string& output);

    // The texts of every group of the match, in order (0 is the whole match); "" for a group
    // that took no part.
    static std::vector<std::string> captureGroups(const Match& match, const std::string& text);

private:
    ResolveService() = default;
    static std::optional<std::string> lookUpGateway();
    void useGateway(std::optional<std::string> gateway);
};
