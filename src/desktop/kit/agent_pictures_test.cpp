/*
 * Checks the agent picture store against real files in temporary folders. The first test covers
 * the two name rules alone; the others go through AgentPictures and compare its answers with what
 * lies on disk. Several steps depend on earlier ones, because an id's first lookup fixes the
 * remembered answer until a store or a clear replaces it.
 */
#include "desktop/kit/agent_pictures.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A failed ASSERT in a helper returns from the helper alone; the calling test is marked failed but
// runs on.
void touch(const fs::path& p) { ASSERT_TRUE(base::write_file_atomic(p, "x").ok()); }

TEST(AgentPictures, WhichFileNamesBelongToAnAgent) {
  struct Case {
    const char* name;
    const char* id;
    bool match;
  };
  // "claude-" and "claude-.png" match because an empty run of digits passes. "claude-12a.png"
  // fails on the letter, and "claude.png" lacks the dash after the id.
  const Case cases[] = {
      {"claude-1700000000000.png", "claude", true}, {"claude-.png", "claude", true},
      {"claude-12", "claude", true},                 {"claude-", "claude", true},
      {"claude-code-1.png", "claude", false},        {"claude.png", "claude", false},
      {"claude-12a.png", "claude", false},           {"claud-1.png", "claude", false},
      {"claude-code-1.png", "claude-code", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent_icon_file_matches(c.name, c.id), c.match);
  }
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) EXPECT_FALSE(agent_id_is_file_name(bad)) << bad;
  // The explicit length keeps the NUL inside the string; without it the id would be just "a".
  EXPECT_FALSE(agent_id_is_file_name(std::string("a\0b", 3)));
  EXPECT_TRUE(agent_id_is_file_name("agt_0190abc"));
}

TEST(AgentPictures, TheLatestStampWinsAndTheAnswerIsRemembered) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "agent-icons";
  fs::create_directories(folder);
  touch(folder / "claude-1700000000000.png");
  touch(folder / "claude-1700000000500.jpg");
  // This stamp is the highest in the folder but belongs to another id, so a plain prefix match
  // would wrongly pick it for "claude".
  touch(folder / "claude-code-1800000000000.png");
  AgentPictures pictures(folder);
  EXPECT_EQ(pictures.custom_path("claude"), folder / "claude-1700000000500.jpg");
  // This lookup matters for the next step too: it stores the absence that hides codex-1.png.
  EXPECT_EQ(pictures.custom_path("codex"), std::nullopt);
  // A file added later is not seen for an id already looked up.
  touch(folder / "codex-1.png");
  EXPECT_EQ(pictures.custom_path("codex"), std::nullopt);
  // Without the folder: no picture, no error.
  AgentPictures none(dir.path() / "missing");
  EXPECT_EQ(none.custom_path("claude"), std::nullopt);
}

TEST(AgentPictures, StoringReplacesAndClearingDeletes) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "home" / "agent-icons";
  touch(dir.path() / "Photo.JPG");
  touch(dir.path() / "plain");
  AgentPictures pictures(folder);
  // Neither "home" nor "agent-icons" exists yet, so the store has to create both levels. The
  // source's ".JPG" comes back as ".jpg".
  ASSERT_TRUE(pictures.set("kiro", dir.path() / "Photo.JPG", 1700000000123).ok());
  const fs::path first = folder / "kiro-1700000000123.jpg";
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(pictures.custom_path("kiro"), first);
  // Storing again deletes the previous file first; no extension gives png.
  ASSERT_TRUE(pictures.set("kiro", dir.path() / "plain", 1700000000999).ok());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(pictures.custom_path("kiro"), folder / "kiro-1700000000999.png");
  // A fresh store reads the same from the folder.
  EXPECT_EQ(AgentPictures(folder).custom_path("kiro"), folder / "kiro-1700000000999.png");
  // Clearing deletes the file.
  ASSERT_TRUE(pictures.set("kiro", std::nullopt, 0).ok());
  EXPECT_FALSE(fs::exists(folder / "kiro-1700000000999.png"));
  EXPECT_EQ(pictures.custom_path("kiro"), std::nullopt);
  // A missing source fails and keeps nothing.
  auto missing = pictures.set("kiro", dir.path() / "gone.png", 5);
  // The clear above left the remembered answer at none, and the failed copy returns before
  // recording a new path.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(pictures.custom_path("kiro"), std::nullopt);
}

TEST(AgentPictures, AnIdThatIsNoFileNameNeverTouchesTheFolder) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "agent-icons";
  touch(dir.path() / "p.png");
  AgentPictures pictures(folder);
  for (const char* id : {"../x", "..", "", "a/b", "a\\b"}) {
    SCOPED_TRACE(id);
    auto r = pictures.set(id, dir.path() / "p.png", 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "the agent id cannot be used as a file name");
    EXPECT_EQ(pictures.custom_path(id), std::nullopt);
  }
  // The id is refused before the folder would be created, so even a valid source leaves no trace.
  EXPECT_FALSE(fs::exists(folder));
  // With stamp 1, the id "../x" would have led out of the folder to this very path.
  EXPECT_FALSE(fs::exists(dir.path() / "x-1.png"));
}

}  // namespace
}  // namespace mirvane::desktop
