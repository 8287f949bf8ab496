/*
 * Turns pasted text into a checked `Invite`, writes an `InviteBody` back as text, and derives the
 * two values that pairing needs from a secret and from a pair of public keys. Parsing goes through
 * stages that each rely on the one before: strip white space, match the prefix, decode Base64,
 * read the JSON, check the version, parse the key. A failure in these stages ends the parse with a
 * user text. The remaining fields are then filtered one by one, and an unusable one is dropped or
 * replaced without failing the code.
 */
#include "core/links/peer/pairing_code.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/peer_key.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

namespace mirvane::core::peer {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// A character filter, not an address parser: "::1" and "a..b" pass, while "a/b", "a b" and
// non-ASCII names do not.
bool host_ok(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == ':' || c == '_' || c == '-';
  });
}

bool relay_id_ok(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

// Matching is exact, so "LAN" becomes custom. An unknown word is not an error.
NetKind kind_of_word(std::string_view word) {
  if (word == "lan") return NetKind::lan;
  if (word == "tailscale") return NetKind::tailscale;
  return NetKind::custom;
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(text, i, c);
    // A byte that does not decode is copied and skipped singly, so the loop advances on bad input
    // too; refusing it is left to the later stages.
    if (n == 0) {
      out += text[i++];
      continue;
    }
    if (!base::is_unicode_space(c)) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

base::Error damaged() {
  return base::Error(i18n_translate_owned("this authorization code is damaged; copy it again"));
}

}  // namespace

// Trimming happens once, before control characters go, so U+0001 followed by " a" gives " a". The
// limit counts kept characters, not bytes, and dropped controls use none of it.
std::string clean_device_name(std::string_view text) {
  std::string_view t = base::trim_unicode_space(text);
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < t.size() && kept < 100;) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(t, i, c);
    if (n == 0) {
      // Not UTF-8: the byte stands for one character of its own.
      out += t[i++];
      ++kept;
      continue;
    }
    if (!is_control(c)) {
      out.append(t.substr(i, n));
      ++kept;
    }
    i += n;
  }
  return out;
}

// A port above 65535 fails here and with it the whole code, whereas port 0 reads and only costs
// that endpoint later.
bool InviteEndpoint::codec_read(base::codec::Value& v, InviteEndpoint& out,
                                base::codec::Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "an endpoint of three elements");
  auto& a = v.as_array();
  if (a.size() != 3)
    return ctx.invalid_length(a.size(), "an endpoint of three elements", v.end());
  return base::codec::Codec<std::string>::read(a[0], out.host, ctx) &&
         U16Kind::read(a[1], out.port, ctx) &&
         base::codec::Codec<std::string>::read(a[2], out.kind, ctx);
}

base::Result<InviteBody> read_invite_body(std::string_view json) {
  if (!base::is_valid_utf8(json)) return base::Error("the body is not UTF-8 text");
  return base::codec::from_json<InviteBody>(json);
}

std::string invite_text(const InviteBody& body) {
  auto json = base::codec::to_json(body);
  // If the body cannot be written, "{}" takes its place; it lacks the required `v` and `pk`, so a
  // reader refuses it as damaged.
  return std::string(kCodePrefix) + base::base64url_encode(json ? *json : std::string("{}"));
}

base::Result<Invite> parse_authorization_code(std::string_view text) {
  const std::string t = remove_white_space(text);
  // Must precede the general prefix test, which would refuse this text too, but with a less
  // helpful message.
  if (t.size() >= 9 && t.starts_with("tessary1."))
    return base::Error(i18n_translate_owned(
        "that is a Tessary authorization code; paste the one from Mirvane on the other machine"));
  if (!t.starts_with(kCodePrefix))
    return base::Error(i18n_translate_owned("that is not a Mirvane authorization code"));
  auto bytes = base::base64url_decode(std::string_view(t).substr(kCodePrefix.size()));
  if (!bytes) return damaged();
  auto body = read_invite_body(*bytes);
  if (!body) return damaged();
  // Checked before the key, so a code with another version and an unfamiliar key form asks for an
  // update instead of being called damaged.
  if (body->v != 1)
    return base::Error(
        i18n_translate_owned("this authorization code is from a newer Mirvane; update first"));
  auto key = parse_peer_public_key(body->pk);
  if (!key) return base::Error(i18n_translate_owned("this authorization code is damaged"));

  Invite out;
  // Written anew from the key bytes, so a `pk` with a space in front gives the same text as one
  // without.
  out.public_key = format_peer_public_key(*key);
  // Limits the elements looked at, not those kept: with 20 elements and 4 unusable among the first
  // 16, 12 remain.
  const size_t look = std::min<size_t>(body->eps.size(), 16);
  for (size_t i = 0; i < look; ++i) {
    const auto& e = body->eps[i];
    if (e.port == 0 || !host_ok(e.host)) continue;
    out.endpoints.push_back({e.host, e.port, kind_of_word(e.kind)});
  }
  out.name = clean_device_name(body->name);
  if (out.name.empty()) out.name = "device";
  if (body->dev && relay_id_ok(*body->dev)) out.relay_device_id = body->dev;
  if (body->ps) {
    auto secret = base::base64url_decode(*body->ps);
    // The limits apply to decoded bytes. A secret outside them leaves `out.secret` unset, and the
    // code still reads as one without a secret.
    if (secret && secret->size() >= 16 && secret->size() <= 64) out.secret = std::move(*secret);
  }
  return out;
}

std::array<uint8_t, 32> peer_pairing_key(std::string_view secret) {
  std::array<uint8_t, 32> out{};
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                         &EVP_KDF_free);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> kctx(
      kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr, &EVP_KDF_CTX_free);
  if (!kctx) return out;
  char digest[] = "SHA256";
  // The parameters hold plain pointers to non-const data, so these copies must stay alive and
  // unchanged until the derivation is done.
  std::string key(secret);
  std::string info(kPairingLabel);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), key.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end()};
  if (EVP_KDF_derive(kctx.get(), out.data(), out.size(), params) != 1) out.fill(0);
  // Wipes only the local copy; the caller's `secret` is untouched.
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

std::string pairing_check_code(std::string_view key_a, std::string_view key_b) {
  std::string_view a = base::trim_unicode_space(key_a);
  std::string_view b = base::trim_unicode_space(key_b);
  // Sorting after trimming makes both devices hash the same bytes, whichever key each one passes
  // first.
  if (b < a) std::swap(a, b);
  std::string input(kPairingLabel);
  input += '\n';
  input += a;
  input += '\n';
  input += b;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == 4) out += '-';
    // The low five bits of a digest byte pick one of 32 symbols: byte 37 gives 37 & 31 = 5, which
    // is 'F'. As 256 is a multiple of 32, each symbol is equally likely. I, O, 0 and 1 are left
    // out because they are easily confused.
    out += kAlphabet[digest[i] & 31];
  }
  return out;
}

}  // namespace mirvane::core::peer
