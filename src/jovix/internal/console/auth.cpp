/*
 * Hashes and checks passwords, normalises e-mail addresses, makes session and CSRF tokens, and
 * sets up the administrator account. hash_password writes "scrypt:salt:key" and verify_password
 * takes that form apart again, both through one scrypt helper with fixed costs. normalize_email
 * gives the one spelling under which accounts are stored and found. ensure_admin builds on these
 * to create an administrator or reset an existing account.
 */
#include "jovix/internal/console/auth.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "jovix/internal/secret/secret.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace jovix::console {

namespace {

// 32 hex digits stand for 16 random bytes. scrypt receives the digits as text, not the decoded
// bytes, when hashing and when checking alike.
constexpr size_t kSaltHex = 32;
constexpr size_t kKeyBytes = 64;
// The costs are not written into the hash, so changing N, r or p makes every stored password fail
// to verify. One run needs about 128 × N × r bytes = 32 MiB.
constexpr uint64_t kScryptN = 32768;
constexpr uint32_t kScryptR = 8;
constexpr uint32_t kScryptP = 1;
// Pages carry sha256(prefix + session token) as their CSRF token.
constexpr std::string_view kCsrfPrefix = "jovix-csrf:";
static_assert(kCsrfPrefix.size() == 11);

ErrUser bad_password() { return user_err(400, "invalid_password", "密码需为 8–256 个字符。"); }

// scrypt of the password with the salt text; false when OpenSSL fails.
bool scrypt(std::string_view password, std::string_view salt, std::array<unsigned char, kKeyBytes>& out) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr),
                                                        &EVP_KDF_free);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> kctx(
      kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr, &EVP_KDF_CTX_free);
  // A failed fetch leaves kdf null and so kctx null too; this one check covers both.
  if (!kctx) return false;
  // OpenSSL's parameters take non-const pointers and do not copy, so these locals must outlive the
  // derive call.
  std::string pass(password);
  std::string s(salt);
  uint64_t n = kScryptN;
  uint32_t r = kScryptR;
  uint32_t p = kScryptP;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, pass.data(), pass.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, s.data(), s.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_end()};
  const bool ok = EVP_KDF_derive(kctx.get(), out.data(), out.size(), params) == 1;
  // Wipes the password copy before its memory is released; a plain memset could be optimised away.
  OPENSSL_cleanse(pass.data(), pass.size());
  return ok;
}

