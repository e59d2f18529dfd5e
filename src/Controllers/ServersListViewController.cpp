#include "Controllers/ServersListViewController.h"

#include <algorithm>
#include <cstdint>

#include "core/DataAdapter.h"
#include "core/StaticContext.h"
#include "platform/RegionNames.h"

void ServersListViewController::viewDidLoad() {
    ListPageViewController::viewDidLoad();
    serverList = DataAdapter::getAllServers(StaticContext::selectedService);
    sortServersByOrder();
    attachTable();
}

void ServersListViewController::sortServersByOrder() {
    // Each key read once, not once per comparison.
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    keys.reserve(serverList.size());
    for (std::size_t i = 0; i < serverList.size(); ++i) keys.emplace_back(serverList[i]["_order"].integer(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<platform::Json> sorted;
    sorted.reserve(serverList.size());
    for (const auto& key : keys) sorted.push_back(std::move(serverList[key.second]));
    serverList = std::move(sorted);
}

ListPageViewController::Row ServersListViewController::row(int index) const {
    const platform::Json& server = serverList[static_cast<std::size_t>(index)];
    return {server["ServerName"].text(), server["Recommended"].boolean(), ui::Image::named(server["_gid"].text())};
}

void ServersListViewController::selectClickedServer() { onItemClicked(); }

void ServersListViewController::select(int index) {
    const platform::Json record = serverList[static_cast<std::size_t>(index)];
    StaticContext::selectedCountry = platform::regionDisplayName(record["_gid"].text()).value_or("Unknown");
    StaticContext::selectedServer = record;
    showMainPage();
}
