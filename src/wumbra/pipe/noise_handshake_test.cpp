/*
 * Drives both ends of a Noise handshake in memory, handing what one HandshakeState writes straight
 * to the other's read_message. The first test follows the full order of create, write, read,
 * write, read and split, then tries the resulting transport ciphers. The second feeds altered,
 * missized, incomplete or out-of-turn input and expects refusal. The last uses a CipherState alone
 * at the top of the nonce range. Keys are freshly generated, so the checks rest on sizes, equality
 * and success instead of fixed bytes.
 */
#include "wumbra/pipe/noise_handshake.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

// Only the IK patterns get static keys, and only the initiator is told the responder's public key;
// the responder learns its peer's from the first message. The psk is passed on for every pattern,
// so a caller leaves it out by giving nullopt.
HandshakeConfig config(NoisePattern p, bool initiator, const KeyPair& own, const KeyPair& responder,
                       std::optional<Key32> psk) {
  HandshakeConfig c;
  c.pattern = p;
  c.initiator = initiator;
  c.prologue = {'x'};
  if (p == NoisePattern::IK || p == NoisePattern::IKpsk2) {
    c.static_keys = own;
    if (initiator) c.remote_static = responder.public_key;
  }
  c.psk = psk;
  return c;
}

TEST(NoiseHandshake, MessageSizesAndKeyAgreement) {
  const KeyPair a = *generate_keypair(), b = *generate_keypair();
  const Key32 psk = generate_keypair()->private_key;
  struct Case {
    NoisePattern p;
    std::size_t first, second;
  };
  // An IK first message is a 32-byte ephemeral key, the encrypted static key (32 + 16 tag) and the
  // tag of the empty payload (16): 96. NN has no key yet, so its first message is the bare 32;
  // psk0 mixes a key in beforehand, which adds a tag: 48. Each second message is 32 + 16.
  for (const Case& c : {Case{NoisePattern::IK, 96, 48}, Case{NoisePattern::IKpsk2, 96, 48},
                        Case{NoisePattern::NN, 32, 48}, Case{NoisePattern::NNpsk0, 48, 48}}) {
    SCOPED_TRACE(std::string(noise_protocol_name(c.p)));
    auto i = HandshakeState::create(config(c.p, true, a, b, psk));
    auto r = HandshakeState::create(config(c.p, false, b, b, psk));
    ASSERT_TRUE(i.ok() && r.ok());
    auto m1 = i->write_message({});
    ASSERT_TRUE(m1.ok());
    EXPECT_EQ(m1->size(), c.first);
    ASSERT_TRUE(r->read_message(*m1).ok());
    auto m2 = r->write_message({});
    ASSERT_TRUE(m2.ok());
    EXPECT_EQ(m2->size(), c.second);
    ASSERT_TRUE(i->read_message(*m2).ok());
    auto ti = i->split(), tr = r->split();
    ASSERT_TRUE(ti.ok() && tr.ok());
    EXPECT_EQ(ti->handshake_hash, tr->handshake_hash);
    Bytes ct, pt;
    ASSERT_TRUE(ti->send.encrypt(0, Bytes{1, 2, 3}, ct).ok());
    ASSERT_TRUE(tr->receive.decrypt(0, ct, pt).ok());
    EXPECT_EQ(pt, (Bytes{1, 2, 3}));
    // Each direction has its own key.
    EXPECT_FALSE(tr->send.decrypt(0, ct, pt).ok());
  }
}

