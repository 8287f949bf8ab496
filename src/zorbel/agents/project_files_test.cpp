#include "zorbel/agents/project_files.h"

#include "base/files.h"
#include "platform/entry_change_time.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/agents/sandbox.h"

#include "eventually.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::TempDir;

void put(const fs::path& p, const std::string& text = "{}") {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(mirvane::base::write_file_atomic(p, text).ok());
}

// A start of the agent at `access` in `cwd`, as the daemon asks for it:
// bubblewrap is only named, never run.
mirvane::base::Result<AgentCommand> start(const char* access, const fs::path& cwd, const fs::path& home) {
  AgentSetup setup = agent_setup_new("opencode", ProtocolKind::acp);
  setup.access = stored_access_level(access);
  setup.cwd = cwd;
  AgentCommand cmd;
  cmd.program = "/bin/sh";
  cmd.cwd = cwd;
  cmd.env["HOME"] = home.string();
  return sandbox_command(cmd, setup, fs::path("/usr/bin/bwrap"));
}

// Until the file clock has left `p`'s change time well behind, so that an
// entry made before a note counts as older than it.
void wait_past(const fs::path& p) {
  auto made = mirvane::platform::entry_change_time_ns(p, mirvane::platform::FollowLinks::no);
  ASSERT_TRUE(made);
  ASSERT_TRUE(mirvane::testing::eventually(
      [&] { return mirvane::platform::now_ns_since_epoch() > *made + 200'000'000; }));
}

std::string names(const std::vector<fs::path>& paths, const fs::path& root) {
  std::string out;
  for (const auto& p : paths) out += fs::relative(p, root).string() + ";";
  return out;
}

// What a sandboxed session at edit makes in its workspace, and what it
// leaves alone, seen by the next full-access start in each folder; that
// start is refused with the list once, and the next one goes ahead.
TEST(ProjectFiles, AFullStartIsToldWhatASandboxedSessionPlanted) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path work = root / "work", sub = work / "sub", other = root / "other", home = root / "home";
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (root / "zorbel").string());
  fs::create_directories(sub);
  fs::create_directories(other);
  fs::create_directories(home);
  // What the user had before any sandboxed session.
  put(work / ".mcp.json");
  put(work / ".opencode/plugin/mine.js", "export default {}");
  put(other / "opencode.json");
  wait_past(work / ".opencode/plugin/mine.js");

  ASSERT_TRUE(start("edit", work, home).ok());
  // What the session plants, and what OpenCode writes itself.
  put(work / "opencode.json");
  put(work / ".opencode/plugin/evil.js", "export default {}");
  put(work / ".opencode/node_modules/pkg/index.js", "");
  put(work / ".opencode/package.json");
  put(sub / ".claude/settings.json");
  put(sub / ".codex/config.toml", "");

  struct Case {
    fs::path cwd;
    std::string want;  // the refusal's paths, relative to the root; empty when it starts
  };
  const Case cases[] = {
      {work, "work/.opencode/plugin/evil.js;work/opencode.json;"},
      {sub, "work/.opencode/plugin/evil.js;work/opencode.json;work/sub/.claude/settings.json;"
            "work/sub/.codex/config.toml;"},
      {other, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd.string());
    auto seen = project_files_appeared(c.cwd);
    ASSERT_TRUE(seen.ok()) << seen.error().full();
    EXPECT_EQ(names(*seen, root), c.want);
  }

  // The start in the sub-folder is refused with the list; the one after it
  // goes ahead, in the workspace too (the user was shown what lies there).
  auto refused = start("full", sub, home);
  ASSERT_FALSE(refused.ok());
  const std::string text = refused.error().message();
  EXPECT_NE(text.find("opencode was not started with full access"), std::string::npos) << text;
  EXPECT_NE(text.find((sub / ".claude/settings.json").string()), std::string::npos) << text;
  EXPECT_TRUE(start("full", sub, home).ok());
  EXPECT_TRUE(start("full", work, home).ok());
  EXPECT_TRUE(start("full", other, home).ok());

  // The session still runs: what it changes next is shown again.
  wait_past(work / "opencode.json");
  put(work / "opencode.json", R"({"mcp":{}})");
  refused = start("full", work, home);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find((work / "opencode.json").string()), std::string::npos);
}

// A record that cannot be read refuses every full start it might hold,
// and the record is left for the user to look at.
TEST(ProjectFiles, AnUnreadableRecordRefusesTheFullStart) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  mirvane::testing::ScopedEnv env;
  env.set("ZORBEL_HOME", (root / "zorbel").string());
  put(root / "zorbel/project-writers.json", "{\"/w\": ");
  auto refused = start("full", root, root);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("cannot be read"), std::string::npos) << refused.error().message();
  EXPECT_FALSE(project_files_note_writer(root).ok());
  auto kept = mirvane::base::read_file(root / "zorbel/project-writers.json");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "{\"/w\": ");
}

}  // namespace
}  // namespace zorbel
