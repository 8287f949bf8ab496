/*
 * Exercises the code reader and writer, name cleaning, the comparison string and the key
 * derivation through their public functions. Most parser cases are JSON written by hand and
 * wrapped by `code_of`, because `invite_text` could not produce the malformed or unusual bodies
 * they need. Tables hold the exact expected result, including the full error text, so rewording a
 * message in the parser means changing it here too.
 */
#include "core/links/peer/pairing_code.h"

#include "base/base64.h"
#include "core/links/peer/peer_key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <set>

namespace mirvane::core::peer {
namespace {

// Thirty-two equal bytes have the right length for a public key, and the parser accepts the
// resulting text.
const std::string kKeyB64 = base::base64url_encode(std::string(32, 'k'));
const std::string kKey = std::string(kPeerKeyPrefix) + kKeyB64;

// Takes any text, valid JSON or not, so a case can get past the prefix and Base64 stages and fail
// at the one it is meant for.
std::string code_of(const std::string& json) {
  return std::string(kCodePrefix) + base::base64url_encode(json);
}

// Used for failures up to reading the body. A body that reads but holds a bad key gives a shorter
// text, without "copy it again".
constexpr const char* kDamaged = "this authorization code is damaged; copy it again";

TEST(AuthorizationCode, RefusedTextsTable) {
  // A body that would read, so the rows using it fail only because of what is put around it.
  const std::string valid = "{\"v\":1,\"name\":\"a\",\"pk\":\"" + kKey + "\",\"eps\":[]}";
  // The rows follow the parser's stages. The prefix is case-sensitive, added "=" padding is
  // refused, and so are trailing text and a repeated member. Port 70000 does not fit 16 bits and
  // spoils the whole code. The last two rows get through the JSON reader and the version check and
  // fail at the key.
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "that is not a Mirvane authorization code"},
      {"mirvane1", "that is not a Mirvane authorization code"},
      {"MIRVANE1." + base::base64url_encode(valid), "that is not a Mirvane authorization code"},
      {"tessary1." + base::base64url_encode(valid),
       "that is a Tessary authorization code; paste the one from Mirvane on the other machine"},
      {"mirvane1.", kDamaged},
      {"mirvane1.!!!!", kDamaged},
      {"mirvane1." + base::base64url_encode(valid) + "=", kDamaged},
      {code_of("not json"), kDamaged},
      {code_of(valid + " x"), kDamaged},
      {code_of("{\"name\":\"a\",\"pk\":\"" + kKey + "\"}"), kDamaged},               // no v
      {code_of("{\"v\":1,\"name\":\"a\"}"), kDamaged},                                 // no pk
      {code_of("{\"v\":1,\"name\":\"a\",\"name\":\"b\",\"pk\":\"" + kKey + "\"}"), kDamaged},
      {code_of("{\"v\":1,\"pk\":\"" + kKey + "\",\"eps\":[[\"h\",70000,\"lan\"]]}"), kDamaged},
      {code_of("{\"v\":1,\"pk\":\"" + kKey + "\",\"eps\":[[\"h\",1]]}"), kDamaged},
      {code_of("{\"v\":1,\"pk\":\"" + kKey + "\",\"eps\":[{\"host\":\"h\"}]}"), kDamaged},
      {code_of("{\"v\":\"1\",\"pk\":\"" + kKey + "\"}"), kDamaged},
      {code_of("[1,\"a\"]"), kDamaged},
      {code_of("{\"v\":2,\"name\":\"a\",\"pk\":\"" + kKey + "\"}"),
       "this authorization code is from a newer Mirvane; update first"},
      {code_of("{\"v\":1,\"pk\":\"wumbrapk1.short\"}"), "this authorization code is damaged"},
      {code_of("{\"v\":1,\"pk\":\"" + kKeyB64 + "\"}"), "this authorization code is damaged"},
  };
  for (const auto& c : cases) {
    auto r = parse_authorization_code(c.text);
    // Stops the test when a code reads, since there is no error to look at below.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

TEST(AuthorizationCode, FieldsAreCleanedAndFiltered) {
  std::string eps = "[";
  // Of twenty elements only the first sixteen are looked at.
  const char* hosts[] = {"10.0.0.1", "", "a b", "a/b", "ok-host_1.x:9"};
  // Indexes 1, 2 and 3 have hosts that are refused (empty, with a space, with a slash) and index 5
  // has port 0. The space in "a b" reaches the host check because it is inside the Base64, where
  // white space removal does not see it.
  for (int i = 0; i < 20; ++i) {
    std::string host = i < 5 ? hosts[i] : "h" + std::to_string(i);
    int port = i == 5 ? 0 : 47430;
    const char* kind = i == 0 ? "lan" : i == 4 ? "tailscale" : i == 6 ? "LAN" : "custom";
    if (i) eps += ",";
    eps += "[\"" + host + "\"," + std::to_string(port) + ",\"" + kind + "\"]";
  }
  // This host is at index 20, past the sixteen that are looked at, so it has no effect on the
  // result.
  eps += ",[\"" + std::string(254, 'a') + "\",1,\"lan\"]]";
  // Also covers a space before the key, which is accepted, and an unknown member, which is
  // ignored.
  auto r = parse_authorization_code(code_of("{\"v\":1,\"name\":\"  \\u0001 Box\\nOne \",\"pk\":\" " + kKey +
                                            "\",\"eps\":" + eps + ",\"dev\":\"dev-1_a\",\"extra\":{}}"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->public_key, kKey);
  // Trimmed first, then control characters dropped: the inner space stays.
  EXPECT_EQ(r->name, " BoxOne");
  EXPECT_EQ(r->relay_device_id, "dev-1_a");
  EXPECT_FALSE(r->secret);
  std::vector<std::string> kept;
  for (auto& e : r->endpoints) kept.push_back(e.host);
  // Expected are indexes 0 and 4, then 6 to 15: twelve hosts. Indexes 16 to 19 are usable but come
  // too late.
  std::vector<std::string> want = {"10.0.0.1", "ok-host_1.x:9"};
  for (int i = 6; i < 16; ++i) want.push_back("h" + std::to_string(i));
  EXPECT_EQ(kept, want);
  EXPECT_EQ(r->endpoints[0].kind, NetKind::lan);
  EXPECT_EQ(r->endpoints[1].kind, NetKind::tailscale);
  EXPECT_EQ(r->endpoints[2].kind, NetKind::custom) << "a kind in capitals is custom";

  // An empty `json_name` leaves the member out altogether, which must give the same "device" as a
  // name that cleaning empties.
  struct NameCase {
    std::string json_name;
    std::string want;
  } names[] = {
      {"", "device"},
      {"\"\\u0001\\u0002\"", "device"},
      {"\"" + std::string(150, 'n') + "\"", std::string(100, 'n')},
      {"\"\xc3\xa9t\xc3\xa9\"", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& n : names) {
    std::string member = n.json_name.empty() ? "" : "\"name\":" + n.json_name + ",";
    auto p = parse_authorization_code(code_of("{\"v\":1," + member + "\"pk\":\"" + kKey + "\"}"));
    ASSERT_TRUE(p.ok()) << n.json_name;
    EXPECT_EQ(p->name, n.want);
  }

  // A `secret_size` of 0 means the secret was dropped. The rows sit on both sides of each limit:
  // 100 and 101 characters for `dev`, 15 and 16, then 64 and 65 bytes for `ps`. The row with
  // `base64_encode` has an acceptable 16 bytes and is dropped for its "==" padding alone.
  struct DropCase {
    std::string member;
    bool dev_kept;
    size_t secret_size;
  } drops[] = {
      {"\"dev\":\"" + std::string(101, 'd') + "\"", false, 0},
      {"\"dev\":\"a.b\"", false, 0},
      {"\"dev\":\"" + std::string(100, 'd') + "\"", true, 0},
      {"\"ps\":\"" + base::base64url_encode(std::string(15, 's')) + "\"", false, 0},
      {"\"ps\":\"" + base::base64url_encode(std::string(65, 's')) + "\"", false, 0},
      {"\"ps\":\"" + base::base64_encode(std::string(16, 's')) + "\"", false, 0},
      {"\"ps\":\"" + base::base64url_encode(std::string(16, 's')) + "\"", false, 16},
      {"\"ps\":\"" + base::base64url_encode(std::string(64, 's')) + "\"", false, 64},
  };
  for (const auto& d : drops) {
    auto p = parse_authorization_code(code_of("{\"v\":1,\"pk\":\"" + kKey + "\"," + d.member + "}"));
    // Each row must still read: a bad optional member costs only itself.
    ASSERT_TRUE(p.ok()) << d.member;
    EXPECT_EQ(p->relay_device_id.has_value(), d.dev_kept) << d.member;
    EXPECT_EQ(p->secret ? p->secret->size() : 0u, d.secret_size) << d.member;
  }
}

TEST(AuthorizationCode, WrittenCodeReadsBackAlsoWhenBrokenOverLines) {
  InviteBody body;
  body.name = "laptop";
  body.pk = kKey;
  body.eps = {{"box.tail.ts.net", 47430, "tailscale"}, {"192.168.1.4", 47430, "lan"}};
  body.ps = base::base64url_encode(std::string(16, '\x01'));
  const std::string text = invite_text(body);
  ASSERT_TRUE(text.starts_with("mirvane1."));
  auto json = base::base64url_decode(text.substr(9));
  ASSERT_TRUE(json);
  // Fixes the member order and the compact form. The array form depends on the same order.
  EXPECT_TRUE(json->starts_with("{\"v\":1,\"name\":\"laptop\",\"pk\":")) << *json;
  // An unset `dev` is left out, not written as null.
  EXPECT_EQ(json->find("\"dev\""), std::string::npos);

  std::string broken;
  for (size_t i = 0; i < text.size(); ++i) {
    broken += text[i];
    // Breaks after every 20 characters, by turns: an ideographic space after index 19, CR LF after
    // index 39, and so on. This covers ASCII and multi-byte white space, inside the prefix's line
    // and the Base64.
    if (i % 20 == 19) broken += i % 40 == 39 ? "\r\n" : "\xe3\x80\x80";  // ideographic space
  }
  for (const std::string& t : {text, " " + broken + "\n"}) {
    auto r = parse_authorization_code(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_EQ(r->name, "laptop");
    EXPECT_EQ(r->secret, std::string(16, '\x01'));
    ASSERT_EQ(r->endpoints.size(), 2u);
    EXPECT_EQ(r->endpoints[0], (Endpoint{"box.tail.ts.net", 47430, NetKind::tailscale}));
  }
  // The array form reads too; missing trailing members take their defaults.
  auto arr = parse_authorization_code(code_of("[1,\"n\",\"" + kKey + "\"]"));
  ASSERT_TRUE(arr.ok());
  EXPECT_TRUE(arr->endpoints.empty());
}

TEST(PairingCheckCode, FormIsStableAndSymmetric) {
  const std::string a = kKey;
  const std::string b = std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(32, 'z'));
  const std::string code = pairing_check_code(a, b);
  EXPECT_EQ(code, pairing_check_code(b, a));
  // White space around a key must not change the result, or two devices holding the same keys
  // could show different strings.
  EXPECT_EQ(code, pairing_check_code(" " + b + "\n", "\t" + a));
  // Eight symbols and the dash.
  ASSERT_EQ(code.size(), 9u);
  EXPECT_EQ(code[4], '-');
  std::set<std::string> seen;
  // The keys differ only in the byte they repeat, so nearly equal inputs are compared as well.
  for (int i = 0; i < 200; ++i) {
    std::string k = std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(32, static_cast<char>(i)));
    std::string c = pairing_check_code(a, k);
    seen.insert(c);
    for (size_t j = 0; j < c.size(); ++j) {
      if (j == 4) continue;
      EXPECT_EQ(std::string("IO").find(c[j]), std::string::npos) << c;
      EXPECT_TRUE((c[j] >= 'A' && c[j] <= 'Z') || (c[j] >= '2' && c[j] <= '9')) << c;
    }
  }
  // Eight symbols carry 40 bits, so a repeat among 200 keys is very unlikely; the bound still
  // leaves room for a few.
  EXPECT_GT(seen.size(), 190u) << "codes depend on the keys";
  EXPECT_NE(pairing_check_code(a, b), pairing_check_code(a, a));
}

TEST(PairingKey, IsHkdfSha256WithoutSaltAndTheLabelAsInfo) {
  // HKDF by hand from HMAC (RFC 5869): extract with a zero salt, one expand
  // block with the label and the counter 1.
  for (const std::string& secret : {std::string(16, '\x01'), std::string(64, '\xee')}) {
    unsigned char zero[32] = {};
    unsigned char prk[32];
    unsigned int n = 0;
    HMAC(EVP_sha256(), zero, 32, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), prk, &n);
    std::string block(kPairingLabel);
    // One block is enough because the key is 32 bytes, exactly one SHA-256 output.
    block += '\x01';
    unsigned char okm[32];
    HMAC(EVP_sha256(), prk, 32, reinterpret_cast<const unsigned char*>(block.data()), block.size(), okm, &n);
    std::array<uint8_t, 32> want;
    std::copy(okm, okm + 32, want.begin());
    EXPECT_EQ(peer_pairing_key(secret), want);
  }
  EXPECT_NE(peer_pairing_key(std::string(16, '\x01')), peer_pairing_key(std::string(16, '\x02')));
}

TEST(DeviceName, CleaningTable) {
  // The no-break and ideographic spaces are trimmed like ASCII ones. U+0085 follows U+007F here,
  // so it is dropped as a control character. The row with 99 'x' keeps one "é" and ends at 101
  // bytes, which shows that characters are counted and none is cut in half.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  box  ", "box"},
      {"a\tb\nc", "abc"},
      {"\xc2\xa0 box \xe3\x80\x80", "box"},
      {"\x7f\xc2\x85x", "x"},
      {std::string(150, 'x'), std::string(100, 'x')},
      {std::string(99, 'x') + "\xc3\xa9\xc3\xa9", std::string(99, 'x') + "\xc3\xa9"},
      {"\x01\x02", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_device_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mirvane::core::peer
