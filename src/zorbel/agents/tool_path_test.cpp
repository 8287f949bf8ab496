/*
 * Exercises the step that turns a tool's path text into a filesystem path, and the guard that
 * keeps private files from callers coming through a hub. The guard is tested at two moments: on
 * the path alone, through `hub_path_guard`, and again inside the blocking read, write and edit
 * calls, which take a `HubFileGuard`. The later tests let the path check pass first, then swap a
 * file or folder on disk and expect the second check to refuse. The fixture supplies scratch home,
 * work and daemon folders, so the cases use real files and links.
 */
#include "zorbel/agents/tool_path.h"

#include "zorbel/base_names.h"
#include "zorbel/machine/file_read.h"
#include "zorbel/machine/file_tools_test_support.h"
#include "zorbel/machine/file_write.h"

#include <unistd.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using testing::FileToolsTest;

// Whole expected refusal text. It opens with the method name, so the write, edit and listing
// checks below spell out their own variants.
const char kGuardRead[] = "`fs.read`: not shared with hubs (zorbel's own files, or a path with `..`)";

// Both overloads give "<ok>" on success, so one string comparison checks the outcome and the
// message together, and a failure prints the actual error.
std::string err(const mirvane::base::Status& s) { return s.ok() ? "<ok>" : s.error().full(); }
std::string err(const mirvane::base::Result<codec::Value>& r) {
  return r.ok() ? "<ok>" : r.error().full();
}

// Only a leading "~/" is expanded, from HOME. The "/x/../y/./z" case pins that nothing is
// normalised here: path equality compares element by element, so a resolver that collapsed the
// dots would fail it.
TEST(ResolveToolPath, AbsoluteOrHomeRelativeOnly) {
  mirvane::testing::ScopedEnv env;
  env.set("HOME", "/home/someone");
  EXPECT_EQ(*resolve_tool_path("~/"), fs::path("/home/someone"));
  EXPECT_EQ(*resolve_tool_path("~/a/b"), fs::path("/home/someone/a/b"));
  EXPECT_EQ(*resolve_tool_path("/x/../y/./z"), fs::path("/x/../y/./z"));
  for (const char* bad : {"", "~", "~\\x", "rel", "./x", "C:\\x", "\\\\server\\share"}) {
    SCOPED_TRACE(bad);
    // The resolver's result is turned into a Status, because `err` has overloads only for Status
    // and for results holding a codec value.
    EXPECT_EQ(err(resolve_tool_path(bad).ok() ? mirvane::base::Status()
                                              : mirvane::base::Status(resolve_tool_path(bad).error())),
              std::string("path must be absolute or start with ~/: ") + bad);
  }
  // The explicit length of 4 keeps the NUL and the "b" after it; built from the bare literal, the
  // view would end at "/a" and be a valid path.
  EXPECT_EQ(resolve_tool_path(std::string_view("/a\0b", 4)).error().full(), "invalid path");
}

class HubGuardTest : public FileToolsTest {
 protected:
  // Runs the check on the path alone, without opening the file, as one tool call's parameters
  // would present it.
  mirvane::base::Status guard(const std::string& method, const fs::path& p) {
    codec::Value v = codec::Value::object();
    v.set("path", p.string());
    return hub_path_guard(method, v);
  }
};

