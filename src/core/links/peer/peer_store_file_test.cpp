/*
 * Checks the document reader, the exact saved text and the load-then-save cycle on real files in
 * temporary folders. The parsing tests go from documents refused outright, through single bad
 * entries, to content that is filtered after it reads. The saving tests compare the text character
 * by character and read it back. The last test carries the unusable flag from the loader into two
 * saves, the order in which callers are expected to use the two functions.
 */
#include "core/links/peer/peer_store_file.h"

#include "log_stamps.h"
#include "base/base64.h"
#include "base/files.h"
#include "core/links/peer/peer_key.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace mirvane::core::peer {
namespace {

namespace fs = std::filesystem;

// Gives a key text that reads: the prefix and the base64url form of 32 equal bytes. Different fill
// characters give different keys.
std::string key(char fill) {
  return std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(32, fill));
}

// A file that cannot be read gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  auto t = base::read_file(p);
  return t ? *t : std::string();
}

// `extra` is pasted straight after the name, so it has to begin with a comma.
std::string peer_json(const std::string& pk, const std::string& extra = "") {
  return "{\"publicKey\": \"" + pk + "\", \"name\": \"box\"" + extra + "}";
}

TEST(PeersFile, DocumentsThatDoNotLoadAsAWhole) {
  // The last text has both a bad entry and a bad "strict". The entry alone would be left out, but
  // the fallback still reads the other fields and fails on "strict", so the document is refused.
  const std::string bad[] = {
      "",
      "not json",
      "{} x",
      "[1]",
      "{\"peers\": 1}",
      "{\"strict\": true, \"strict\": true}",
      "{\"strict\": 1}",
      "{\"share\": \"yes\"}",
      "{\"servers\": [1]}",
      std::string("{\"deviceName\": \"\xff\"}"),
      "{\"peers\": [" + peer_json(key('a'), ", \"addedAt\": -1") + "], \"strict\": 1}",
  };
  for (const auto& text : bad) EXPECT_FALSE(parse_peers_file(text).ok()) << text;
}

// A paired-device entry that does not read is left out, saying which one
// and why; the entries around it and the rest of the document are kept.
TEST(PeersFile, AnEntryThatDoesNotReadIsLeftOutAlone) {
  const std::string k = key('a'), before = key('b'), after = key('c');
  // Each entry breaks one rule: a missing name or kind, a port above 65535, a kind in the wrong
  // case, a repeated "host", a time that is negative, fractional or, at 2^64, one more than 64
  // bits hold, and a value that is no object.
  const std::string entries[] = {
      "{\"publicKey\": \"" + k + "\"}",  // no name
      peer_json(k, ", \"endpoints\": [{\"host\": \"h\", \"port\": 1}]"),
      peer_json(k, ", \"endpoints\": [{\"host\": \"h\", \"port\": 70000, \"kind\": \"lan\"}]"),
      peer_json(k, ", \"endpoints\": [{\"host\": \"h\", \"port\": 1, \"kind\": \"LAN\"}]"),
      peer_json(k, ", \"endpoints\": [{\"host\": \"h\", \"host\": \"i\", \"port\": 1, \"kind\": \"lan\"}]"),
      peer_json(k, ", \"addedAt\": -1"),
      peer_json(k, ", \"addedAt\": 1.5"),
      peer_json(k, ", \"addedAt\": 18446744073709551616"),
      "7",
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry);
    std::vector<std::string> dropped;
    // The bad entry sits between two good ones, so the checks can show its reported position, 2,
    // and that the order of the others is kept.
    auto f = parse_peers_file("{\"peers\": [" + peer_json(before) + ", " + entry + ", " + peer_json(after) +
                                  "], \"strict\": true, \"deviceName\": \"desk\", \"share\": true}",
                              &dropped);
    ASSERT_TRUE(f.ok()) << f.error().full();
    ASSERT_EQ(f->peers.size(), 2u);
    EXPECT_EQ(f->peers[0].public_key, before);
    EXPECT_EQ(f->peers[1].public_key, after);
    EXPECT_TRUE(f->strict);
    EXPECT_EQ(f->device_name, "desk");
    EXPECT_EQ(f->share, true);
    ASSERT_EQ(dropped.size(), 1u);
    // Only the first entry and the bare 7 have no "name"; the rest come from peer_json and are
    // reported with “box”.
    const bool named = entry.find("\"name\"") != std::string::npos;
    const std::string which = named ? "paired device 2 (\u201cbox\u201d): " : "paired device 2: ";
    EXPECT_TRUE(dropped[0].starts_with(which)) << dropped[0];
    // Text beyond the prefix means that a reason follows the position.
    EXPECT_GT(dropped[0].size(), which.size());
  }
  // The loader keeps the readable entries and has the file kept aside at
  // the first save, bad entry and all.
  mirvane::testing::TempDir dir;
  const fs::path file = dir.path() / "wumbra-peers.json";
  // entries[2] is the one with port 70000, a value the reason has to quote.
  const std::string text = "{\"peers\": [" + peer_json(before) + ", " + entries[2] + "]}";
  std::ofstream(file) << text;
  auto loaded = peer_store_load(file);
  EXPECT_TRUE(loaded.unusable);
  ASSERT_EQ(loaded.file.peers.size(), 1u);
  ASSERT_EQ(loaded.dropped.size(), 1u);
  EXPECT_NE(loaded.dropped[0].find("70000"), std::string::npos) << loaded.dropped[0];
}

