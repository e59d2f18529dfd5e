// The backend reply path on a large catalogue (20,000 servers): handleEncryptedResponse against
// the sum of its three unavoidable steps (Base64 decode, AES decrypt, JSON parse) measured in
// the same run, and the catalogue readers on that reply.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DataAdapter.h"
#include "core/HttpClient.h"
#include "core/StaticContext.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

namespace {

constexpr int kServices = 5;
constexpr int kCountries = 40;
constexpr int kServersPerCountry = 100;  // 5 * 40 * 100 = 20,000 servers

std::string randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
    return bytes;
}

std::string catalogueJson() {
    nlohmann::ordered_json root;
    root["User"] = {{"Status", "OK"}, {"Expire", "2030-01-01"}};
    root["Settings"] = {{"WebsiteUrl", "https://example.net"}, {"MacVersion", "12"}, {"MacForceUpdate", "false"}};
    const char* names[kServices] = {"OpenVPN", "Cisco", "VPN Connect", "Shadowsocks", "L2TP"};
    auto services = nlohmann::ordered_json::array();
    int serial = 0;
    for (const char* name : names) {
        nlohmann::ordered_json service;
        service["name"] = name;
        service["Recommended"] = true;
        nlohmann::ordered_json countries = nlohmann::ordered_json::object();
        for (int c = 0; c < kCountries; ++c) {
            auto servers = nlohmann::ordered_json::array();
            for (int s = 0; s < kServersPerCountry; ++s, ++serial) {
                servers.push_back({{"ServerName", "Server " + std::to_string(serial)},
                                   {"Recommended", s % 7 == 0 ? "yes" : "no"},
                                   {"_gid", "C" + std::to_string(c)},
                                   {"_order", s},
                                   {"Address", "host" + std::to_string(serial) + ".example.net"},
                                   {"Port", 8388 + s},
                                   {"Password", "pw-" + std::to_string(serial)},
                                   {"Encryption", "aes-256-gcm"},
                                   {"Obfs", "plain"},
                                   {"Protocol", "origin"},
                                   {"Secret", "shared-secret"},
                                   {"Profile", "http://example.net/profiles/" + std::to_string(serial) + ".ovpn"}});
            }
            countries["Country " + std::to_string(c)] = servers;
        }
        service["countries"] = countries;
        services.push_back(service);
    }
    root["Services"] = services;
    return root.dump();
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
    std::string plaintext = catalogueJson();
    std::string key = randomBytes(16);
    std::string iv = randomBytes(16);
    std::string ciphertext = encrypt(key, iv, plaintext);
    std::string body = base64(iv + ciphertext + key);
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_Base64Decode(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(platform::crypto::base64Decode(f.body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.body.size()));
}

void BM_AesDecrypt(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(platform::crypto::aes128CbcDecrypt(f.key, f.iv, f.ciphertext));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.ciphertext.size()));
}

void BM_JsonParse(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(platform::Json::parse(f.plaintext));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.plaintext.size()));
}

void BM_HandleEncryptedResponse(benchmark::State& state) {
    const auto& f = fixture();
    platform::UrlResponse response;
    response.received = true;
    response.statusCode = 200;
    response.body = f.body;
    bool accepted = false;
    const HttpClient::JsonCompletion completion = [&](std::optional<platform::Json> json, std::optional<std::string>) {
        accepted = json.has_value();
    };
    for (auto _ : state) {
        HttpClient::handleEncryptedResponse(response, completion);
        if (!accepted) state.SkipWithError("reply rejected");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.body.size()));
}

void storeCatalogue() {
    if (!StaticContext::apiResponse || DataAdapter::getServiceNames().size() != kServices) {
        StaticContext::apiResponse = *platform::Json::parse(fixture().plaintext);
    }
}

void BM_GetServiceNames(benchmark::State& state) {
    storeCatalogue();
    for (auto _ : state) benchmark::DoNotOptimize(DataAdapter::getServiceNames());
}
void BM_GetService(benchmark::State& state) {
    storeCatalogue();
    for (auto _ : state) benchmark::DoNotOptimize(DataAdapter::getService("L2TP"));
}
void BM_GetCountries(benchmark::State& state) {
    storeCatalogue();
    for (auto _ : state) benchmark::DoNotOptimize(DataAdapter::getCountries("L2TP"));
}
void BM_GetServers(benchmark::State& state) {
    storeCatalogue();
    for (auto _ : state) benchmark::DoNotOptimize(DataAdapter::getServers("L2TP", "Country 39"));
}
void BM_GetDefaultService(benchmark::State& state) {
    storeCatalogue();
    for (auto _ : state) benchmark::DoNotOptimize(DataAdapter::getDefaultService());
}

BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AesDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleEncryptedResponse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetServiceNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetService)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetCountries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetServers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetDefaultService)->Unit(benchmark::kMicrosecond);

// Prints the console table, then the ratio of the whole reply path to its three steps.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration) times_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // The median of the repetitions (--benchmark_repetitions), so one noisy run does not decide.
        const auto get = [&](const char* name) {
            if (const auto median = medians_.find(name); median != medians_.end()) return median->second;
            const auto found = times_.find(name);
            if (found == times_.end() || found->second.empty()) return 0.0;
            auto values = found->second;
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        const double parts = get("BM_Base64Decode") + get("BM_AesDecrypt") + get("BM_JsonParse");
        const double whole = get("BM_HandleEncryptedResponse");
        if (parts > 0 && whole > 0) {
            std::cout << "catalogue: " << fixture().plaintext.size() << " bytes of JSON, "
                      << kServices * kCountries * kServersPerCountry << " servers\n"
                      << "handleEncryptedResponse / (Base64 + AES + JSON parse) = " << whole / parts << "\n";
        }
    }

private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
