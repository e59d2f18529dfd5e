// Strict Base64 and AES-128-CBC decryption, checked against OpenSSL's own encryption.
#include <gtest/gtest.h>

#include <string>

#include "BackendFixture.h"
#include "platform/Crypto.h"

namespace crypto = platform::crypto;

namespace {

struct Base64Case {
    const char* name;
    std::string text;
    std::optional<std::string> bytes;
};
void PrintTo(const Base64Case& row, std::ostream* out) { *out << row.name; }

class Base64Strict : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Strict, DecodesOnlyCanonicalText) { EXPECT_EQ(crypto::base64Decode(GetParam().text), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Strict,
    ::testing::Values(Base64Case{"empty", "", std::string()},
                      Base64Case{"noPadding", "TWFu", std::string("Man")},
                      Base64Case{"onePad", "TWE=", std::string("Ma")},
                      Base64Case{"twoPads", "TQ==", std::string("M")},
                      Base64Case{"plusAndSlash", "+/+/", std::string("\xfb\xff\xbf", 3)},
                      Base64Case{"zeroBytes", "AAAA", std::string(3, '\0')},
                      Base64Case{"missingPadding", "TQ", std::nullopt},
                      Base64Case{"threePads", "T===", std::nullopt},
                      Base64Case{"padInTheMiddle", "TQ==TWFu", std::nullopt},
                      Base64Case{"trailingLineFeed", "TWFu\n", std::nullopt},
                      Base64Case{"innerSpace", "TW Fu", std::nullopt},
                      Base64Case{"innerLineBreak", "TWFu\nTWFu", std::nullopt},
                      Base64Case{"leadingSpace", " TWFuTWE", std::nullopt},
                      Base64Case{"urlAlphabet", "-_-_", std::nullopt},
                      Base64Case{"nonAscii", "T\xc3\xa9" "Fu", std::nullopt},
                      Base64Case{"nulByte", std::string("TW\0u", 4), std::nullopt}));

TEST(Base64Strict, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t length : {0u, 1u, 2u, 3u, 255u, 256u}) {
        const std::string bytes = all.substr(0, length);
        EXPECT_EQ(crypto::base64Decode(backendfixture::base64Encode(bytes)), bytes) << length;
    }
}

class Aes : public ::testing::Test {
protected:
    const std::string key = backendfixture::randomBytes(16);
    const std::string iv = backendfixture::randomBytes(16);
};

TEST_F(Aes, DecryptsWhatOpenSslEncryptedForEveryPaddingLength) {
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
        const std::string plain = backendfixture::randomBytes(length);
        const std::string cipher = backendfixture::aesEncrypt(key, iv, plain);
        EXPECT_EQ(crypto::aes128CbcDecrypt(key, iv, cipher), plain) << length;

        std::string buffer = cipher;
        const auto inPlace = crypto::aes128CbcDecryptInPlace(key, iv, buffer.data(), buffer.size());
        ASSERT_TRUE(inPlace.has_value()) << length;
        EXPECT_EQ(buffer.substr(0, *inPlace), plain) << length;
    }
}

TEST_F(Aes, KnownVectorWithPadding) {
    // FIPS-197 key and a NIST SP 800-38A block, with the PKCS#7 block that follows it.
    const std::string fipsKey("\x2b\x7e\x15\x16\x28\xae\xd2\xa6\xab\xf7\x15\x88\x09\xcf\x4f\x3c", 16);
    const std::string fipsIv("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
    const std::string block("\x6b\xc1\xbe\xe2\x2e\x40\x9f\x96\xe9\x3d\x7e\x11\x73\x93\x17\x2a", 16);
    const std::string cipher = backendfixture::aesEncrypt(fipsKey, fipsIv, block);
    ASSERT_EQ(cipher.size(), 32u);
    EXPECT_EQ(cipher.substr(0, 16),
              std::string("\x76\x49\xab\xac\x81\x19\xb2\x46\xce\xe9\x8e\x9b\x12\xe9\x19\x7d", 16));
    EXPECT_EQ(crypto::aes128CbcDecrypt(fipsKey, fipsIv, cipher), block);
}

TEST_F(Aes, ReportsFailuresInsteadOfThrowing) {
    const std::string cipher = backendfixture::aesEncrypt(key, iv, "some secret text");
    EXPECT_FALSE(crypto::aes128CbcDecrypt(key.substr(0, 15), iv, cipher));
    EXPECT_FALSE(crypto::aes128CbcDecrypt(key + "x", iv, cipher));
    EXPECT_FALSE(crypto::aes128CbcDecrypt(key, iv.substr(0, 8), cipher));
    EXPECT_FALSE(crypto::aes128CbcDecrypt(key, iv, ""));
    EXPECT_FALSE(crypto::aes128CbcDecrypt(key, iv, cipher.substr(0, 17)));
    // Whole blocks whose padding is invalid (last byte 0).
    const std::string unpadded = backendfixture::aesEncrypt(key, iv, std::string(16, '\0'), /*pad=*/false);
    EXPECT_FALSE(crypto::aes128CbcDecrypt(key, iv, unpadded));
    std::string buffer = unpadded;
    EXPECT_FALSE(crypto::aes128CbcDecryptInPlace(key, iv, buffer.data(), buffer.size()));
}

}  // namespace
