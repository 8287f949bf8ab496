/*
 * Runs two-message Noise handshakes from small tables of tokens and turns the result into a pair
 * of transport ciphers. create() checks the keys and seeds the hash and chaining key; the two
 * sides then alternate write_message and read_message, starting with the initiator, and split()
 * follows the last message. Writer and reader walk the same token list and must make identical
 * changes to the shared symmetric state, because the running hash is authenticated with each
 * encrypted part. A change to one side's handling of a token therefore needs the same change on
 * the other.
 */
#include "wumbra/pipe/noise_handshake.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace wumbra {

using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;

namespace {

// E and S send a public key, the two-letter pairs each mix in one key agreement, and Psk mixes in
// the pre-shared key. In ES and SE the first letter is the initiator's key and the second the
// responder's.
enum class Token { E, S, EE, ES, SE, SS, Psk };

// The tokens of one message, at most five in our patterns.
struct MessageTokens {
  // Bounds view(): unused slots of the array are zero-initialized, which reads as Token::E, so
  // iterating the array itself would run extra tokens.
  std::size_t count;
  std::array<Token, 5> tokens;
  std::span<const Token> view() const { return {tokens.data(), count}; }
};

// Plain constant data: the runtime's threads may still handshake while the
// process exits, after destructible statics are gone.
struct PatternInfo {
  std::string_view name;
  bool responder_static_premessage;
  bool has_psk;
  std::array<MessageTokens, 2> messages;
};

using enum Token;
// The first list is the initiator's message, the second the responder's. Message one here is 32
// bytes of ephemeral key, 48 of encrypted static key and the payload with its 16-byte tag: 96
// bytes for an empty payload.
constexpr PatternInfo kIK{"Noise_IK_25519_ChaChaPoly_SHA256", true, false,
                          {{{4, {E, ES, S, SS}}, {3, {E, EE, SE}}}}};
constexpr PatternInfo kIKpsk2{"Noise_IKpsk2_25519_ChaChaPoly_SHA256", true, true,
                              {{{4, {E, ES, S, SS}}, {4, {E, EE, SE, Psk}}}}};
constexpr PatternInfo kNN{"Noise_NN_25519_ChaChaPoly_SHA256", false, false,
                          {{{1, {E}}, {2, {E, EE}}}}};
constexpr PatternInfo kNNpsk0{"Noise_NNpsk0_25519_ChaChaPoly_SHA256", false, true,
                              {{{2, {Psk, E}}, {2, {E, EE}}}}};

const PatternInfo& info(NoisePattern p) {
  switch (p) {
    case NoisePattern::IK: return kIK;
    case NoisePattern::IKpsk2: return kIKpsk2;
    case NoisePattern::NN: return kNN;
    case NoisePattern::NNpsk0: return kNNpsk0;
  }
  // Reached only by a value outside the enumerators.
  return kNN;
}

constexpr std::uint64_t kReservedNonce = ~std::uint64_t{0};

}  // namespace

std::string_view noise_protocol_name(NoisePattern p) { return info(p).name; }

std::optional<NoisePattern> noise_pattern_from_name(std::string_view name) {
  for (auto p : {NoisePattern::IK, NoisePattern::IKpsk2, NoisePattern::NN, NoisePattern::NNpsk0})
    if (info(p).name == name) return p;
  return std::nullopt;
}

// Uses no associated data and keeps no counter: the caller must give a fresh nonce for each
// message under this key. The highest usable nonce is 2^64-2.
Status CipherState::encrypt(std::uint64_t nonce, std::span<const std::uint8_t> plaintext,
                            Bytes& out) const {
  if (nonce == kReservedNonce) return Error("nonce exhausted");
  return aead_encrypt(key_, nonce, {}, plaintext, out);
}

Status CipherState::decrypt(std::uint64_t nonce, std::span<const std::uint8_t> ciphertext,
                            Bytes& out) const {
  if (nonce == kReservedNonce) return Error("nonce exhausted");
  return aead_decrypt(key_, nonce, {}, ciphertext, out);
}

