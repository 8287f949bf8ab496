/*
 * Wraps OpenSSL's key agreement, authenticated encryption, hashing and HMAC in functions that work
 * on fixed-size arrays and spans, with the fallible key and cipher operations reporting through
 * Result or Status. The one-shot AEAD functions size the output and run a temporary AeadContext,
 * while a long-lived context skips the key setup as long as mode and key stay the same. The HKDF
 * is built from the HMAC function here. Temporary secrets are wiped once used.
 */
#include "wumbra/pipe/noise_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>

namespace wumbra {

using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;

namespace {

// Lets unique_ptr release the OpenSSL object on every return path, early error returns included.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Four zero bytes, then n with its lowest byte first: n = 258 (0x0102) gives 00 00 00 00 02 01 and
// six more zero bytes. The same key and n always give the same nonce, so a caller must not seal
// two messages with one pair.
void nonce_bytes(std::uint64_t n, unsigned char iv[12]) {
  for (int i = 0; i < 4; ++i) iv[i] = 0;
  for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<unsigned char>(n >> (8 * i));
}

}  // namespace

void wipe(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }

Result<KeyPair> keypair_from_private(const Key32& private_key) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(),
                                        private_key.size()));
  if (!key) return Error("X25519 private key refused");
  KeyPair pair;
  pair.private_key = private_key;
  std::size_t len = pair.public_key.size();
  // `len` goes in as the buffer's capacity and comes back as the size written, hence the second
  // check.
  if (EVP_PKEY_get_raw_public_key(key.get(), pair.public_key.data(), &len) != 1 || len != 32)
    return Error("X25519 public key unavailable");
  return pair;
}

// Any 32 random bytes serve as an X25519 private key, so the public half is simply derived from
// them. The local copy is wiped whether or not that worked; the returned pair is the caller's to
// wipe.
Result<KeyPair> generate_keypair() {
  Key32 secret;
  if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1)
    return Error("no random bytes for a key");
  auto pair = keypair_from_private(secret);
  wipe(secret.data(), secret.size());
  return pair;
}

Result<Key32> x25519(const Key32& private_key, const Key32& public_key) {
  Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(),
                                        private_key.size()));
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, public_key.data(),
                                        public_key.size()));
  if (!own || !peer) return Error("X25519 key refused");
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  Key32 out{};
  std::size_t len = out.size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &len) != 1 || len != out.size())
    return Error("X25519 agreement failed");
  static const Key32 zero{};
  // A zero result does not depend on the private key, so it would add nothing secret to a
  // handshake. The comparison takes the same time wherever the bytes differ.
  if (CRYPTO_memcmp(out.data(), zero.data(), out.size()) == 0)
    return Error("X25519 agreement gave the zero secret");
  return out;
}

AeadContext::AeadContext() : ctx_(EVP_CIPHER_CTX_new()) {}

AeadContext::~AeadContext() {
  EVP_CIPHER_CTX_free(ctx_);
  wipe(key_.data(), key_.size());
}

// mode_ starts as none, which matches neither seal nor open, so the first call always does the
// full setup. After that, null cipher and key arguments tell OpenSSL to keep what the context
// holds and take only the new nonce. Sealing and opening in turn with one context sets the key up
// on each switch.
bool AeadContext::start(Mode mode, const Key32& key, std::uint64_t n) {
  if (!ctx_) return false;
  unsigned char iv[12];
  nonce_bytes(n, iv);
  const bool same = mode_ == mode && CRYPTO_memcmp(key_.data(), key.data(), key.size()) == 0;
  // The cipher and the key are set once; each message only sets its nonce.
  const EVP_CIPHER* cipher = same ? nullptr : EVP_chacha20_poly1305();
  const unsigned char* k = same ? nullptr : key.data();
  const int ok = mode == Mode::seal ? EVP_EncryptInit_ex(ctx_, cipher, nullptr, k, iv)
                                    : EVP_DecryptInit_ex(ctx_, cipher, nullptr, k, iv);
  if (ok != 1) {
    // After a failure the context's contents are unknown; none forces a full setup next time.
    mode_ = Mode::none;
    return false;
  }
  mode_ = mode;
  key_ = key;
  return true;
}

