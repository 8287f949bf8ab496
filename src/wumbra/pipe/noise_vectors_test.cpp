// Our handshakes and transport ciphers against the published Noise test
// vectors (the vectors file of the Go Noise package): every entry for the
// four protocols the peer link uses, with their prologues, pre-shared keys
// and transport messages.
#include "wumbra/pipe/noise_handshake.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace wumbra {
namespace {

// Takes two digits at a time, so "0aff" gives 0x0a, 0xff. An odd last digit is dropped, and a pair
// that does not start as a number makes stoi throw.
Bytes unhex(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// A wrong length is recorded as a failure, yet the copy stays within both buffers and leaves the
// rest zero. EXPECT is used because ASSERT cannot return from a function that yields a value.
Key32 key(const std::string& hex) {
  Bytes b = unhex(hex);
  Key32 k{};
  EXPECT_EQ(b.size(), 32u);
  std::copy(b.begin(), b.begin() + std::min<std::size_t>(32, b.size()), k.begin());
  return k;
}

using Entry = std::map<std::string, std::string>;

// Reads name=value lines split at the first '='. A "handshake" line opens a new entry and the
// lines after it belong to that entry; lines without '=' or before the first entry are skipped.
std::vector<Entry> load_entries() {
  std::ifstream in(MIRVANE_NOISE_VECTORS);
  std::vector<Entry> out;
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "handshake") out.emplace_back();
    if (!out.empty()) out.back()[k] = v;
  }
  return out;
}

TEST(NoiseVectors, AllEntriesOfOurFourProtocolsMatch) {
  auto entries = load_entries();
  ASSERT_FALSE(entries.empty()) << "vectors file missing: " << MIRVANE_NOISE_VECTORS;
  std::map<NoisePattern, int> seen;
  for (const Entry& v : entries) {
    // The file also covers protocols we do not implement; those entries are passed over and not
    // counted.
    auto pattern = noise_pattern_from_name(v.at("handshake"));
    if (!pattern) continue;
    SCOPED_TRACE(v.at("handshake") + (v.count("prologue") ? " with prologue" : ""));
    ++seen[*pattern];
    HandshakeConfig ic, rc;
    ic.pattern = rc.pattern = *pattern;
    ic.initiator = true;
    rc.initiator = false;
    if (v.count("prologue")) ic.prologue = rc.prologue = unhex(v.at("prologue"));
    if (v.count("preshared_key")) ic.psk = rc.psk = key(v.at("preshared_key"));
    if (v.count("init_static")) ic.static_keys = *keypair_from_private(key(v.at("init_static")));
    if (v.count("resp_static")) {
      rc.static_keys = *keypair_from_private(key(v.at("resp_static")));
      // Only the initiator is told its peer's static key in advance; the responder has to recover
      // it from the first message, which is checked after the split.
      ic.remote_static = rc.static_keys->public_key;
    }
    // Ephemeral keys are normally random; fixing them makes the output repeatable, so ciphertexts
    // can be compared byte for byte.
    ic.fixed_ephemeral = key(v.at("gen_init_ephemeral"));
    rc.fixed_ephemeral = key(v.at("gen_resp_ephemeral"));
    auto init = HandshakeState::create(ic);
    auto resp = HandshakeState::create(rc);
    ASSERT_TRUE(init.ok() && resp.ok());

    std::optional<Transport> it, rt;
    std::uint64_t i_to_r = 0, r_to_i = 0;
    // Messages are numbered from 0 without gaps, even ones from the initiator. 0 and 1 are the
    // handshake and the rest transport: 2 is the initiator's nonce 0, 3 the responder's nonce 0, 4
    // the initiator's nonce 1.
    for (int m = 0; v.count("msg_" + std::to_string(m) + "_payload"); ++m) {
      SCOPED_TRACE("message " + std::to_string(m));
      const Bytes payload = unhex(v.at("msg_" + std::to_string(m) + "_payload"));
      const Bytes expected = unhex(v.at("msg_" + std::to_string(m) + "_ciphertext"));
      const bool from_initiator = m % 2 == 0;
      if (m < 2) {
        auto& w = from_initiator ? *init : *resp;
        auto& r = from_initiator ? *resp : *init;
        auto msg = w.write_message(payload);
        ASSERT_TRUE(msg.ok()) << msg.error().full();
        EXPECT_EQ(*msg, expected);
        auto got = r.read_message(*msg);
        ASSERT_TRUE(got.ok()) << got.error().full();
        EXPECT_EQ(*got, payload);
        // Message 1 completes the handshake. The split must happen here, since each later message
        // uses the two transports.
        if (m == 1) {
          ASSERT_TRUE(init->finished() && resp->finished());
          it = *init->split();
          rt = *resp->split();
          EXPECT_EQ(it->handshake_hash, rt->handshake_hash);
          if (ic.static_keys) {
            EXPECT_EQ(resp->remote_static(), ic.static_keys->public_key);
          }
        }
        continue;
      }
      Bytes ct, back;
      // A reference, so the increment below advances the counter of this direction only.
      std::uint64_t& n = from_initiator ? i_to_r : r_to_i;
      const Transport& w = from_initiator ? *it : *rt;
      const Transport& r = from_initiator ? *rt : *it;
      ASSERT_TRUE(w.send.encrypt(n, payload, ct).ok());
      EXPECT_EQ(ct, expected);
      ASSERT_TRUE(r.receive.decrypt(n, ct, back).ok());
      EXPECT_EQ(back, payload);
      ++n;
    }
  }
  // The file holds four entries for each of our protocols.
  for (auto p : {NoisePattern::IK, NoisePattern::IKpsk2, NoisePattern::NN, NoisePattern::NNpsk0})
    EXPECT_EQ(seen[p], 4) << noise_protocol_name(p);
}

}  // namespace
}  // namespace wumbra
