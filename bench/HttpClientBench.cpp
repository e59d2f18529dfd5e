// The backend reply path on a large catalogue (20,000 servers): handleEncryptedResponse against
// its floor, three bare library calls (EVP_DecodeBlock, AES-128-CBC decrypted in place, the
// library's own ordered_json parse), both in every round.
//
//   build/bench/HttpClientBench --benchmark_repetitions=5
//
// "ratio" is the reply path's time over the floor's, the median over the rounds. Under 1: the
// reply reader builds ordered objects faster than the library's ordered parse (JsonParseBench).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <string_view>

#include "Catalogue.h"
#include "Interleaved.h"
#include "core/HttpClient.h"
#include "platform/Json.h"

namespace {

constexpr int kCountries = 40;
constexpr int kServersPerCountry = 100;  // 5 * 40 * 100 = 20,000 servers

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
    return bytes;
}

std::string encrypt(const std::string& key, const std::string& iv, const std::string& plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(plain.size() + 16, '\0');
    int written = 0, last = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(iv.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<int>(bytes.size()))));
    return out;
}

struct Fixture {
    std::string plaintext = bench::catalogueReply(kCountries, kServersPerCountry).dump();
    std::string key = randomBytes(16);
    std::string iv = randomBytes(16);
    std::string ciphertext = encrypt(key, iv, plaintext);
    std::string body = base64(iv + ciphertext + key);
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// The floor: what any reader of the envelope must do, as bare library calls.
bool floorPath(const std::string& body) {
    const std::size_t padding = body.size() >= 2 ? (body[body.size() - 1] == '=') + (body[body.size() - 2] == '=') : 0;
    const std::size_t capacity = body.size() / 4 * 3;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[capacity]);
    const int decoded = EVP_DecodeBlock(bytes.get(), reinterpret_cast<const unsigned char*>(body.data()),
                                        static_cast<int>(body.size()));
    if (decoded < 48) return false;
    const std::size_t n = static_cast<std::size_t>(decoded) - padding;
    unsigned char* cipher = bytes.get() + 16;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    const bool decrypted = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, bytes.get() + n - 16, bytes.get()) == 1 &&
                           EVP_DecryptUpdate(ctx, cipher, &written, cipher, static_cast<int>(n - 32)) == 1 &&
                           EVP_DecryptFinal_ex(ctx, cipher + written, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!decrypted) return false;
    const std::string_view plaintext(reinterpret_cast<const char*>(cipher), static_cast<std::size_t>(written + last));
    const auto root = nlohmann::ordered_json::parse(plaintext, nullptr, /*allow_exceptions=*/false);
    return root.is_object();
}

void BM_ReplyPathAgainstFloor(benchmark::State& state) {
    const auto& f = fixture();
    platform::UrlResponse response;
    response.received = true;
    response.statusCode = 200;
    response.body = f.body;
    bool accepted = false;
    const HttpClient::JsonCompletion completion = [&](std::optional<platform::Json> json, std::optional<std::string>) {
        accepted = json.has_value();
    };
    bool floorAccepted = false;

    bench::Interleaved rounds;
    rounds.add("handleEncryptedResponse", [&] { HttpClient::handleEncryptedResponse(response, completion); });
    rounds.add("floor", [&] { floorAccepted = floorPath(f.body); });
    rounds.run(state);
    if (!accepted || !floorAccepted) state.SkipWithError("reply rejected");

    state.counters["reply_ms"] = rounds.medianPerWork(0) * 1e3;
    state.counters["floor_ms"] = rounds.medianPerWork(1) * 1e3;
    state.counters["ratio"] = rounds.medianRatio(0, 1);
    state.counters["servers"] = bench::kCatalogueServices * kCountries * kServersPerCountry;
    state.counters["json_bytes"] = static_cast<double>(f.plaintext.size());
}

BENCHMARK(BM_ReplyPathAgainstFloor)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace

BENCHMARK_MAIN();
