/*
 * Produces random identifiers and keys, hashes and signs text, and encrypts values for storage,
 * all on top of OpenSSL. The random texts go through one helper that either fills its buffer or
 * ends the process, so callers have no error to handle. A box keeps a 32-byte key derived from the
 * configured text; seal writes a prefix and base64 around nonce, ciphertext and tag, and open
 * takes the same layout apart, using the prefix to tell sealed values from plain ones.
 */
#include "jovix/internal/secret/secret.h"
#include "base/diag.h"

#include "base/base64.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace jovix::secret {

namespace {

// Stored values carry this text, so changing it would make open treat existing sealed values as
// plain.
constexpr std::string_view kSealPrefix = "enc:v1:";
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

std::string hex(const unsigned char* bytes, size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // The high half of the byte comes first: 0xAF becomes "af".
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

std::string openssl_text() {
  // Takes the oldest entry off this thread's OpenSSL error queue, so a second call reports the
  // next one or "unknown error".
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// The random source failing leaves nothing safe to do: stop.
[[noreturn]] void random_failed() {
  mirvane::base::log(mirvane::base::LogLevel::error, "the system random source failed: " + openssl_text());
  std::abort();
}

void random_bytes(unsigned char* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) random_failed();
}

}  // namespace

std::string random_hex(size_t n) {
  std::string bytes(n, '\0');
  // A count of zero asks for no random bytes and yields the empty text.
  if (n > 0) random_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n);
  return hex(reinterpret_cast<const unsigned char*>(bytes.data()), n);
}

std::string id(std::string_view prefix) { return std::string(prefix) + random_hex(12); }

std::string new_api_key() { return "jovix_" + random_hex(24); }

std::string new_webhook_secret() { return std::string(kWebhookSecretPrefix) + random_hex(24); }

std::string hash_key(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex(digest, sizeof digest);
}

std::string sign(std::string_view secret, int64_t t, std::string_view body) {
  // The time is part of the signed message, so the t in the header can't be changed without
  // breaking the signature. For t = 42 and an empty body the message is "42.".
  std::string message = std::to_string(t);
  message.push_back('.');
  message.append(body);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &len);
  return "t=" + std::to_string(t) + ",v1=" + hex(mac, len);
}

base::Result<Box> Box::make(std::string_view key) {
  Box box;
  if (key.empty()) return box;
  // Hashing gives exactly the 32 bytes AES-256 needs, whatever the length of the configured text.
  // Copies of the box share this one buffer, which is not written again.
  auto digest = std::make_shared<std::string>(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(),
         reinterpret_cast<unsigned char*>(digest->data()));
  box.key_ = std::move(digest);
  return box;
}

std::string Box::seal(std::string_view plain) const {
  if (!key_ || plain.empty()) return std::string(plain);
  // Room for all three parts at once: 19 bytes of text take 12 + 19 + 16 = 47 bytes before base64.
  std::string raw(kNonce + plain.size() + kTag, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  random_bytes(out, kNonce);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0;
  // The first init picks the cipher and the second sets key and nonce, using GCM's default nonce
  // length of 12. The ciphertext is as long as the text, and the tag can be fetched only after the
  // final step. The chain stops at the first call that fails.
  bool ok = c && EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_EncryptInit_ex(c, nullptr, nullptr,
                               reinterpret_cast<const unsigned char*>(key_->data()), out) == 1 &&
            EVP_EncryptUpdate(c, out + kNonce, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(c, out + kNonce + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTag, out + kNonce + plain.size()) == 1;
  EVP_CIPHER_CTX_free(c);
  if (!ok) {
    // AES-GCM with a valid key cannot fail short of the library breaking.
    mirvane::base::log(mirvane::base::LogLevel::error, "seal failed: " + openssl_text());
    std::abort();
  }
  return std::string(kSealPrefix) + mirvane::base::base64_encode(raw);
}

base::Result<std::string> Box::open(std::string_view text) const {
  if (!text.starts_with(kSealPrefix)) return std::string(text);
  if (!key_) return base::Error("secret: value is encrypted but JOVIX_SECRET_KEY is not set");
  auto raw = mirvane::base::base64_decode(text.substr(kSealPrefix.size()));
  if (!raw) return base::Error("secret: decode: illegal base64 data");
  if (raw->size() < kNonce) return base::Error("secret: ciphertext too short");
  // Long enough for a nonce but not for a tag, so it can't be authenticated and gets the same
  // error as a failed tag check.
  if (raw->size() < kNonce + kTag) {
    return base::Error("secret: decrypt (wrong JOVIX_SECRET_KEY?): message authentication failed");
  }
  const auto* in = reinterpret_cast<const unsigned char*>(raw->data());
  const size_t body = raw->size() - kNonce - kTag;
  std::string plain(body, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0;
  // The expected tag must be set before the final step, which compares it. Until that succeeds the
  // decrypted bytes are unverified, so they are returned only when the whole chain held.
  bool ok = c && EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_DecryptInit_ex(c, nullptr, nullptr,
                               reinterpret_cast<const unsigned char*>(key_->data()), in) == 1 &&
            EVP_DecryptUpdate(c, out, &len, in + kNonce, static_cast<int>(body)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTag,
                                const_cast<unsigned char*>(in + kNonce + body)) == 1 &&
            EVP_DecryptFinal_ex(c, out + len, &len) == 1;
  EVP_CIPHER_CTX_free(c);
  // A failed decrypt leaves entries in the thread's error queue; clearing them keeps a later log
  // message from naming this old failure.
  ERR_clear_error();
  if (!ok) return base::Error("secret: decrypt (wrong JOVIX_SECRET_KEY?): message authentication failed");
  return plain;
}

}  // namespace jovix::secret
