#include "platform/Crypto.h"

#include <array>
#include <memory>

#include "platform/Libraries.h"

namespace platform::crypto {
namespace {

constexpr std::array<bool, 256> base64Alphabet() {
    std::array<bool, 256> table{};
    for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = true;
    for (char c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = true;
    for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
    table['+'] = true;
    table['/'] = true;
    return table;
}
constexpr auto kAlphabet = base64Alphabet();

struct CipherContextFree {
    const libraries::Crypto* openssl;
    void operator()(EVP_CIPHER_CTX* ctx) const { openssl->EVP_CIPHER_CTX_free(ctx); }
};

// Decrypts `length` bytes at `in` into `out` (which may be `in` itself); the plaintext length,
// or -1 on any failure.
long decrypt(std::string_view key, std::string_view iv, const unsigned char* in, std::size_t length,
             unsigned char* out) {
    if (key.size() != 16 || iv.size() != 16) return -1;
    if (length == 0 || length % 16 != 0 || length > static_cast<std::size_t>(INT32_MAX)) return -1;
    const libraries::Crypto* openssl = libraries::crypto();
    if (!openssl) return -1;
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(openssl->EVP_CIPHER_CTX_new(), CipherContextFree{openssl});
    if (!ctx) return -1;
    if (openssl->EVP_DecryptInit_ex(ctx.get(), openssl->EVP_aes_128_cbc(), nullptr,
                                    reinterpret_cast<const unsigned char*>(key.data()),
                                    reinterpret_cast<const unsigned char*>(iv.data())) != 1) {
        return -1;
    }
    int written = 0;
    if (openssl->EVP_DecryptUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) != 1) return -1;
    int last = 0;
    if (openssl->EVP_DecryptFinal_ex(ctx.get(), out + written, &last) != 1) return -1;
    return static_cast<long>(written) + last;
}

}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t body = text.size() - padding;
    for (std::size_t i = 0; i < body; ++i) {
        if (!kAlphabet[static_cast<unsigned char>(text[i])]) return std::nullopt;
    }
    if (text.empty()) return std::string();
    const libraries::Crypto* openssl = libraries::crypto();
    if (!openssl) return std::nullopt;
    // Validated above, so OpenSSL's looser block decoder sees only clean input.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int decoded = openssl->EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                                 reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) return std::nullopt;
    bytes.resize(bytes.size() - padding);
    return bytes;
}

std::optional<std::string> aes128CbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext) {
    std::string plain(ciphertext.size(), '\0');
    const long length = decrypt(key, iv, reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size(),
                                reinterpret_cast<unsigned char*>(plain.data()));
    if (length < 0) return std::nullopt;
    plain.resize(static_cast<std::size_t>(length));
    return plain;
}

std::optional<std::size_t> aes128CbcDecryptInPlace(std::string_view key, std::string_view iv, char* data,
                                                   std::size_t length) {
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    const long plain = decrypt(key, iv, bytes, length, bytes);
    if (plain < 0) return std::nullopt;
    return static_cast<std::size_t>(plain);
}

}  // namespace platform::crypto
