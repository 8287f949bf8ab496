// The primitives of the Noise handshakes: X25519, ChaCha20-Poly1305 with the
// Noise nonce layout, SHA-256 and the Noise HKDF. All on OpenSSL 3.
#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>
#include <type_traits>

struct evp_cipher_ctx_st;  // OpenSSL's EVP_CIPHER_CTX

namespace wumbra {

using Bytes = std::vector<std::uint8_t>;
using Key32 = std::array<std::uint8_t, 32>;
static_assert(std::is_trivially_destructible_v<Key32>);  // held in statics: no destructor runs at exit
using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kTagLen = 16;

struct KeyPair {
  Key32 private_key{};
  Key32 public_key{};
};

// A fresh X25519 key pair from the system's random source.
mirvane::base::Result<KeyPair> generate_keypair();
// The key pair of a given private key.
mirvane::base::Result<KeyPair> keypair_from_private(const Key32& private_key);
// X25519(private, public). An all-zero shared secret (a low-order public
// key) is refused.
mirvane::base::Result<Key32> x25519(const Key32& private_key, const Key32& public_key);

// A ChaCha20-Poly1305 context kept from one message to the next, so that a
// stream of messages under one key is sealed or opened without an
// allocation or a key setup each. One caller at a time.
class AeadContext {
 public:
  AeadContext();
  ~AeadContext();
  AeadContext(const AeadContext&) = delete;
  AeadContext& operator=(const AeadContext&) = delete;

  // As aead_encrypt, into `out` of exactly plaintext.size() + kTagLen bytes.
  mirvane::base::Status seal(const Key32& key, std::uint64_t n, std::span<const std::uint8_t> ad,
                             std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out);
  // As aead_decrypt, into `out` of exactly ciphertext.size() - kTagLen
  // bytes; `out` is wiped when the tag does not authenticate.
  mirvane::base::Status open(const Key32& key, std::uint64_t n, std::span<const std::uint8_t> ad,
                             std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out);

 private:
  enum class Mode : std::uint8_t { none, seal, open };
  // Makes the context ready for a message of nonce `n`.
  bool start(Mode mode, const Key32& key, std::uint64_t n);

  ::evp_cipher_ctx_st* ctx_;
  Mode mode_ = Mode::none;
  Key32 key_{};  // the key the context holds, in `mode_`
};

// ChaCha20-Poly1305 with a 96-bit nonce of four zero bytes and the 64-bit
// little-endian counter `n`. `out` receives the ciphertext and the tag.
mirvane::base::Status aead_encrypt(const Key32& key, std::uint64_t n,
                                   std::span<const std::uint8_t> ad,
                                   std::span<const std::uint8_t> plaintext, Bytes& out);
// Fails when the tag does not authenticate (or the input is shorter than a tag).
mirvane::base::Status aead_decrypt(const Key32& key, std::uint64_t n,
                                   std::span<const std::uint8_t> ad,
                                   std::span<const std::uint8_t> ciphertext, Bytes& out);

Digest sha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {});
Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// The Noise HKDF: two or three 32-byte outputs from the chaining key and the
// input key material.
std::array<Digest, 3> noise_hkdf(const Digest& chaining_key, std::span<const std::uint8_t> ikm,
                                 int outputs);

// Overwrites a buffer so that the compiler cannot drop the writes.
void wipe(void* p, std::size_t n);

}  // namespace wumbra