Status CipherState::encrypt(AeadContext& ctx, std::uint64_t nonce,
                            std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) const {
  if (nonce == kReservedNonce) return Error("nonce exhausted");
  return ctx.seal(key_, nonce, {}, plaintext, out);
}

Status CipherState::decrypt(AeadContext& ctx, std::uint64_t nonce,
                            std::span<const std::uint8_t> ciphertext, std::span<std::uint8_t> out) const {
  if (nonce == kReservedNonce) return Error("nonce exhausted");
  return ctx.open(key_, nonce, {}, ciphertext, out);
}

struct HandshakeState::State {
  const PatternInfo* pattern = nullptr;
  bool initiator = true;
  // Symmetric state.
  Digest ck{};
  // Running hash of everything both sides have seen; it serves as associated data and ends up as
  // the transport's handshake_hash.
  Digest h{};
  bool has_key = false;
  Key32 k{};
  // Counts messages under the current k, and so returns to 0 whenever k is replaced.
  std::uint64_t n = 0;
  // Keys.
  std::optional<KeyPair> s;
  std::optional<KeyPair> e;
  std::optional<Key32> rs;
  std::optional<Key32> re;
  std::optional<Key32> psk;
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
  std::optional<Key32> fixed_ephemeral;
#endif
  std::size_t next = 0;  // index of the next message
  bool failed = false;

  ~State() {
    wipe(ck.data(), ck.size());
    wipe(k.data(), k.size());
    if (s) wipe(&*s, sizeof(KeyPair));
    if (e) wipe(&*e, sizeof(KeyPair));
    if (psk) wipe(psk->data(), psk->size());
  }

  void mix_hash(std::span<const std::uint8_t> data) { h = sha256(h, data); }

  // The first output becomes the new chaining key and the second the cipher key, so each later key
  // depends on all the input mixed in before it.
  void mix_key(std::span<const std::uint8_t> ikm) {
    auto out = noise_hkdf(ck, ikm, 2);
    ck = out[0];
    std::memcpy(k.data(), out[1].data(), 32);
    has_key = true;
    n = 0;
    wipe(out.data(), sizeof out);
  }

  // As mix_key, but the middle of three outputs goes into h, which ties the transcript to the
  // pre-shared key as well.
  void mix_key_and_hash(std::span<const std::uint8_t> ikm) {
    auto out = noise_hkdf(ck, ikm, 3);
    ck = out[0];
    mix_hash(out[1]);
    std::memcpy(k.data(), out[2].data(), 32);
    has_key = true;
    n = 0;
    wipe(out.data(), sizeof out);
  }

  // Until a key has been mixed in, data goes out in the clear and is only hashed. With a key, h as
  // it stood before this part is the associated data, and the ciphertext is hashed afterwards.
  // Both sides hash the ciphertext, not the plaintext, so their hashes stay equal.
  Status encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& message) {
    if (!has_key) {
      message.insert(message.end(), plaintext.begin(), plaintext.end());
      mix_hash(plaintext);
      return {};
    }
    if (n == kReservedNonce) return Error("nonce exhausted");
    Bytes ct;
    if (auto st = aead_encrypt(k, n, h, plaintext, ct); !st) return st;
    ++n;
    mix_hash(ct);
    message.insert(message.end(), ct.begin(), ct.end());
    return {};
  }

  // Mirror of encrypt_and_hash. n and h move on only after the tag has been verified.
  Status decrypt_and_hash(std::span<const std::uint8_t> ciphertext, Bytes& plaintext) {
    if (!has_key) {
      plaintext.assign(ciphertext.begin(), ciphertext.end());
      mix_hash(ciphertext);
      return {};
    }
    if (n == kReservedNonce) return Error("nonce exhausted");
    if (auto st = aead_decrypt(k, n, h, ciphertext, plaintext); !st) return st;
    ++n;
    mix_hash(ciphertext);
    return {};
  }

  Status dh_into(const std::optional<KeyPair>& own, const std::optional<Key32>& remote) {
    if (!own || !remote) return Error("a key of the handshake is missing");
    auto shared = x25519(own->private_key, *remote);
    if (!shared) return std::move(shared).error();
    mix_key(*shared);
    wipe(shared->data(), shared->size());
    return {};
  }

  Status dh(Token t) {
    switch (t) {
      case Token::EE: return dh_into(e, re);
      case Token::SS: return dh_into(s, rs);
      // Both branches reach the same secret from opposite halves: the initiator combines its
      // ephemeral private key with the responder's static public key, the responder its static
      // private key with the initiator's ephemeral public key.
      case Token::ES: return initiator ? dh_into(e, rs) : dh_into(s, re);
      case Token::SE: return initiator ? dh_into(s, re) : dh_into(e, rs);
      default: return Error("not a key agreement");
    }
  }

  Result<KeyPair> new_ephemeral() {
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
    if (fixed_ephemeral) return keypair_from_private(*fixed_ephemeral);
#endif
    return generate_keypair();
  }

  // Even messages belong to the initiator: with next 0 it writes and the responder reads, with
  // next 1 the roles swap.
  bool my_turn() const { return (next % 2 == 0) == initiator; }
};

