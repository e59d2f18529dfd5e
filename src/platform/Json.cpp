#include "platform/Json.h"

namespace platform {

std::optional<Json> Json::parse(std::string_view text) {
    Raw raw = Raw::parse(text, nullptr, /*allow_exceptions=*/false);
    if (raw.is_discarded()) return std::nullopt;
    return Json(std::move(raw));
}

}  // namespace platform