TEST(NoiseHandshake, RefusesWhatMustNotBeAccepted) {
  const KeyPair a = *generate_keypair(), b = *generate_keypair();
  const Key32 psk = generate_keypair()->private_key;
  // A first message whose ephemeral key is a low-order point makes every
  // agreement with it zero: refused.
  for (std::uint8_t low : {0, 1}) {
    auto i = HandshakeState::create(config(NoisePattern::IK, true, a, b, std::nullopt));
    auto r = HandshakeState::create(config(NoisePattern::IK, false, b, b, std::nullopt));
    Bytes m1 = *i->write_message({});
    // The ephemeral key is the first 32 bytes, little-endian, so this encodes the points u = 0 and
    // u = 1.
    std::fill(m1.begin(), m1.begin() + 32, 0);
    m1[0] = low;
    EXPECT_FALSE(r->read_message(m1).ok());
    EXPECT_FALSE(r->write_message({}).ok()) << "a failed state stays failed";
  }
  EXPECT_FALSE(x25519(a.private_key, Key32{}).ok());

  // Each byte of an IK first message matters; so do short and long forms.
  auto i = HandshakeState::create(config(NoisePattern::IK, true, a, b, std::nullopt));
  const Bytes m1 = *i->write_message({});
  // First and last byte of each part: ephemeral key 0 to 31, encrypted static key 32 to 79,
  // payload tag 80 to 95.
  for (std::size_t at : {0u, 31u, 32u, 79u, 80u, 95u}) {
    // A new responder for each try, because one failed read would make all later ones fail too.
    auto r = HandshakeState::create(config(NoisePattern::IK, false, b, b, std::nullopt));
    Bytes bad = m1;
    bad[at] ^= 0x40;
    EXPECT_FALSE(r->read_message(bad).ok()) << "byte " << at;
  }
  for (std::size_t len : {0u, 32u, 95u, 97u}) {
    auto r = HandshakeState::create(config(NoisePattern::IK, false, b, b, std::nullopt));
    Bytes other = m1;
    other.resize(len, 0);
    EXPECT_FALSE(r->read_message(other).ok()) << "length " << len;
  }

  // Keys a pattern needs.
  HandshakeConfig no_psk = config(NoisePattern::IKpsk2, true, a, b, std::nullopt);
  EXPECT_FALSE(HandshakeState::create(no_psk).ok());
  HandshakeConfig no_remote = config(NoisePattern::IK, true, a, b, std::nullopt);
  no_remote.remote_static.reset();
  EXPECT_FALSE(HandshakeState::create(no_remote).ok());
  HandshakeConfig no_static = config(NoisePattern::IK, false, b, b, std::nullopt);
  no_static.static_keys.reset();
  EXPECT_FALSE(HandshakeState::create(no_static).ok());
  EXPECT_TRUE(HandshakeState::create(config(NoisePattern::NNpsk0, true, a, b, psk)).ok());

  // Out of turn.
  auto r = HandshakeState::create(config(NoisePattern::NN, false, b, b, std::nullopt));
  EXPECT_FALSE(r->write_message({}).ok());
  auto j = HandshakeState::create(config(NoisePattern::NN, true, a, b, std::nullopt));
  EXPECT_FALSE(j->split().ok());
  // 48 bytes is the length of a real second NN message, so the length is not what gets it refused.
  EXPECT_FALSE(j->read_message(Bytes(48)).ok());
}

TEST(NoiseHandshake, TransportNonceNeverWraps) {
  const CipherState c(generate_keypair()->private_key);
  Bytes ct, pt;
  // This is 2^64 - 2, the highest usable nonce; Noise reserves 2^64 - 1, which last + 1 reaches
  // without overflowing.
  const std::uint64_t last = ~std::uint64_t{0} - 1;
  ASSERT_TRUE(c.encrypt(last, Bytes{9}, ct).ok());
  EXPECT_TRUE(c.decrypt(last, ct, pt).ok());
  EXPECT_FALSE(c.encrypt(last + 1, Bytes{9}, ct).ok());
  EXPECT_FALSE(c.decrypt(last + 1, ct, pt).ok());
  // A message under another nonce, or shorter than a tag, does not decrypt.
  EXPECT_FALSE(c.decrypt(0, ct, pt).ok());
  // One byte short of the 16-byte tag.
  EXPECT_FALSE(c.decrypt(0, Bytes(15), pt).ok());
  EXPECT_FALSE(c.decrypt(0, Bytes{}, pt).ok());
}

}  // namespace
}  // namespace wumbra