std::string to_hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first: 0xAF becomes "af", and verify_password reads it back as 10 × 16 + 15.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// RFC 5322 atext, with the UTF-8 bytes of internationalised addresses.
bool is_atext(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// One or more atext runs joined by single dots.
bool is_dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      // i + 1 is in range, because a trailing dot was refused above.
      if (s[i + 1] == '.') return false;
    } else if (!is_atext(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

// A local part in quotes as the address's bare form writes it: text that is
// no dot-atom (else it goes without quotes), printable characters and spaces,
// only '"' and '\\' escaped.
bool is_quoted_local(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  std::string text;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      // A backslash just before the closing quote would escape that quote: in "a\" it sits at i =
      // 2 of 4 characters, so i + 2 reaches the size and the text is refused.
      if (i + 2 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return false;
      text += s[++i];
    } else if (c == '"' || (c < 0x80 && c != ' ' && (c < 33 || c > 126))) {
      return false;
    } else {
      text += static_cast<char>(c);
    }
  }
  // The unescaped text decides: "a b" needs its quotes and passes, while "ab" in quotes is
  // refused, so one mailbox does not get two spellings.
  return !is_dot_atom(text);
}

// A domain in brackets: printable characters other than '[', ']' and '\\'.
bool is_domain_literal(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  for (const char ch : s.substr(1, s.size() - 2)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

}  // namespace

Outcome<std::string> hash_password(std::string_view password) {
  if (password.size() < 8 || password.size() > 256) return bad_password();
  unsigned char salt_bytes[kSaltHex / 2];
  // Without random bytes there is no salt, so the call fails rather than hash with a predictable
  // one.
  if (RAND_bytes(salt_bytes, sizeof salt_bytes) != 1) {
    return base::Error("console: the random source failed");
  }
  const std::string salt = to_hex(salt_bytes, sizeof salt_bytes);
  std::array<unsigned char, kKeyBytes> key{};
  if (!scrypt(password, salt, key)) return base::Error("console: scrypt failed");
  return "scrypt:" + salt + ":" + to_hex(key.data(), key.size());
}

// A hash of the wrong shape counts as a failed check, not as an error: it needs exactly two
// colons, the scheme "scrypt" and parts of the expected lengths.
bool verify_password(std::string_view password, std::string_view hash) {
  const auto first = hash.find(':');
  if (first == std::string_view::npos) return false;
  const auto second = hash.find(':', first + 1);
  if (second == std::string_view::npos || hash.find(':', second + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view scheme = hash.substr(0, first);
  const std::string_view salt = hash.substr(first + 1, second - first - 1);
  const std::string_view key_hex = hash.substr(second + 1);
  if (scheme != "scrypt" || salt.size() != kSaltHex || key_hex.size() != kKeyBytes * 2) {
    return false;
  }
  std::array<unsigned char, kKeyBytes> want{};
  for (size_t i = 0; i < kKeyBytes; ++i) {
    const int hi = mirvane::base::hex_digit_value(key_hex[2 * i]);
    const int lo = mirvane::base::hex_digit_value(key_hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    want[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  std::array<unsigned char, kKeyBytes> got{};
  if (!scrypt(password, salt, got)) return false;
  unsigned diff = 0;
  // Collects the differences of all 64 bytes without stopping early, so the time taken does not
  // show how many bytes matched.
  for (size_t i = 0; i < kKeyBytes; ++i) diff |= static_cast<unsigned>(got[i] ^ want[i]);
  return diff == 0;
}

// Has the shape verify_password demands, so that checking it runs a full scrypt like a real hash.
// login refuses an unknown address whatever that check returns.
const std::string& dummy_hash() {
  // Allocated once and never freed, so the reference stays valid even while other statics are
  // destroyed at exit.
  static const auto& h = *new std::string("scrypt:" + std::string(kSaltHex, '0') + ":" +
                                          std::string(kKeyBytes * 2, '0'));
  return h;
}

Outcome<std::string> normalize_email(std::string_view text) {
  const std::string email = mirvane::base::ascii_lower(mirvane::base::trim_unicode_space(text));
  // The domain holds no '@', so the last one ends the local part, which may
  // hold one in quotes.
  const auto at = email.rfind('@');
  // Without an '@' both parts are empty, which every form below refuses. The views point into
  // `email`, which must not change while they are in use.
  const std::string_view local = std::string_view(email).substr(0, at == std::string::npos ? 0 : at);
  const std::string_view domain =
      at == std::string::npos ? std::string_view() : std::string_view(email).substr(at + 1);
  if (email.size() > 254 || at == std::string::npos ||
      !(is_dot_atom(local) || is_quoted_local(local)) ||
      !(is_dot_atom(domain) || is_domain_literal(domain))) {
    return user_err(400, "invalid_email", "邮箱格式不正确。");
  }
  return email;
}

std::string new_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    mirvane::base::log(mirvane::base::LogLevel::error, "console: the random source failed");
    // The function returns a plain string and cannot report failure; stopping is the only way not
    // to hand out a guessable token.
    std::abort();
  }
  return mirvane::base::base64url_encode(
      std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Sessions are saved and deleted under this hash, so a different one would orphan every session
// already stored.
std::string hash_token(std::string_view text) { return secret::hash_key(text); }

// Derived from the session token, so a page's token can be recomputed without being stored. The
// prefix makes it differ from the hash under which the session itself is saved.
std::string csrf_token(std::string_view session_token) {
  std::string input(kCsrfPrefix);
  input += session_token;
  return hash_token(input);
}

Outcome<Ensured> ensure_admin(store::Context ctx, store::Store& st, std::string_view email,
                              std::string_view password) {
  auto address = normalize_email(email);
  if (!address.ok()) return address.failure();
  // Address and password are both validated before the store is touched, so bad input changes
  // nothing.
  auto hash = hash_password(password);
  if (!hash.ok()) return hash.failure();
  auto existing = st.user_by_email(ctx, *address);
  if (!existing.ok()) {
    // Only a definite not-found leads to creating an account; any other store error ends the call.
    if (!store::is_not_found(existing.error())) return std::move(existing).error();
    store::User u;
    u.id = secret::id("usr_");
    u.email = *address;
    u.password_hash = *hash;
    u.role = "admin";
    if (auto made = st.create_user(ctx, u); !made.ok()) return std::move(made).error();
    (void)st.audit(ctx, u.id, u.email, "admin.created", u.email);
    // The flag tells the caller whether the account was created (true) or an existing one was
    // reset (false).
    return Ensured{u, true};
  }
  store::User u = std::move(existing).value();
  if (auto set = st.reset_admin(ctx, u.id, *hash); !set.ok()) return std::move(set).error();
  // `u` was read before the reset, so the hash and role are copied in to make the returned record
  // match the store.
  u.password_hash = *hash;
  u.role = "admin";
  (void)st.audit(ctx, u.id, u.email, "admin.reset", u.email);
  // A new password is also the way back in for a locked-out administrator.
  (void)unlock_login(ctx, st, u.email);
  return Ensured{u, false};
}

}  // namespace jovix::console