Status AeadContext::seal(const Key32& key, std::uint64_t n, std::span<const std::uint8_t> ad,
                         std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  if (out.size() != plaintext.size() + kTagLen) return Error("encryption failed");
  int len = 0;
  if (!start(Mode::seal, key, n)) return Error("cipher unavailable");
  // A null output pointer marks the input as associated data: authenticated, but not encrypted. It
  // has to go in before the message body.
  if (!ad.empty() &&
      EVP_EncryptUpdate(ctx_, nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1)
    return Error("encryption failed");
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx_, out.data(), &len, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1)
    return Error("encryption failed");
  // The final call adds no bytes for this stream cipher, so the tag goes directly behind the
  // ciphertext: a 100-byte plaintext fills 0 to 99 and its tag 100 to 115.
  if (EVP_EncryptFinal_ex(ctx_, out.data() + plaintext.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, kTagLen, out.data() + plaintext.size()) != 1)
    return Error("encryption failed");
  return {};
}

Status AeadContext::open(const Key32& key, std::uint64_t n, std::span<const std::uint8_t> ad,
                         std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out) {
  // Checked first because the subtraction below is unsigned: 10 - 16 would wrap to a huge size.
  if (ciphertext.size() < kTagLen) return Error("message shorter than its tag");
  const std::size_t body = ciphertext.size() - kTagLen;
  if (out.size() != body) return Error("decryption failed");
  int len = 0;
  if (!start(Mode::open, key, n)) return Error("cipher unavailable");
  if (!ad.empty() &&
      EVP_DecryptUpdate(ctx_, nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1)
    return Error("decryption failed");
  if (body > 0 &&
      EVP_DecryptUpdate(ctx_, out.data(), &len, ciphertext.data(), static_cast<int>(body)) != 1)
    return Error("decryption failed");
  // The tag is compared in the final call, after the body has already been decrypted into `out`.
  // Those bytes are unauthenticated until it succeeds, so on a mismatch they are wiped before
  // returning.
  if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kTagLen,
                          const_cast<std::uint8_t*>(ciphertext.data() + body)) != 1 ||
      EVP_DecryptFinal_ex(ctx_, out.data() + body, &len) != 1) {
    wipe(out.data(), out.size());
    return Error("message does not authenticate");
  }
  return {};
}

Status aead_encrypt(const Key32& key, std::uint64_t n, std::span<const std::uint8_t> ad,
                    std::span<const std::uint8_t> plaintext, Bytes& out) {
  out.resize(plaintext.size() + kTagLen);
  AeadContext ctx;
  return ctx.seal(key, n, ad, plaintext, out);
}

Status aead_decrypt(const Key32& key, std::uint64_t n, std::span<const std::uint8_t> ad,
                    std::span<const std::uint8_t> ciphertext, Bytes& out) {
  // open() makes the same check, but the resize comes earlier and would wrap on a short input.
  if (ciphertext.size() < kTagLen) return Error("message shorter than its tag");
  out.resize(ciphertext.size() - kTagLen);
  AeadContext ctx;
  auto st = ctx.open(key, n, ad, ciphertext, out);
  if (!st) out.clear();
  return st;
}

// Hashes a followed by b as one message, which spares callers from joining the two in a buffer.
Digest sha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  Digest out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int len = 0;
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, a.data(), a.size());
  if (!b.empty()) EVP_DigestUpdate(ctx, b.data(), b.size());
  EVP_DigestFinal_ex(ctx, out.data(), &len);
  EVP_MD_CTX_free(ctx);
  return out;
}

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Digest out{};
  unsigned int len = 0;
  // Gives HMAC a valid pointer for empty data, whose span may hold null; the length passed is
  // still 0.
  static const unsigned char empty = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       data.empty() ? &empty : data.data(), data.size(), out.data(), &len);
  return out;
}

// Each output is an HMAC under `temp` of the previous output and a counter byte: out[0] covers
// just 01, out[1] covers out[0] and 02, out[2] covers out[1] and 03. With `outputs` 2 the third
// stays all zero. `outputs` must not exceed 3, the size of the array.
std::array<Digest, 3> noise_hkdf(const Digest& chaining_key, std::span<const std::uint8_t> ikm,
                                 int outputs) {
  std::array<Digest, 3> out{};
  Digest temp = hmac_sha256(chaining_key, ikm);
  std::uint8_t buf[33];
  buf[0] = 1;
  out[0] = hmac_sha256(temp, std::span<const std::uint8_t>(buf, 1));
  for (int i = 1; i < outputs; ++i) {
    std::copy(out[i - 1].begin(), out[i - 1].end(), buf);
    buf[32] = static_cast<std::uint8_t>(i + 1);
    out[i] = hmac_sha256(temp, std::span<const std::uint8_t>(buf, 33));
  }
  wipe(temp.data(), temp.size());
  wipe(buf, sizeof buf);
  return out;
}

}  // namespace wumbra