HandshakeState::HandshakeState(std::unique_ptr<State> s) : s_(std::move(s)) {}
HandshakeState::HandshakeState(HandshakeState&&) noexcept = default;
HandshakeState& HandshakeState::operator=(HandshakeState&&) noexcept = default;
HandshakeState::~HandshakeState() = default;

Result<HandshakeState> HandshakeState::create(HandshakeConfig config) {
  auto st = std::make_unique<State>();
  st->pattern = &info(config.pattern);
  st->initiator = config.initiator;
  st->s = config.static_keys;
  st->rs = config.remote_static;
  st->psk = config.psk;
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
  st->fixed_ephemeral = config.fixed_ephemeral;
#endif
  const PatternInfo& p = *st->pattern;
  if (p.has_psk && !st->psk) return Error("the handshake needs a pre-shared key");
  // Must be cleared, not just ignored: the E token tests psk to decide on an extra mix_key, so a
  // leftover key would break agreement with the peer.
  if (!p.has_psk) st->psk.reset();
  if (p.responder_static_premessage) {
    if (!st->s) return Error("the handshake needs this side's static key");
    if (config.initiator && !st->rs) return Error("the handshake needs the responder's static key");
    // The responder learns this key from the S token of the first message, so remote_static() is
    // empty until then.
    if (!config.initiator) st->rs.reset();
  } else {
    // Neither side has a static key in these patterns.
    st->s.reset();
    st->rs.reset();
  }
  const std::string_view name = p.name;
  // A name that fits the 32-byte hash is copied and zero-padded, a longer one is hashed. The IK
  // and NN names are exactly 32 characters and are copied; IKpsk2 and NNpsk0 have 36 and are
  // hashed.
  if (name.size() <= st->h.size()) {
    std::memcpy(st->h.data(), name.data(), name.size());
  } else {
    st->h = sha256(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  }
  st->ck = st->h;
  // Hashed even when empty. Both sides must give the same prologue, or the first encrypted part
  // fails to authenticate.
  st->mix_hash(config.prologue);
  if (p.responder_static_premessage)
    st->mix_hash(config.initiator ? *st->rs : st->s->public_key);
  return HandshakeState(std::move(st));
}

bool HandshakeState::finished() const { return s_->next >= s_->pattern->messages.size(); }

std::optional<Key32> HandshakeState::remote_static() const { return s_->rs; }

// Tokens append to `out` in order and the payload comes last. Every message has that payload step:
// once a key is set, even an empty payload adds a 16-byte tag.
Result<Bytes> HandshakeState::write_message(std::span<const std::uint8_t> payload) {
  State& st = *s_;
  if (st.failed) return Error("the handshake already failed");
  if (finished() || !st.my_turn()) return Error("not this side's turn to write");
  Bytes out;
  for (Token t : st.pattern->messages[st.next].view()) {
    switch (t) {
      case Token::E: {
        auto e = st.new_ephemeral();
        if (!e) return std::move(e).error();
        st.e = *e;
        out.insert(out.end(), st.e->public_key.begin(), st.e->public_key.end());
        st.mix_hash(st.e->public_key);
        // With a pre-shared key the public ephemeral also enters the key, not just the hash. In
        // NNpsk0 the Psk token comes before any key agreement, so this is what makes the first
        // message's key differ between handshakes.
        if (st.psk) st.mix_key(st.e->public_key);
        break;
      }
      case Token::S:
        // create() refuses patterns with an S token when this side has no static pair, so st.s is
        // set here.
        if (auto r = st.encrypt_and_hash(st.s->public_key, out); !r) return r.error();
        break;
      case Token::Psk:
        st.mix_key_and_hash(*st.psk);
        break;
      default:
        if (auto r = st.dh(t); !r) {
          st.failed = true;
          return r.error();
        }
    }
  }
  if (auto r = st.encrypt_and_hash(payload, out); !r) return r.error();
  if (out.size() > kMaxNoiseMessage) return Error("handshake message too long");
  ++st.next;
  return out;
}

Result<Bytes> HandshakeState::read_message(std::span<const std::uint8_t> message) {
  State& st = *s_;
  if (st.failed) return Error("the handshake already failed");
  if (finished() || st.my_turn()) return Error("not this side's turn to read");
  // Marks the whole state as failed: the symmetric state may be half updated by then, so later
  // reads, writes and split() are all refused.
  auto fail = [&](std::string why) -> Result<Bytes> {
    st.failed = true;
    return Error(std::move(why));
  };
  std::size_t pos = 0;
  auto take = [&](std::size_t n) -> std::optional<std::span<const std::uint8_t>> {
    // pos never passes message.size(), so the unsigned subtraction cannot wrap.
    if (message.size() - pos < n) return std::nullopt;
    auto part = message.subspan(pos, n);
    pos += n;
    return part;
  };
  for (Token t : st.pattern->messages[st.next].view()) {
    switch (t) {
      case Token::E: {
        auto part = take(32);
        if (!part) return fail("handshake message too short");
        Key32 re;
        std::memcpy(re.data(), part->data(), 32);
        st.re = re;
        st.mix_hash(re);
        if (st.psk) st.mix_key(re);
        break;
      }
      case Token::S: {
        // An encrypted static key is 48 bytes, a plain one 32. Either way decryption leaves 32
        // bytes in `plain`, the amount copied below.
        auto part = take(st.has_key ? 32 + kTagLen : 32);
        if (!part) return fail("handshake message too short");
        Bytes plain;
        if (!st.decrypt_and_hash(*part, plain)) return fail("static key does not authenticate");
        Key32 rs;
        std::memcpy(rs.data(), plain.data(), 32);
        st.rs = rs;
        break;
      }
      case Token::Psk:
        st.mix_key_and_hash(*st.psk);
        break;
      default:
        if (auto r = st.dh(t); !r) return fail(r.error().message());
    }
  }
  Bytes payload;
  // What the tokens did not consume is the payload, so there is no length field. Without a key it
  // may be empty; with one it needs at least a tag.
  const auto rest = message.subspan(pos);
  if (st.has_key && rest.size() < kTagLen) return fail("handshake message too short");
  if (!st.decrypt_and_hash(rest, payload)) return fail("handshake message does not authenticate");
  ++st.next;
  return payload;
}

// Derives two keys from the final chaining key and empty input. Since the state is left unchanged,
// a second call gives the same keys, and restarting nonces with them would repeat key and nonce
// pairs.
Result<Transport> HandshakeState::split() const {
  if (!finished() || s_->failed) return Error("the handshake is not finished");
  auto out = noise_hkdf(s_->ck, {}, 2);
  Key32 k1, k2;
  std::memcpy(k1.data(), out[0].data(), 32);
  std::memcpy(k2.data(), out[1].data(), 32);
  wipe(out.data(), sizeof out);
  Transport t;
  // k1 protects initiator to responder and k2 the way back, so one side's send key is the other's
  // receive key.
  t.send = CipherState(s_->initiator ? k1 : k2);
  t.receive = CipherState(s_->initiator ? k2 : k1);
  t.handshake_hash = s_->h;
  wipe(k1.data(), 32);
  wipe(k2.data(), 32);
  return t;
}

}  // namespace wumbra
