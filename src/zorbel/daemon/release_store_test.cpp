#include "zorbel/daemon/release_store.h"

#include "base/base64.h"
#include "zorbel/brand.h"
#include "zorbel/daemon/update.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdlib.h>

namespace zorbel {
namespace {

TEST(Versions, ParseAndOrder) {
  EXPECT_EQ(version_parse("1.2.3"), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(version_parse("1.2.3-beta"), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(version_parse("1..2"), (std::vector<uint64_t>{1}));
  EXPECT_EQ(version_parse("+1.2"), (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(version_parse("v1").empty());
  EXPECT_FALSE(version_is_newer("0.3.28", "0.3.28"));
  EXPECT_TRUE(version_is_newer("0.3.28", "0.3.9"));
  EXPECT_TRUE(version_is_newer("0.10", "0.9.9"));
  EXPECT_TRUE(version_is_newer("1.2.0", "1.2"));
  EXPECT_FALSE(version_is_newer("x", "0.1"));
  EXPECT_FALSE(version_is_newer("1.2", "1.2.0"));
}

TEST(Versions, LatestFromTheRedirect) {
  EXPECT_EQ(*latest_version_from_location("https://h/releases/tag/v1.4.0"), "1.4.0");
  EXPECT_EQ(*latest_version_from_location("/tag/vv2.0"), "2.0");
  EXPECT_EQ(*latest_version_from_location("0.3.28"), "0.3.28");
  auto bad = latest_version_from_location("/tag/release-1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unexpected release tag `release-1`");
  auto empty = latest_version_from_location("https://h/tag/");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "unexpected release tag ``");
  EXPECT_EQ(latest_release_http_error(404).message(), "no latest release (HTTP 404 Not Found)");
  EXPECT_EQ(latest_release_http_error(599).message(),
            "no latest release (HTTP 599 <unknown status code>)");
}

TEST(Versions, ReleaseBase) {
  ::setenv("ZORBEL_RELEASES_BASE", "https://r.example///", 1);
  EXPECT_EQ(*releases_base_url(), "https://r.example");
  ::setenv("ZORBEL_RELEASES_BASE", "", 1);
  auto fallback = releases_base_url();
  if (zorbel_brand().releases_base) {
    ASSERT_TRUE(fallback.ok());
  } else {
    ASSERT_FALSE(fallback.ok());
    EXPECT_EQ(fallback.error().message(),
              zorbel_brand().display_name + " is updated with the app it came with, not on its own");
  }
  ::unsetenv("ZORBEL_RELEASES_BASE");
}

struct KeyPair {
  std::string public_b64;
  EVP_PKEY* key = nullptr;
  KeyPair() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    unsigned char pub[32];
    size_t len = sizeof pub;
    EVP_PKEY_get_raw_public_key(key, pub, &len);
    public_b64 = mirvane::base::base64_encode(std::string_view(reinterpret_cast<char*>(pub), len));
  }
  ~KeyPair() { EVP_PKEY_free(key); }
  std::string sign(std::string_view text) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    EVP_MD_CTX_free(ctx);
    return mirvane::base::base64_encode(std::string_view(reinterpret_cast<char*>(sig), len));
  }
};

TEST(ReleaseManifest, OnlyASignatureOfTheConfiguredKeyPasses) {
  KeyPair good, other;
  std::string manifest =
      R"({"version":"1.2.3","file":"mirvane-linux-x86_64","sha256":")" + std::string(64, 'A') + "\"}";
  auto ok = release_manifest_verify(manifest, good.sign(manifest) + "\n", good.public_b64);
  ASSERT_TRUE(ok.ok()) << ok.error().full();
  EXPECT_EQ(ok->version, "1.2.3");
  EXPECT_EQ(ok->sha256, std::string(64, 'a'));

  auto wrong_key = release_manifest_verify(manifest, other.sign(manifest), good.public_b64);
  ASSERT_FALSE(wrong_key.ok());
  EXPECT_EQ(wrong_key.error().message(),
            "the release manifest's signature does not verify with the release key");
  std::string tampered = manifest;
  tampered[14] = '4';
  EXPECT_FALSE(release_manifest_verify(tampered, good.sign(manifest), good.public_b64).ok());
  EXPECT_FALSE(release_manifest_verify(manifest, "bm90IGEgc2ln", good.public_b64).ok());
  EXPECT_FALSE(release_manifest_verify(manifest, good.sign(manifest), "c2hvcnQ=").ok());
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace zorbel
