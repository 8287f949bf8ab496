/*
 * Checks the shape of generated identifiers, the hash and signature against fixed reference
 * values, and the sealing box both ways. Random output can't be compared with a constant, so those
 * tests look at length, prefix, alphabet and difference between calls. The box test seals one text
 * and reuses the result for the failures: opened without a key, with another key, and after a
 * changed character.
 */
#include "jovix/internal/secret/secret.h"

#include "base/base64.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace jovix::secret {
namespace {

bool lower_hex(std::string_view s) {
  // True for the empty text as well, so the length check beside it is what catches a missing
  // random part.
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(Secret, IdentifiersAndKeysHaveTheirForms) {
  struct Case {
    std::string value;
    std::string_view prefix;
    size_t length;
  };
  // The lengths are the prefix plus two digits per byte: 4 + 24 for "evt_", 6 + 24 for "login_", 6
  // + 48 for the two keys, and 64 for a 32-byte digest.
  const Case cases[] = {
      {id("evt_"), "evt_", 28},
      {id("login_"), "login_", 30},
      {new_api_key(), "jovix_", 54},
      {new_webhook_secret(), kWebhookSecretPrefix, 54},
      {random_hex(3), "", 6},
      {hash_key("x"), "", 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.size(), c.length) << c.value;
    EXPECT_TRUE(c.value.starts_with(c.prefix)) << c.value;
    EXPECT_TRUE(lower_hex(std::string_view(c.value).substr(c.prefix.size()))) << c.value;
  }
  EXPECT_EQ(kWebhookSecretPrefix.size(), 6u);
  // A set drops duplicates, so 100 entries mean that no two of the identifiers were equal.
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(id("acc_"));
  EXPECT_EQ(ids.size(), 100u);
}

TEST(Secret, HashKeyIsSha256Hex) {
  EXPECT_EQ(hash_key(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_key("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Secret, SignCoversTimeFullStopAndBody) {
  // Reference values from `openssl dgst -sha256 -hmac whsec_test` over
  // "<t>.<body>".
  EXPECT_EQ(sign("whsec_test", 1700000000, "{\"a\":1}"),
            "t=1700000000,v1=38877139021993b830af32feea6e18a8da83eb2f6e49ee50bd9e4cf4ca4d3789");
  EXPECT_EQ(sign("whsec_test", 42, ""),
            "t=42,v1=79d87e9e2b7e7d3ff975dd310152784e342771acdb6602cf2936de71d604766e");
  // The secrets differ in their last character only, which shows that the key takes part in the
  // signature.
  EXPECT_NE(sign("whsec_tesu", 42, ""), sign("whsec_test", 42, ""));
}

TEST(Secret, BoxSealsAndOpens) {
  auto keyed = Box::make("correct horse");
  ASSERT_TRUE(keyed.ok());
  auto other = Box::make("another key");
  ASSERT_TRUE(other.ok());
  const Box plain;
  EXPECT_TRUE(keyed->encrypted());
  EXPECT_FALSE(plain.encrypted());

  const std::string a = keyed->seal("{\"token\":\"123:abc\"}");
  const std::string b = keyed->seal("{\"token\":\"123:abc\"}");
  EXPECT_TRUE(a.starts_with("enc:v1:")) << a;
  // Equal texts must not give equal sealed values, because each call draws a new nonce.
  EXPECT_NE(a, b);
  auto raw = mirvane::base::base64_decode(std::string_view(a).substr(7));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->size(), 12u + 19u + 16u);
  auto opened = keyed->open(a);
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  EXPECT_EQ(*opened, "{\"token\":\"123:abc\"}");

  struct Case {
    const Box* box;
    std::string input;
    std::string want;  // the plain text, or the error
    bool fails;
  };
  std::string tampered = a;
  // Swaps in another valid base64 character, so decoding still works and the tag check has to
  // catch it. The 47 raw bytes end in a group of three characters and one "=", so this position
  // lies in the tag.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  // The inputs walk through the exits of open in turn. "enc:v" is shorter than the prefix and
  // counts as plain, while "enc:v1:AAAA" decodes to 3 bytes, fewer than a nonce.
  const Case cases[] = {
      {&*keyed, "", "", false},
      {&plain, "", "", false},
      {&*keyed, "plain value", "plain value", false},
      {&*keyed, "enc:v", "enc:v", false},
      {&plain, "stored before a key", "stored before a key", false},
      {&plain, a, "secret: value is encrypted but JOVIX_SECRET_KEY is not set", true},
      {&plain, "enc:v1:", "secret: value is encrypted but JOVIX_SECRET_KEY is not set", true},
      {&*keyed, "enc:v1:", "secret: ciphertext too short", true},
      {&*keyed, "enc:v1:AAAA", "secret: ciphertext too short", true},
      {&*keyed, "enc:v1:not base64!", "secret: decode: ", true},
      {&*other, a, "secret: decrypt (wrong JOVIX_SECRET_KEY?): ", true},
      {&*keyed, tampered, "secret: decrypt (wrong JOVIX_SECRET_KEY?): ", true},
  };
  for (const Case& c : cases) {
    auto r = c.box->open(c.input);
    if (c.fails) {
      ASSERT_FALSE(r.ok()) << c.input;
      // Compares only the start, so the expected text can leave out the detail after the last
      // colon.
      EXPECT_TRUE(r.error().full().starts_with(c.want)) << c.input << ": " << r.error().full();
    } else {
      ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().full();
      EXPECT_EQ(*r, c.want);
    }
  }
  EXPECT_EQ(keyed->seal(""), "");
  EXPECT_EQ(plain.seal("x"), "x");
}

}  // namespace
}  // namespace jovix::secret
