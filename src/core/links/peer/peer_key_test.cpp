/*
 * Checks the key text format, the X25519 derivation and the life of the identity file against real
 * files in temporary folders. The file tests compare whole file contents and captured stderr, so a
 * change to the JSON layout or an extra log line makes them fail. The last test forks processes to
 * exercise the lock between them, which threads of one process would not show.
 */
#include "core/links/peer/peer_key.h"

#include "log_stamps.h"
#include "base/base64.h"
#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace mirvane::core::peer {
namespace {

namespace fs = std::filesystem;

// Only the 43 characters of a key made of one repeated byte; callers add the prefix when they need
// a public-key text.
std::string key_b64(uint8_t fill) {
  return base::base64url_encode(std::string(32, static_cast<char>(fill)));
}

// An unreadable file reads as empty text, so comparisons with expected content fail instead of
// crashing.
std::string slurp(const fs::path& p) {
  auto t = base::read_file(p);
  return t ? *t : std::string();
}

void put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Spells out the exact layout that saving produces: two-space indent, public key first, no line
// break at the end. Values are inserted without escaping, which lets tests build broken files too.
std::string identity_json(const std::string& pub, const std::string& priv) {
  return "{\n  \"publicKey\": \"" + pub + "\",\n  \"privateKey\": \"" + priv + "\"\n}";
}

// Matches on the prefix alone because the rest of the name depends on the time of the move.
std::vector<fs::path> aside_files(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("wumbra-identity.json.bad-")) out.push_back(e.path());
  return out;
}

