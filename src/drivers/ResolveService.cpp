#include "drivers/ResolveService.h"

#include "drivers/DriverSupport.h"
#include "drivers/ProcessHelper.h"

ResolveService& ResolveService::shared() {
    static ResolveService* const instance = new ResolveService();
    return *instance;
}

std::vector<std::string> ResolveService::captureGroups(const std::smatch& match, const std::string& text) {
    std::vector<std::string> groups;
    for (std::size_t i = 0; i < match.size(); ++i) {
        if (!match[i].matched) {
            groups.emplace_back();
            continue;
        }
        const auto begin = static_cast<std::size_t>(match[i].first - text.begin());
        groups.push_back(text.substr(begin, static_cast<std::size_t>(match[i].length())));
    }
    return groups;
}

void ResolveService::resolveDefaultRoute() {
    if (const auto output = ProcessHelper::execute({"/sbin/route", "-n", "get", "default"})) {
        // "." stops at line ends, so the group is the rest of the line; the line feed is required.
        static const std::regex pattern("gateway: (.*)\n");
        std::vector<std::vector<std::string>> matches;
        for (auto it = std::sregex_iterator(output->begin(), output->end(), pattern); it != std::sregex_iterator();
             ++it) {
            matches.push_back(captureGroups(*it, *output));
        }
        if (matches.size() == 1) ensDefaultRoute = matches.front()[1];
    }
    drivers::printLine("Using Default Route :  " + ensDefaultRoute);
}
