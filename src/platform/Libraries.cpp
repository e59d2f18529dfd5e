#include "platform/Libraries.h"

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/Output.h"

namespace platform::libraries {
namespace {

// The sonames of the versions the program is built against.
constexpr const char* kCurlLibrary = "libcurl.so.4";
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

// Symbols are looked up in the library's own dependencies before the program's fifty-odd
// libraries, which takes a third off the load. Not under a sanitizer: the runtime intercepts
// the C library's functions (AddressSanitizer refuses such loads, ThreadSanitizer ends the
// process on each), and its allocator and interceptors must stay the only ones.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEPHYRMONT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEPHYRMONT_SANITIZED 1
#endif
#endif
#if defined(ZEPHYRMONT_SANITIZED)
constexpr int kOwnDependenciesFirst = 0;
#else
constexpr int kOwnDependenciesFirst = RTLD_DEEPBIND;
#endif

std::function<void()>& beforeCurlInitHook() {
    static auto* const hook = new std::function<void()>();  // never destroyed: a load may run at exit
    return *hook;
}

void* open(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL | kOwnDependenciesFirst);
    if (!handle) printErrorLine(std::string("zephyrmont: cannot load ") + library + ": " + ::dlerror());
    return handle;
}

template <typename Function>
bool find(void* handle, const char* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function) printErrorLine(std::string("zephyrmont: ") + library + " has no " + name);
    return function != nullptr;
}

#define ZEPHYRMONT_FIND(name) found = find(handle, library, #name, table->name) && found;

const Crypto* loadCrypto() {
    const char* library = kCryptoLibrary;
    void* handle = open(library);
    if (!handle) return nullptr;
    auto table = std::make_unique<Crypto>();
    bool found = true;
    ZEPHYRMONT_CRYPTO_FUNCTIONS(ZEPHYRMONT_FIND)
    if (!found) return nullptr;
    // Replies are decoded on a background queue that may still be busy while the process exits:
    // OpenSSL must not free its tables from an exit handler under it. Only the first
    // initialisation decides this, so it comes before libcurl, which initialises OpenSSL too.
    if (table->OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        printErrorLine("zephyrmont: OpenSSL did not initialise");
        return nullptr;
    }
    return table.release();
}

const Curl* loadCurl() {
    if (!crypto()) return nullptr;
    const char* library = kCurlLibrary;
    void* handle = open(library);
    if (!handle) return nullptr;
    auto table = std::make_unique<Curl>();
    bool found = true;
    ZEPHYRMONT_CURL_FUNCTIONS(ZEPHYRMONT_FIND)
    if (!found) return nullptr;
    if (const auto& hook = beforeCurlInitHook()) hook();
    if (table->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        printErrorLine("zephyrmont: libcurl did not initialise");
        return nullptr;
    }
    return table.release();
}

#undef ZEPHYRMONT_FIND

}  // namespace

// The tables and the libraries stay for the life of the process: other threads may be inside
// them while it exits.
const Crypto* crypto() {
    static const Crypto* const table = loadCrypto();
    return table;
}

void setBeforeCurlInitHookForTesting(std::function<void()> hook) { beforeCurlInitHook() = std::move(hook); }

const Curl* curl() {
    static const Curl* const table = loadCurl();
    return table;
}

}  // namespace platform::libraries