TEST(PeersFile, LoadDropsBadKeysClearsStrictAndKeepsTheRest) {
  const std::string a = key('a'), b = key('b');
  // Prefix and encoding are valid here; only the decoded length, 31 bytes, makes the key fail.
  const std::string short_key = std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(31, 'c'));
  // Of four entries the two with bad keys go, and a and b keep their order. Unknown members do no
  // harm, and a repeated name inside "aliases" is accepted with the later value standing, whereas
  // a repeated "strict" fails the document.
  auto f = parse_peers_file(
      "{\"peers\": [" + peer_json(a) + ", " + peer_json("nokey") + ", " + peer_json(short_key) +
      ", " + peer_json(b, ", \"pending\": true, \"alias\": null, \"unknown\": [1]") +
      "], \"strict\": true, \"aliases\": {\"x\": \"1\", \"x\": \"2\"}, \"servers\": [\"s\", \"t\", \"s\"],"
      " \"pairSecret\": \"old\", \"note\": 1, \"share\": false}");
  ASSERT_TRUE(f.ok()) << f.error().full();
  ASSERT_EQ(f->peers.size(), 2u);
  EXPECT_EQ(f->peers[0].public_key, a);
  EXPECT_EQ(f->peers[1].public_key, b);
  EXPECT_TRUE(f->peers[1].pending);
  EXPECT_FALSE(f->peers[1].alias);
  EXPECT_TRUE(f->strict);
  EXPECT_EQ(f->aliases.at("x"), "2");
  EXPECT_EQ(f->servers, (std::vector<std::string>{"s", "t"}));
  EXPECT_EQ(f->share, false);
  EXPECT_EQ(f->pair_secret, "old");

  // strict needs a peer that stays.
  for (std::string text : {std::string("{\"strict\": true}"),
                           "{\"strict\": true, \"peers\": [" + peer_json("wumbrapk1.x") + "]}"}) {
    auto g = parse_peers_file(text);
    ASSERT_TRUE(g.ok());
    EXPECT_FALSE(g->strict) << text;
    EXPECT_TRUE(g->peers.empty());
  }
  auto empty = parse_peers_file(" {} \n");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, PeersFile{});
  // An absent "share" stays unset, which is a different state from false.
  EXPECT_EQ(empty->share, std::nullopt);
}

