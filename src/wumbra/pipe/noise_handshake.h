// Our Noise handshake state for the four patterns the peer link uses (IK,
// IKpsk2, NN, NNpsk0) over 25519, ChaChaPoly and SHA256, and the transport
// ciphers it splits into. Transport messages take an explicit nonce: the
// link's two directions each keep their own counter.
//
// A HandshakeState is used by one task at a time. The two CipherStates of a
// Transport may be used by two tasks at once, one each.
#pragma once

#include "base/result.h"
#include "wumbra/pipe/noise_crypto.h"

#include <optional>
#include <string_view>

namespace wumbra {

enum class NoisePattern { IK, IKpsk2, NN, NNpsk0 };

// "Noise_IK_25519_ChaChaPoly_SHA256" and so on.
std::string_view noise_protocol_name(NoisePattern p);
// The pattern of a full protocol name; none for any other name.
std::optional<NoisePattern> noise_pattern_from_name(std::string_view name);

inline constexpr std::size_t kMaxNoiseMessage = 65535;

struct HandshakeConfig {
  NoisePattern pattern = NoisePattern::NN;
  bool initiator = true;
  Bytes prologue;
  // This side's static key pair: needed for IK and IKpsk2 on both sides.
  std::optional<KeyPair> static_keys;
  // The responder's static public key, known in advance by an IK initiator.
  std::optional<Key32> remote_static;
  // The pre-shared key of IKpsk2 and NNpsk0.
  std::optional<Key32> psk;
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
  // Test builds only: the ephemeral private key instead of a random one.
  std::optional<Key32> fixed_ephemeral;
#endif
};

// One direction's transport cipher: a key and a nonce given by the caller.
class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(const Key32& key) : key_(key) {}
  CipherState(const CipherState&) = default;
  CipherState& operator=(const CipherState&) = default;
  ~CipherState() { wipe(key_.data(), key_.size()); }

  // The nonce 2^64-1 is reserved and refused, so a counter never wraps.
  mirvane::base::Status encrypt(std::uint64_t nonce, std::span<const std::uint8_t> plaintext,
                                Bytes& out) const;
  mirvane::base::Status decrypt(std::uint64_t nonce, std::span<const std::uint8_t> ciphertext,
                                Bytes& out) const;
  // The same into a buffer of the exact size (plaintext + kTagLen, or
  // ciphertext - kTagLen), with a context kept by the caller.
  mirvane::base::Status encrypt(AeadContext& ctx, std::uint64_t nonce,
                                std::span<const std::uint8_t> plaintext,
                                std::span<std::uint8_t> out) const;
  mirvane::base::Status decrypt(AeadContext& ctx, std::uint64_t nonce,
                                std::span<const std::uint8_t> ciphertext,
                                std::span<std::uint8_t> out) const;

 private:
  Key32 key_{};
};

// The result of a finished handshake, seen from one side.
struct Transport {
  CipherState send;
  CipherState receive;
  Digest handshake_hash{};
};

class HandshakeState {
 public:
  // Fails when the configuration lacks a key its pattern needs.
  static mirvane::base::Result<HandshakeState> create(HandshakeConfig config);

  HandshakeState(HandshakeState&&) noexcept;
  HandshakeState& operator=(HandshakeState&&) noexcept;
  ~HandshakeState();

  // Writes the next message of this side with `payload`.
  mirvane::base::Result<Bytes> write_message(std::span<const std::uint8_t> payload);
  // Reads the other side's next message and gives its payload. A message
  // that does not authenticate, or has the wrong size, fails and leaves the
  // state unusable.
  mirvane::base::Result<Bytes> read_message(std::span<const std::uint8_t> message);

  bool finished() const;
  // The other side's static public key once the handshake has revealed it.
  std::optional<Key32> remote_static() const;
  // The transport ciphers; only after the last message.
  mirvane::base::Result<Transport> split() const;

 private:
  struct State;
  explicit HandshakeState(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace wumbra