TEST_F(HubGuardTest, PrivatePlaces) {
  fs::create_directories(zhome());
  put(zhome() / "daemon.json", "{}");
  put(user() / ".ssh" / "id_ed25519", "KEY");
  put(user() / ".codex" / "auth.json", "{}");
  put(user() / ".claude" / ".credentials.json", "{}");
  put(work() / "ok.txt", "fine");
  fs::create_directories(user() / ".zorbel-other");
  // Gives the daemon home a second name inside the work folder, so a guard comparing only path
  // text would miss it.
  fs::create_symlink(zhome(), work() / "to-home");
  struct Case {
    fs::path path;
    bool hidden;
  };
  // Hidden rows include files that do not exist yet, such as "not/yet/there" and "new_key", so
  // creating one is refused too. The row through ".." names the same file as the open "ok.txt"
  // row: the ".." alone makes it hidden.
  const Case cases[] = {
      {zhome() / "daemon.json", true},
      {zhome() / "not" / "yet" / "there", true},
      {work() / "to-home" / "daemon.json", true},
      {work() / ".." / "work" / "ok.txt", true},
      {user() / ".ssh", true},
      {user() / ".ssh" / "id_ed25519", true},
      {user() / ".ssh" / "new_key", true},
      {user() / ".codex" / "auth.json", true},
      {user() / ".claude" / ".credentials.json", true},
      {user() / ".claude.json", true},
      {"/proc/self/environ", true},
      {"/proc/" + std::to_string(::getpid()) + "/environ", true},
      {"/proc/cpuinfo", false},
      {work() / "ok.txt", false},
      {user() / ".zorbel-other" / "x", false},
      {user() / ".codex" / "config.toml", false},
      {user() / "project" / "src.c", false},
      {"/nonexistent-root-folder/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Each row is put to the predicate and to the guard, so the two cannot drift apart.
    EXPECT_EQ(is_hub_private_path(c.path, zhome()), c.hidden);
    EXPECT_EQ(err(guard("fs.read", c.path)), c.hidden ? kGuardRead : "<ok>");
  }
  // Any "fs." method is guarded by its own name; others and bad shapes are not.
  EXPECT_EQ(err(guard("fs.ls", zhome() / "x")),
            "`fs.ls`: not shared with hubs (zorbel's own files, or a path with `..`)");
  EXPECT_EQ(err(guard("exec", zhome() / "x")), "<ok>");
  // The prefix with its dot is what counts: "fs." is guarded even with nothing after it, while
  // "fs" without the dot passes.
  EXPECT_EQ(err(guard("fs.", zhome() / "x")),
            "`fs.`: not shared with hubs (zorbel's own files, or a path with `..`)");
  EXPECT_EQ(err(guard("fs", zhome() / "x")), "<ok>");
  EXPECT_EQ(err(hub_path_guard("fs.read", params("{\"path\":5}"))), "<ok>");
  // A path that cannot be resolved fails with the resolver's own message instead of the refusal
  // text.
  EXPECT_EQ(err(guard("fs.read", "relative")), "path must be absolute or start with ~/: relative");
}

// The logins of the user's other tools and of the agents whose login files
// are known, including where their variables move them; their neighbours
// stay open.
TEST_F(HubGuardTest, TheOtherToolsAndTheAgentsLoginsArePrivate) {
  mirvane::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (user() / "cfg").string());
  // Unset so that the ".local/share" rows test the default place; a value inherited from the
  // machine running the test could move it.
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("CLAUDE_CONFIG_DIR", (user() / "claude-dir").string());
  const struct {
    const char* rel;
    // Both "cfg/gh/hosts.yml" and ".config/gh/hosts.yml" are hidden: moving the config folder by
    // variable adds a private place and does not open the default one.
    bool hidden;
  } cases[] = {
      {".aws/credentials", true},
      {".gnupg/private-keys-v1.d/k.key", true},
      {".git-credentials", true},
      {".netrc", true},
      {".docker/config.json", true},
      {".kube/config", true},
      {"cfg/gh/hosts.yml", true},
      {".config/gh/hosts.yml", true},
      {"cfg/cursor/auth.json", true},
      {".local/share/opencode/auth.json", true},
      {".pi/agent/auth.json", true},
      {".gemini/oauth_creds.json", true},
      {".kimi/credentials/kimi-code.json", true},
      {"claude-dir/.credentials.json", true},
      {".docker/daemon.json", false},
      {".kube/cache/x", false},
      {"cfg/other/settings.json", false},
      {".local/share/opencode/log/x.log", false},
      {".pi/agent/settings.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    put(user() / c.rel, "x");
    EXPECT_EQ(is_hub_private_path(user() / c.rel, zhome()), c.hidden);
    EXPECT_EQ(err(guard("fs.read", user() / c.rel)), c.hidden ? kGuardRead : "<ok>");
  }
}

TEST_F(HubGuardTest, TheOpenedFileIsCheckedNotOnlyThePath) {
  put(user() / ".ssh" / "id_ed25519", "SECRET");
  put(work() / "notes.txt", "public\n");
  const fs::path notes = work() / "notes.txt";
  // The check must pass here, or the refusals below would prove nothing about the later one.
  ASSERT_TRUE(guard("fs.read", notes).ok());
  // After the path was judged, the file is swapped for a link to a key.
  fs::remove(notes);
  fs::create_symlink(user() / ".ssh" / "id_ed25519", notes);
  HubFileGuard g{"fs.read"};
  // Read once as utf8 and once with the default encoding, so neither way of returning content
  // skips the check on the opened file.
  auto r = fs_read_blocking(params("{\"path\":" + q(notes) + ",\"encoding\":\"utf8\"}"), &g);
  EXPECT_EQ(err(r), kGuardRead);
  r = fs_read_blocking(params("{\"path\":" + q(notes) + "}"), &g);
  EXPECT_EQ(err(r), kGuardRead);
  // A hard link to the key elsewhere is the key too.
  fs::remove(notes);
  // A hard link has no target to follow and its path looks ordinary, so only the identity of the
  // file itself can give it away.
  fs::create_hard_link(user() / ".ssh" / "id_ed25519", notes);
  EXPECT_EQ(err(fs_read_blocking(params("{\"path\":" + q(notes) + "}"), &g)), kGuardRead);
  // Local callers (no guard) read what they ask for.
  auto local = fs_read_blocking(params("{\"path\":" + q(notes) + ",\"encoding\":\"utf8\"}"));
  ASSERT_TRUE(local.ok()) << err(local);
  EXPECT_EQ(local->find("content")->as_string(), "SECRET");
}

TEST_F(HubGuardTest, WritesLandOnlyInTheFolderThatWasJudged) {
  fs::create_directories(zhome());
  fs::create_directories(work() / "proj");
  const fs::path target = work() / "proj" / "config.json";
  // The target does not exist yet; the verdict rests on the folder it would be created in.
  ASSERT_TRUE(guard("fs.write", target).ok());
  // The folder becomes a link into the daemon home after the check.
  fs::rename(work() / "proj", work() / "proj-old");
  fs::create_symlink(zhome(), work() / "proj");
  HubFileGuard g{"fs.write"};
  auto r = fs_write_blocking(params("{\"path\":" + q(target) + ",\"content\":\"x\"}"), &g);
  EXPECT_EQ(err(r), "`fs.write`: not shared with hubs (zorbel's own files, or a path with `..`)");
  // The refusal has to come before anything is created, not after a file was left behind in the
  // daemon home.
  EXPECT_FALSE(fs::exists(zhome() / "config.json"));
  // The edit of a file reached through such a link is refused as well.
  put(zhome() / "config.json", "{\"a\":1}");
  HubFileGuard ge{"fs.edit"};
  codec::Value e = codec::Value::object();
  e.set("path", target.string());
  e.set("old_text", "1");
  e.set("new_text", "2");
  EXPECT_EQ(err(fs_edit_blocking(e, &ge)),
            "`fs.edit`: not shared with hubs (zorbel's own files, or a path with `..`)");
  // An error alone is not enough: the content must be unchanged as well.
  EXPECT_EQ(get(zhome() / "config.json"), "{\"a\":1}");
  // Elsewhere the guarded write goes through.
  fs::remove(work() / "proj");
  // With the real folder back, the same guard object that refused earlier now lets the write
  // through, so a refusal does not stick to it.
  fs::rename(work() / "proj-old", work() / "proj");
  r = fs_write_blocking(params("{\"path\":" + q(target) + ",\"content\":\"x\"}"), &g);
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(get(target), "x");
}

}  // namespace
}  // namespace zorbel
