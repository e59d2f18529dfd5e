#pragma once
// libcurl and libcrypto, loaded when first asked for rather than when the program starts.
// libcurl brings some thirty libraries of its own (Kerberos, LDAP, GnuTLS and SSH among them);
// loading them took longer than the first window takes to paint, and nothing needs them before
// the first request or the first reply to decode. They come from the same places the dynamic
// loader would have taken them at start-up.
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <functional>

namespace platform::libraries {

// The functions the program calls, each under its own name: `curl->curl_easy_init()`.
#define ZEPHYRMONT_CURL_FUNCTIONS(X)                                                                             \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo)         \
    X(curl_slist_append) X(curl_slist_free_all) X(curl_multi_init) X(curl_multi_add_handle)                     \
    X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_info_read) X(curl_multi_poll)                \
    X(curl_multi_timeout) X(curl_multi_wakeup) X(curl_url) X(curl_url_set) X(curl_url_get) X(curl_url_cleanup)  \
    X(curl_free)

#define ZEPHYRMONT_CRYPTO_FUNCTIONS(X)                                                                           \
    X(OPENSSL_init_crypto) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_DecryptInit_ex)                   \
    X(EVP_DecryptUpdate) X(EVP_DecryptFinal_ex) X(EVP_aes_128_cbc) X(EVP_DecodeBlock)

#define ZEPHYRMONT_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;

struct Curl {
    ZEPHYRMONT_CURL_FUNCTIONS(ZEPHYRMONT_LIBRARY_MEMBER)
};

struct Crypto {
    ZEPHYRMONT_CRYPTO_FUNCTIONS(ZEPHYRMONT_LIBRARY_MEMBER)
};

#undef ZEPHYRMONT_LIBRARY_MEMBER

// Loaded (curl also globally initialised, and libcrypto first) by the first call from any thread;
// a call made while another thread loads waits for it, and every call gets the same table. Null, after one line on
// stderr, when the library or one of its functions is missing.
const Curl* curl();
const Crypto* crypto();

// Tests only: runs inside the first load of libcurl, on the loading thread, just before its
// global initialisation. Set before anything loads it.
void setBeforeCurlInitHookForTesting(std::function<void()> hook);

}  // namespace platform::libraries
