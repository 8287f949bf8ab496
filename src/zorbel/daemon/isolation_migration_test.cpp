#include "zorbel/daemon/isolation_migration.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;

IsolationRules rules() {
  return {[](std::string_view a) { return a == "codex" || a == "omp" || a == "antigravity"; },
          [](std::string_view a) { return std::string(a.substr(0, a.find("-profile-"))); }};
}

class IsolationMigration : public ::testing::Test {
 protected:
  mirvane::testing::TempDir dir;
  fs::path list = dir.path() / "sessions.json";
  fs::path marker = dir.path() / "agents" / ".isolated-v1";
};

TEST_F(IsolationMigration, RemovesTheAppsSessionsOfIsolatedAgentsWithoutAHome) {
  ASSERT_TRUE(mirvane::base::write_file_atomic(list, R"([
    {"id": "a", "name": "mirvane:1", "agent": "codex", "z": 1},
    {"id": "b", "name": "mirvane:2", "agent": "codex", "agent_home": "/h"},
    {"id": "c", "name": "other", "agent": "codex"},
    {"id": "d", "name": "mirvane:3", "agent": "claude"},
    {"id": "e", "name": "mirvane:4", "agent": "omp", "extra_args": ["--session-dir=/x"]},
    {"id": "f", "name": "mirvane:5", "agent": "omp", "extra_args": ["--other"]},
    {"id": "g", "name": "mirvane:6", "agent": "codex", "agent_home": ""}
  ])").ok());
  ASSERT_TRUE(migrate_sessions_for_isolation(list, marker, rules()).ok());
  auto text = mirvane::base::read_file(list);
  ASSERT_TRUE(text.ok());
  for (const char* kept : {"\"b\"", "\"c\"", "\"d\"", "\"e\""})
    EXPECT_NE(text->find(kept), std::string::npos) << kept;
  for (const char* gone : {"\"a\"", "\"f\"", "\"g\""})
    EXPECT_EQ(text->find(gone), std::string::npos) << gone;
  EXPECT_EQ(*mirvane::base::read_file(marker), "1\n");
}

TEST_F(IsolationMigration, MarkerSkipsAndUntouchedListsKeepTheirBytes) {
  const char* only_kept = R"([{"id": "c", "name": "other", "agent": "codex"}])";
  ASSERT_TRUE(mirvane::base::write_file_atomic(list, only_kept).ok());
  auto before = fs::last_write_time(list);
  ASSERT_TRUE(migrate_sessions_for_isolation(list, marker, rules()).ok());
  EXPECT_EQ(*mirvane::base::read_file(list), only_kept);
  EXPECT_EQ(fs::last_write_time(list), before);
  EXPECT_TRUE(fs::exists(marker));

  const char* would_go = R"([{"id": "a", "name": "mirvane:1", "agent": "codex"}])";
  ASSERT_TRUE(mirvane::base::write_file_atomic(list, would_go).ok());
  ASSERT_TRUE(migrate_sessions_for_isolation(list, marker, rules()).ok());
  EXPECT_EQ(*mirvane::base::read_file(list), would_go);
}

TEST_F(IsolationMigration, AMissingOrBrokenListStillWritesTheMarker) {
  ASSERT_TRUE(migrate_sessions_for_isolation(list, marker, rules()).ok());
  EXPECT_TRUE(fs::exists(marker));
  fs::remove(marker);
  ASSERT_TRUE(mirvane::base::write_file_atomic(list, "{not a list").ok());
  ASSERT_TRUE(migrate_sessions_for_isolation(list, marker, rules()).ok());
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace zorbel