TEST(PeersFile, SavedTextHasItsExactForm) {
  PeersFile f;
  // Unset deviceName and share are written as null, while the peers further down show that pending
  // and alias appear only when set.
  EXPECT_EQ(*peers_file_text(f),
            "{\n  \"peers\": [],\n  \"strict\": false,\n  \"aliases\": {},\n  \"deviceName\": null,\n"
            "  \"share\": null,\n  \"servers\": []\n}");
  Peer p;
  p.public_key = key('a');
  p.name = "Box \"1\"";
  p.endpoints.push_back({"10.0.0.2", 47430, NetKind::lan});
  p.added_at = 17;
  f.peers.push_back(p);
  // The same Peer is changed and pushed again, so the second entry keeps the name and the time 17
  // of the first.
  p.public_key = key('b');
  p.endpoints.clear();
  p.pending = true;
  p.alias = "b";
  p.relay_device_id = "dev1";
  f.peers.push_back(p);
  f.share = true;
  f.device_name = "mine";
  // The reader accepts a pair secret but the writer leaves it out, so it is cleared again before
  // the comparison below.
  f.pair_secret = "never written";
  EXPECT_EQ(*peers_file_text(f),
            "{\n  \"peers\": [\n    {\n      \"publicKey\": \"" + key('a') +
                "\",\n      \"name\": \"Box \\\"1\\\"\",\n      \"endpoints\": [\n        {\n"
                "          \"host\": \"10.0.0.2\",\n          \"port\": 47430,\n          \"kind\": \"lan\"\n"
                "        }\n      ],\n      \"wumbraDeviceId\": null,\n      \"addedAt\": 17\n    },\n"
                "    {\n      \"publicKey\": \"" + key('b') +
                "\",\n      \"name\": \"Box \\\"1\\\"\",\n      \"endpoints\": [],\n"
                "      \"wumbraDeviceId\": \"dev1\",\n      \"addedAt\": 17,\n      \"pending\": true,\n"
                "      \"alias\": \"b\"\n    }\n  ],\n  \"strict\": false,\n  \"aliases\": {},\n"
                "  \"deviceName\": \"mine\",\n  \"share\": true,\n  \"servers\": []\n}");
  // What was written reads back the same, without the pair secret.
  auto back = parse_peers_file(*peers_file_text(f));
  ASSERT_TRUE(back.ok());
  f.pair_secret.reset();
  EXPECT_EQ(*back, f);
}

TEST(PeersFile, ShareReadsBackAsWritten) {
  // Covers all three states; an unset value must not come back as false.
  for (std::optional<bool> share : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    PeersFile f;
    f.share = share;
    EXPECT_EQ(parse_peers_file(*peers_file_text(f))->share, share);
  }
}

TEST(PeersFile, UnusableFileIsKeptAsideOnFirstSaveOnly) {
  struct Case {
    std::string text;  // empty optional: no file
    // Decides whether the file is created: `text` is empty both for the missing file and for the
    // empty one, and only the second is unusable.
    bool exists;
    bool unusable;
  } cases[] = {
      {"", false, false},
      {"{}", true, false},
      {"", true, true},
      {"{\"peers\": [{\"name\": \"x\"}]}", true, true},
  };
  for (const auto& c : cases) {
    mirvane::testing::TempDir dir;
    // Without a file the "home" folder is missing as well, so the save has to create it.
    const fs::path file = dir.path() / "home" / "wumbra-peers.json";
    if (c.exists) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << c.text;
    }
    auto loaded = peer_store_load(file);
    EXPECT_EQ(loaded.unusable, c.unusable) << c.text;
    // Holds for the unusable cases too: the only entry in the last one has no key and is left out,
    // which leaves the defaults.
    EXPECT_EQ(loaded.file, PeersFile{});
    EXPECT_EQ(fs::exists(file), c.exists) << "loading writes nothing";

    loaded.file.device_name = "first";
    // The flag passes from the load to the save, which clears it; the second save below reuses the
    // same variable.
    bool aside = loaded.unusable;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(peer_store_save(file, loaded.file, aside).ok());
    std::string err = mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(aside);
    std::vector<fs::path> kept;
    for (auto& e : fs::directory_iterator(file.parent_path()))
      if (e.path().filename().string().starts_with("wumbra-peers.json.bad-")) kept.push_back(e.path());
    if (c.unusable) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(slurp(kept[0]), c.text);
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // check.
      EXPECT_EQ(err.rfind("mirvane: ", 0), 0u);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    } else {
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(*parse_peers_file(slurp(file)), loaded.file);
    if (!c.exists) {
      struct stat st {};
      ::stat(file.c_str(), &st);
      // The mask removes the file type bits and leaves the permissions.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file is private";
    }

    // Later saves replace the file as usual.
    loaded.file.device_name = "second";
    // The flag is false by now, so this save goes straight to the atomic write.
    ASSERT_TRUE(peer_store_save(file, loaded.file, aside).ok());
    EXPECT_EQ(parse_peers_file(slurp(file))->device_name, "second");
  }
}

}  // namespace
}  // namespace mirvane::core::peer
