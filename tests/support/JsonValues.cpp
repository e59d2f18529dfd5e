#include "support/JsonValues.h"

#include <vector>

namespace testsupport {

std::size_t valuesIn(const platform::Json& root) {
    std::size_t count = 0;
    std::vector<const platform::Json::Raw*> pending{&root.raw()};
    while (!pending.empty()) {
        const platform::Json::Raw* value = pending.back();
        pending.pop_back();
        ++count;
        if (!value->is_structured()) continue;  // the library iterates a scalar as itself
        for (const auto& inner : *value) pending.push_back(&inner);
    }
    return count;
}

std::string paddedReply(std::size_t values) {
    // 13 values before the padding's zeros.
    std::string text = R"({"User":{"Status":"OK"},"Settings":{},"Services":[{"name":"OpenVPN","countries":)"
                       R"({"Germany":[{"ServerName":"Berlin","_gid":"DE"}]}}],"Padding":[)";
    text.reserve(text.size() + 2 * values);
    for (std::size_t i = 13; i < values; ++i) text += i > 13 ? ",0" : "0";
    return text + "]}";
}

}  // namespace testsupport
