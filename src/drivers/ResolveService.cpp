#include "drivers/ResolveService.h"

#include <string_view>

#include "drivers/DriverSupport.h"
#include "drivers/ProcessHelper.h"
#include "platform/Dispatch.h"

namespace {

// The length in bytes of the line end at i, 0 when there is none. Text is UTF-8, so the lead
// bytes 0xC2 and 0xE2 only ever start a character.
std::size_t lineEndAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
    const unsigned c = byte(i);
    if (c >= 0x0A && c <= 0x0D) return 1;                                       // LF, VT, FF, CR
    if (c == 0xC2 && byte(i + 1) == 0x85) return 2;                              // NEL
    // Or-ing with 1 maps 0xA8 onto 0xA9, so both E2 80 A8 (LS) and E2 80 A9 (PS) count as
    // three-byte line ends.
    if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) | 1) == 0xA9) return 3;  // LS, PS
    return 0;
}

}  // namespace

ResolveService& ResolveService::shared() {
    // Never deleted, so the instance is never destroyed and stays usable for the whole run.
    static ResolveService* const instance = new ResolveService();
    return *instance;
}

std::vector<ResolveService::Match> ResolveService::gatewayMatches(const std::string& text) {
    static constexpr std::string_view prefix = "gateway: ";
    std::vector<Match> matches;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = text.find(prefix, from);
        if (start == std::string::npos) break;
        std::size_t end = start + prefix.size();
        while (end < text.size() && lineEndAt(text, end) == 0) ++end;
        if (end < text.size() && text[end] == '\n') {
            matches.push_back({{{start, end + 1 - start}}, {{start + prefix.size(), end - start - prefix.size()}}});
            from = end + 1;
        } else {
            // No match can start before this line end: each would run into it as well.
            from = end;
        }
    }
    return matches;
}

std::optional<std::string> ResolveService::gatewayIn(const std::string& output) {
    const auto matches = gatewayMatches(output);
    // Zero or several gateway lines are treated as no answer, so the caller keeps its current
    // value.
    if (matches.size() != 1) return std::nullopt;
    return captureGroups(matches.front(), output)[1];
}

std::vector<std::string> ResolveService::captureGroups(const Match& match, const std::string& text) {
    std::vector<std::string> groups;
    for (const auto& range : match) {
        groups.push_back(range ? text.substr(range->first, range->second) : std::string());
    }
    return groups;
}

std::optional<std::string> ResolveService::lookUpGateway() {
    const auto output = ProcessHelper::execute({"/sbin/route", "-n", "get", "default"});
    return output ? gatewayIn(*output) : std::nullopt;
}

void ResolveService::useGateway(std::optional<std::string> gateway) {
    if (gateway) ensDefaultRoute = std::move(*gateway);
    drivers::printLine("Using Default Route :  " + ensDefaultRoute);
}

void ResolveService::resolveDefaultRoute() { useGateway(lookUpGateway()); }

void ResolveService::resolveDefaultRouteInBackground() {
    platform::globalBackground().async([] {
        auto gateway = lookUpGateway();
        // The lookup runs off the main queue, but the field is written and printed only on the
        // main queue.
        platform::MainQueue::async([gateway = std::move(gateway)]() mutable { shared().useGateway(std::move(gateway)); });
    });
}
