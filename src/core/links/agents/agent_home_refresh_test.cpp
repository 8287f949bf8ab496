#include "core/links/agents/agent_home_refresh.h"

#include "base/files.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

void put(const fs::path& p, std::string_view text, std::optional<fs::file_time_type> when = {}) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(base::write_file_atomic(p, text).ok());
  if (when) fs::last_write_time(p, *when);
}

std::string get(const fs::path& p) {
  auto t = base::read_file(p);
  return t.ok() ? *t : "<missing>";
}

ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RefreshTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv env;
  AgentHomeIsolation homes;
  fs::path user, agents;
  const fs::file_time_type t0 = fs::file_time_type::clock::now() - 1h;

  void SetUp() override {
    user = dir.path() / "user";
    agents = dir.path() / "daemon/agents";
    homes.codex_home = user / ".codex";
    homes.claude_config_dir = user / ".claude";
    homes.kiro_home = user / ".kiro";
    env.set("HOME", user.string());
    forget_mirrored_configs();
  }
  void refresh(bool with_record = true) {
    refresh_agent_home_folders(with_record ? &homes : nullptr, agents);
  }
};

TEST_F(RefreshTest, MirrorsTopLevelFilesOnlyAndSkipsExcludedNames) {
  const fs::path src = homes.codex_home;
  for (const char* name : {"auth.json", "notes.txt", "Config.TOML.bak", "HISTORY.JSONL", "app.LOG",
                           "debug.log", "a.lock", "state.sqlite3", "x.db-journal", "logs.db",
                           "version.json"}) {
    put(src / name, name);
  }
  put(src / "sessions" / "s.json", "{}");
  put(dir.path() / "other" / "f", "x");
  fs::create_directory_symlink(dir.path() / "other", src / "linkdir");
  refresh();
  const fs::path dst = agents / "codex";
  EXPECT_EQ(get(dst / "auth.json"), "auth.json");
  EXPECT_EQ(get(dst / "notes.txt"), "notes.txt");
  EXPECT_EQ(get(dst / "Config.TOML.bak"), "Config.TOML.bak");
  for (const char* skipped : {"HISTORY.JSONL", "app.LOG", "debug.log", "a.lock", "state.sqlite3",
                              "x.db-journal", "logs.db", "version.json", "sessions", "linkdir"}) {
    EXPECT_FALSE(fs::exists(dst / skipped)) << skipped;
  }
  struct stat st {};
  ASSERT_EQ(::stat((dst / "auth.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RefreshTest, RecopiesOnlyListedNamesWhenTheSourceIsNewer) {
  const fs::path src = homes.codex_home, dst = agents / "codex";
  put(src / "auth.json", "old", t0);
  put(src / "notes.txt", "old", t0);
  refresh();
  // Same time: nothing copied again.
  put(dst / "auth.json", "agent's own", t0);
  refresh();
  EXPECT_EQ(get(dst / "auth.json"), "agent's own");
  // The isolated copy newer: kept.
  put(dst / "auth.json", "agent's newer", t0 + 20min);
  put(src / "auth.json", "user", t0 + 10min);
  refresh();
  EXPECT_EQ(get(dst / "auth.json"), "agent's newer");
  // The user's copy newer: copied, time carried across.
  put(src / "auth.json", "user login", t0 + 30min);
  put(src / "notes.txt", "user notes", t0 + 30min);
  refresh();
  EXPECT_EQ(get(dst / "auth.json"), "user login");
  EXPECT_EQ(fs::last_write_time(dst / "auth.json"), t0 + 30min);
  EXPECT_EQ(get(dst / "notes.txt"), "old");
  fs::remove(dst / "notes.txt");
  refresh();
  EXPECT_EQ(get(dst / "notes.txt"), "user notes");
}

TEST_F(RefreshTest, KiroRecopiesCredentialLikeNames) {
  const fs::path src = homes.kiro_home, dst = agents / "kiro";
  put(src / "my-token.json", "a", t0);
  put(src / "prefs.json", "a", t0);
  refresh();
  put(src / "my-token.json", "b", t0 + 1min);
  put(src / "prefs.json", "b", t0 + 1min);
  refresh();
  EXPECT_EQ(get(dst / "my-token.json"), "b");
  EXPECT_EQ(get(dst / "prefs.json"), "a");
}

TEST_F(RefreshTest, CodexConfigMirroredWithItsPathsMoved) {
  const fs::path src = homes.codex_home, dst = agents / "codex";
  const std::string user_path = (src / ".tmp/bundled-marketplaces").string();
  std::string doubled;
  for (char c : user_path) doubled += c == '/' ? std::string("\\\\") : std::string(1, c);
  put(src / "config.toml", "model = \"o3\"\nmarket = \"" + user_path + "/x\"\n");
  refresh();
  const std::string want_path = (dst / ".tmp/bundled-marketplaces").string();
  EXPECT_EQ(get(dst / "config.toml"), "model = \"o3\"\nmarket = \"" + want_path + "/x\"\n");
  // Unchanged: not rewritten.
  const ino_t first = inode(dst / "config.toml");
  refresh();
  EXPECT_EQ(inode(dst / "config.toml"), first);
  // Deleted by someone: rewritten with the same content.
  fs::remove(dst / "config.toml");
  refresh();
  EXPECT_EQ(get(dst / "config.toml"), "model = \"o3\"\nmarket = \"" + want_path + "/x\"\n");
  // The user's file deleted: the copy goes; recreated with the same text:
  // mirrored again.
  fs::remove(src / "config.toml");
  refresh();
  EXPECT_FALSE(fs::exists(dst / "config.toml"));
  put(src / "config.toml", "model = \"o3\"\nmarket = \"" + user_path + "/x\"\n");
  refresh();
  EXPECT_TRUE(fs::exists(dst / "config.toml"));
}

TEST_F(RefreshTest, NothingForCodexWhenItKeepsTheUsersHome) {
  homes.codex_isolated = false;
  put(homes.codex_home / "auth.json", "x");
  put(homes.codex_home / "config.toml", "a = 1");
  put(homes.claude_config_dir / ".credentials.json", "c");
  refresh();
  EXPECT_FALSE(fs::exists(agents / "codex"));
  EXPECT_EQ(get(agents / "claude/.credentials.json"), "c");
}

TEST_F(RefreshTest, WithoutTheRecordOnlyAntigravity) {
  put(homes.claude_config_dir / "settings.json", "{}");
  put(user / ".gemini/antigravity-cli/oauth.json", "cli");
  put(user / ".gemini/antigravity/oauth.json", "old");
  put(user / ".gemini/antigravity-cli/cli.log", "log");
  refresh(false);
  EXPECT_FALSE(fs::exists(agents / "claude"));
  EXPECT_EQ(get(agents / "antigravity/oauth.json"), "cli");
  EXPECT_EQ(get(agents / "antigravity-probe/oauth.json"), "cli");
  EXPECT_FALSE(fs::exists(agents / "antigravity/cli.log"));
}

// Antigravity's home is HOME, else (HOME not set) USERPROFILE: an empty
// HOME skips it even with USERPROFILE set, as does neither.
TEST_F(RefreshTest, AnUnsetHomeTakesUserprofileAndAnEmptyOneSkipsAntigravity) {
  put(user / ".gemini/antigravity/oauth.json", "x");
  env.set("HOME", std::nullopt);
  env.set("USERPROFILE", user.string());
  refresh(false);
  EXPECT_EQ(get(agents / "antigravity/oauth.json"), "x");
  fs::remove_all(agents / "antigravity");
  env.set("HOME", "");
  refresh(false);
  EXPECT_FALSE(fs::exists(agents / "antigravity"));
  env.set("HOME", std::nullopt);
  env.set("USERPROFILE", "");
  refresh(false);
  EXPECT_FALSE(fs::exists(agents / "antigravity"));
}

TEST_F(RefreshTest, ASourceThatIsItsOwnTargetCopiesNothing) {
  fs::create_directories(agents / "claude");
  fs::create_directories(user);
  fs::create_directory_symlink(agents / "claude", user / ".claude");
  put(agents / "claude/settings.json", "x");
  refresh();
  EXPECT_EQ(get(agents / "claude/settings.json"), "x");
  EXPECT_TRUE(same_folder(user / ".claude", agents / "claude"));
  EXPECT_TRUE(same_folder("/a//b/", "/a/b"));
  EXPECT_FALSE(same_folder(user / "missing1", user / "missing2"));
}

TEST_F(RefreshTest, BackgroundLoopRunsAPassAtOnce) {
  env.set("ZORBEL_HOME", (dir.path() / "daemon").string());
  put(user / ".gemini/antigravity/oauth.json", "x");
  for (int round = 0; round < 2; ++round) {
    fs::remove_all(agents / "antigravity");
    agent_home_refresh_loop_start();
    agent_home_refresh_loop_start();  // one loop only
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(agents / "antigravity/oauth.json") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(fs::exists(agents / "antigravity/oauth.json"));
    agent_home_refresh_loop_stop();
  }
}

TEST(RefreshNames, TransientAndCredentialNames) {
  for (const char* n : {"debug.log", "a.lock", "s.sock", "x.pid", "y.tmp", "db-wal", "db-shm",
                        "x.db-journal", "logs.db", "a.sqlite", "state.sqlite3"}) {
    EXPECT_TRUE(is_transient_file_name(n)) << n;
  }
  for (const char* n : {"notes.txt", "log", "sqlite", "a.dbx"}) EXPECT_FALSE(is_transient_file_name(n)) << n;
  for (const char* n : {"OAuth.json", "my-token.json", "creds", "ACCOUNT", "login.txt", "secret", "apikey"}) {
    EXPECT_TRUE(looks_like_credential_name(n)) << n;
  }
  EXPECT_FALSE(looks_like_credential_name("prefs.json"));
}

}  // namespace
}  // namespace mirvane::core
