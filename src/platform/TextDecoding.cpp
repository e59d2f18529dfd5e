#include "platform/TextDecoding.h"

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter openStrict(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !converter) return nullptr;
    // Fail on bytes the charset cannot map instead of substituting them.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int64_t>(bytes.size());
    int64_t i = 0;
    while (i < length) {
        // ASCII runs are the common case: skip them eight bytes at a time.
        while (length - i >= 8) {
            uint64_t word;
            std::memcpy(&word, s + i, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= length) break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    bool ascii = true;
    for (auto& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) ascii = false;
        if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
    }
    if (ascii || !isValidUtf8(text)) return out;
    // Root-locale rules, as the process locale (set by the window toolkit) must not change them.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    out.clear();
    unicode.toUTF8String(out);
    return out;
}

std::optional<std::string> decodeText(std::string_view bytes, std::string_view charset) {
    std::string name(charset);
    if (name.empty()) name = "ISO-8859-1";
    if (name.find('\0') != std::string::npos) return std::nullopt;
    if (bytes.empty()) {
        return openStrict(name) ? std::optional<std::string>(std::string()) : std::nullopt;
    }
    Converter source = openStrict(name);
    Converter target = openStrict("UTF-8");
    if (!source || !target) return std::nullopt;

    std::string out;
    out.resize(bytes.size() * 3 + 16);
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        char* outPos = out.data();
        const char* inPos = bytes.data();
        ucnv_convertEx(target.get(), source.get(), &outPos, out.data() + out.size(), &inPos,
                       bytes.data() + bytes.size(), nullptr, nullptr, nullptr, nullptr, /*reset=*/true,
                       /*flush=*/true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(outPos - out.data()));
        return out;
    }
}

}  // namespace platform