// Besides the prefix cases, the table covers lengths next to the right one: 31 and 33 bytes encode
// cleanly but are not keys. The last row uses the standard Base64 alphabet: three 0xfb bytes give
// "+/v7" there, and the URL-safe decoder must refuse "+" and "/".
TEST(PeerPublicKey, ParseTable) {
  const std::string good = std::string(kPeerKeyPrefix) + key_b64(7);
  struct Case {
    std::string text;
    const char* error;  // null: accepted
  } cases[] = {
      {good, nullptr},
      {"  " + good + "\n", nullptr},
      {"\t" + good, nullptr},
      {"WUMBRAPK1." + key_b64(7), "a public key starts with 'wumbrapk1.'"},
      {"", "a public key starts with 'wumbrapk1.'"},
      {key_b64(7), "a public key starts with 'wumbrapk1.'"},
      {"wumbrapk1.", "not a valid public key"},
      {"wumbrapk1." + key_b64(7) + "A", "not a valid public key"},
      {"wumbrapk1." + key_b64(7) + "=", "not a valid public key"},
      {"wumbrapk1." + base::base64url_encode(std::string(31, 'x')), "not a valid public key"},
      {"wumbrapk1." + base::base64url_encode(std::string(33, 'x')), "not a valid public key"},
      {"wumbrapk1." + base::base64_encode(std::string(32, '\xfb')), "not a valid public key"},
  };
  for (const auto& c : cases) {
    auto r = parse_peer_public_key(c.text);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << c.text;
      PeerKey seven;
      seven.fill(7);
      EXPECT_EQ(*r, seven);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
  PeerKey k;
  // Gives 32 different bytes (250, then 287 mod 256 = 31, and so on), so swapped or lost bytes
  // would show, unlike with a key of one repeated value.
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(i * 37 + 250);
  auto text = format_peer_public_key(k);
  // 32 bytes are 256 bits; 43 characters of 6 bits hold 258, so no padding character is needed.
  EXPECT_EQ(text.size(), kPeerKeyPrefix.size() + 43);
  EXPECT_EQ(*parse_peer_public_key(text), k);
}

TEST(PeerPublicKey, X25519MatchesTheRfcVector) {
  // RFC 7748 section 6.1, Alice's key pair.
  auto hex = [](std::string_view h) {
    PeerKey k{};
    // Two hex digits per byte: "77" at offset 0 becomes 0x77, "07" at offset 2 becomes 0x07.
    for (size_t i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(std::stoi(std::string(h.substr(2 * i, 2)), nullptr, 16));
    return k;
  };
  auto pub = x25519_public_key(hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  ASSERT_TRUE(pub);
  EXPECT_EQ(*pub, hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
}

// Creates an identity, then loads it again and expects the same key and an untouched file.
TEST(Identity, CreatedPrivateFileIsStableAndUsedAgain) {
  mirvane::testing::TempDir dir;
  // The "home" folder does not exist yet, so the load has to create it as well.
  const fs::path file = dir.path() / "home" / "wumbra-identity.json";
  ::testing::internal::CaptureStderr();
  Identity made = load_or_create_identity_at(file);
  EXPECT_EQ(mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr()), "");
  ASSERT_TRUE(fs::exists(file));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(file), identity_json(made.public_key, made.private_key));
  EXPECT_EQ(made.private_key.size(), 43u);
  auto priv = identity_private_key(made);
  // Derives the public key again from the stored private half, to show that the two saved halves
  // belong together.
  EXPECT_EQ(format_peer_public_key(*x25519_public_key(priv)), made.public_key);

  const std::string before = slurp(file);
  struct stat st1 {};
  ::stat(file.c_str(), &st1);
  Identity again = load_or_create_identity_at(file);
  EXPECT_EQ(again, made);
  EXPECT_EQ(slurp(file), before);
  struct stat st2 {};
  ::stat(file.c_str(), &st2);
  // Comparing the text would miss a rewrite with equal content. An atomic save normally puts a new
  // file under the name, so an unchanged inode shows that nothing was saved.
  EXPECT_EQ(st1.st_ino, st2.st_ino) << "a valid file is not rewritten";
}

// Each text must be refused as a whole, kept unchanged under another name and replaced by a fresh
// pair.
TEST(Identity, FilesThatCannotBeUsedAreKeptAsideAndReplaced) {
  PeerKey priv;
  priv.fill(9);
  const std::string priv_b64 = base::base64url_encode(std::string(32, '\x09'));
  const std::string pub_text = format_peer_public_key(*x25519_public_key(priv));
  // Most rows hold the valid private key with one thing wrong around it: padding, a raw line
  // break, a number as public key, a repeated member, text after the object, a byte that is not
  // UTF-8. Accepting any of them would bring back the old key, which the loop checks for.
  const std::string unusable[] = {
      "",
      "not json",
      "{\"publicKey\": \"" + pub_text + "\"}",
      identity_json(pub_text, priv_b64 + "="),
      identity_json(pub_text, priv_b64 + "\n"),
      identity_json(pub_text, base::base64url_encode(std::string(31, 'a'))),
      identity_json(pub_text, base::base64url_encode(std::string(33, 'a'))),
      "{\"publicKey\": 5, \"privateKey\": \"" + priv_b64 + "\"}",
      "{\"publicKey\": \"" + pub_text + "\", \"privateKey\": \"" + priv_b64 +
          "\", \"privateKey\": \"" + priv_b64 + "\"}",
      identity_json(pub_text, priv_b64) + " trailing",
      std::string("{\"publicKey\": \"\xff\", \"privateKey\": \"") + priv_b64 + "\"}",
  };
  for (const auto& text : unusable) {
    mirvane::testing::TempDir dir;
    const fs::path file = dir.path() / "wumbra-identity.json";
    put(file, text);
    ::testing::internal::CaptureStderr();
    Identity made = load_or_create_identity_at(file);
    std::string err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
    EXPECT_NE(made.private_key, priv_b64) << text;
    auto aside = aside_files(dir.path());
    // Exactly one kept file with the original bytes: nothing of the user's old identity is lost.
    ASSERT_EQ(aside.size(), 1u) << text;
    EXPECT_EQ(slurp(aside[0]), text);
    // `rfind` from position 0 tests for a prefix: the log line must come first in the output.
    EXPECT_EQ(err.rfind("mirvane: ", 0), 0u) << err;
    EXPECT_EQ(err.find(made.private_key), std::string::npos);
    EXPECT_EQ(slurp(file), identity_json(made.public_key, made.private_key));
  }
}

// All rows share one valid private key, so the file stays usable and only the stored public text
// decides whether it is rewritten.
TEST(Identity, PublicHalfIsDerivedFromThePrivateOne) {
  PeerKey priv;
  priv.fill(3);
  const std::string priv_b64 = base::base64url_encode(std::string(32, '\x03'));
  const std::string canonical = format_peer_public_key(*x25519_public_key(priv));
  // A well-formed public key, but of a different private key: a check of the format alone would
  // let it pass.
  const std::string other = format_peer_public_key(*x25519_public_key([] { PeerKey k; k.fill(4); return k; }()));
  struct Case {
    std::string stored_public;
    bool rewritten;
  } cases[] = {
      {canonical, false},
      {" " + canonical, true},     // white space
      {other, true},               // a key from another pair
      {"garbage", true},           // not a key at all
  };
  for (const auto& c : cases) {
    mirvane::testing::TempDir dir;
    const fs::path file = dir.path() / "wumbra-identity.json";
    const std::string text = identity_json(c.stored_public, priv_b64);
    put(file, text);
    ::testing::internal::CaptureStderr();
    Identity got = load_or_create_identity_at(file);
    std::string err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(got.public_key, canonical) << c.stored_public;
    EXPECT_EQ(got.private_key, priv_b64);
    // A wrong public half is repaired in place; moving the file aside would throw away a good
    // private key.
    EXPECT_TRUE(aside_files(dir.path()).empty());
    if (c.rewritten) {
      EXPECT_EQ(slurp(file), identity_json(canonical, priv_b64));
      EXPECT_EQ(err.rfind("mirvane: ", 0), 0u);
      EXPECT_EQ(err.find(priv_b64), std::string::npos) << "the private key is never printed";
      // Once rewritten, the next load says nothing.
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(load_or_create_identity_at(file), got);
      EXPECT_EQ(mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr()), "");
    } else {
      // With matching halves the file keeps its exact bytes and nothing is logged.
      EXPECT_EQ(slurp(file), text);
      EXPECT_EQ(err, "");
    }
  }
}

// Six processes load the same missing file together, and each reports the public key it got
// through its own pipe. Without the second read under the lock, several could return different
// keys.
TEST(Identity, ProcessesCreatingAtOnceEndWithOneKey) {
  mirvane::testing::TempDir dir;
  const fs::path file = dir.path() / "home" / "wumbra-identity.json";
  constexpr int kChildren = 6;
  int fds[kChildren][2];
  pid_t pids[kChildren];
  for (int i = 0; i < kChildren; ++i) {
    ASSERT_EQ(::pipe(fds[i]), 0);
    pids[i] = ::fork();
    ASSERT_GE(pids[i], 0);
    // The child leaves through `_exit`, so it never returns into the test runner or runs the
    // parent's exit handlers a second time.
    if (pids[i] == 0) {
      ::close(fds[i][0]);
      Identity id = load_or_create_identity_at(file);
      const std::string& out = id.public_key;
      ssize_t n = ::write(fds[i][1], out.data(), out.size());
      ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[i][1]);
  }
  std::set<std::string> keys;
  for (int i = 0; i < kChildren; ++i) {
    std::string got;
    char buf[256];
    // Reads until end of file. That comes once the child exits, because the parent closed its own
    // write end right after the fork and before forking the next child, which therefore cannot
    // hold it open.
    ssize_t n;
    while ((n = ::read(fds[i][0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fds[i][0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    keys.insert(got);
  }
  // The set merges equal keys, so one entry means that all the children agreed.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(load_or_create_identity_at(file).public_key, *keys.begin());
  // A kept-aside file would mean that some child had taken another's file for an unusable one.
  EXPECT_TRUE(aside_files(file.parent_path()).empty());
}

}  // namespace
}  // namespace mirvane::core::peer
