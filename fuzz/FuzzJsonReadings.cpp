// Decrypted reply text through the JSON reader, every reading of every value, and the catalogue
// readers over it as the accepted reply.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/DataAdapter.h"
#include "core/StaticContext.h"
#include "platform/Json.h"

namespace {

void readAll(const platform::Json& value) {
    (void)value.text();
    (void)value.optionalText();
    (void)value.integer();
    (void)value.boolean();
    if (const auto plain = value.plainMap()) {
        for (const auto& [name, member] : value.map()) {
            (void)plain->text(name);
            if (!plain->contains(name)) __builtin_trap();
            readAll(member);
        }
    }
    for (const auto& element : value.list()) readAll(element);
    if (!(value == value)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = platform::Json::parse(text);
    if (!parsed) return 0;
    readAll(*parsed);

    StaticContext::apiResponse = *parsed;
    (void)DataAdapter::getDefaultService();
    for (const auto& name : DataAdapter::getServiceNames()) {
        (void)DataAdapter::getService(name);
        (void)DataAdapter::getServiceIcon(name);
        for (const auto& country : DataAdapter::getCountries(name)) {
            for (const auto& server : DataAdapter::getServers(name, country)) readAll(server);
        }
    }
    StaticContext::apiResponse.reset();
    return 0;
}
