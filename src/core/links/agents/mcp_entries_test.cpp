/*
 * Checks the configuration sync and the argument builder against exact texts, without starting an
 * agent. The sync tests share a fixture with a fresh temporary home: they lay out folders or
 * files, run a sync and read the bytes back. Because the sync remembers file metadata for the
 * whole process, the fixture clears that memory before a test, and tests that rewrite a file
 * between syncs clear it again. The last tests call JsonTextDoc and tasks_mcp_launch_args directly
 * and need no files.
 */
#include "core/links/agents/mcp_entries.h"

#include "base/codec/parse.h"
#include "base/files.h"
#include "core/links/agents/json_text_edit.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An unreadable file gives a marker text, so a comparison fails with a readable message instead of
// ending the test.
std::string read(const fs::path& p) {
  auto t = base::read_file(p);
  return t.ok() ? *t : std::string("<missing>");
}

// Creating the parent folder has a side effect the tests lean on: writing .cursor/mcp.json also
// makes .cursor exist, so the sync handles that agent. A failed ASSERT leaves this helper but not
// the calling test.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(base::write_file_atomic(p, text).ok());
}

class McpSyncTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path home() const { return dir.path(); }
  void SetUp() override { mcp_sync_forget_seen(); }
  // No Kiro directory is given, so Kiro falls back to .kiro under the temporary home. The
  // executable is fixed, which lets tests compare whole texts.
  void sync(std::vector<std::string> domains, std::optional<std::string> app_home = "/apps/m") {
    sync_automation_mcp_entries(home(), std::nullopt, "/opt/mirvane/bin/mirvane", app_home,
                                domains);
  }
};

TEST_F(McpSyncTest, CreatesEntriesInEmptyAgentFolders) {
  fs::create_directories(home() / ".gemini");
  fs::create_directories(home() / ".config/opencode");
  sync({"browser"});
  // A new file is indented by two spaces, keeps the order command, args, env and ends with a
  // newline.
  EXPECT_EQ(read(home() / ".gemini/settings.json"),
            "{\n  \"mcpServers\": {\n    \"mirvane_automation\": {\n"
            "      \"command\": \"/opt/mirvane/bin/mirvane\",\n"
            "      \"args\": [\n        \"mcp\",\n        \"--domains\",\n        \"browser\"\n"
            "      ],\n      \"env\": {\n        \"MIRVANE_HOME\": \"/apps/m\"\n      }\n"
            "    }\n  }\n}\n");
  // The Antigravity file lives under the same .gemini folder, and its "config" subfolder was made
  // by the sync.
  EXPECT_TRUE(fs::exists(home() / ".gemini/config/mcp_config.json"));
  auto oc = base::codec::parse(read(home() / ".config/opencode/opencode.json"));
  ASSERT_TRUE(oc.ok());
  const auto* entry = oc->find("mcp")->find("mirvane_automation");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->find("type")->as_string(), "local");
  EXPECT_TRUE(entry->find("enabled")->as_bool());
  // OpenCode has no separate args: the executable is the first element of the command array, and
  // the variables go under "environment".
  EXPECT_EQ(entry->find("command")->as_array().front().as_string(), "/opt/mirvane/bin/mirvane");
  EXPECT_NE(entry->find("environment"), nullptr);
  // Agents whose folder is missing get nothing.
  EXPECT_FALSE(fs::exists(home() / ".cursor"));
  EXPECT_FALSE(fs::exists(home() / ".kiro"));
}

TEST_F(McpSyncTest, KeepsEveryOtherByteAndTheFileMode) {
  const fs::path file = home() / ".cursor/mcp.json";
  const std::string original =
      "{\n    \"theme\": \"dark\",\n    \"mcpServers\": {\n        \"other\": {\"command\": \"x\"}\n"
      "    },\n    \"zeta\": [1,2,   3]\n}";
  write(file, original);
  ::chmod(file.c_str(), 0640);
  sync({"browser"});
  const std::string after = read(file);
  // The added entry follows the file's own four-space indentation, last in
  // the server map.
  EXPECT_EQ(after.substr(0, after.find("\"other\": {\"command\": \"x\"}")),
            original.substr(0, original.find("\"other\"")));
  // With four spaces per level the entry's key sits at eight and its members at twelve. The comma
  // after "other" is the one change to the text before it.
  EXPECT_NE(after.find("\"other\": {\"command\": \"x\"},\n        \"mirvane_automation\": {\n"
                       "            \"command\": \"/opt/mirvane/bin/mirvane\""),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("\"zeta\": [1,2,   3]\n}"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file is replaced rather than written in place, so its mode has to be carried over to the
  // new one.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Switching browser use off restores the original text exactly.
  sync({});
  // The original has no final newline, so equality also shows that neither the adding nor the
  // removing slipped one in.
  EXPECT_EQ(read(file), original);
}

TEST_F(McpSyncTest, ASecondSyncWritesNothing) {
  fs::create_directories(home() / ".gemini");
  sync({"browser"});
  const fs::path file = home() / ".gemini/settings.json";
  struct stat before {};
  // Shows that the first sync made the file; the values themselves are taken again after the
  // rewrite below.
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // Even with the remembered metadata forgotten, an equal entry (in another
  // key order) is not rewritten.
  mcp_sync_forget_seen();
  write(file, "{\"mcpServers\": {\"mirvane_automation\": {\"env\": {\"MIRVANE_HOME\": \"/apps/m\"},"
              " \"args\": [\"mcp\", \"--domains\", \"browser\"], \"command\": "
              "\"/opt/mirvane/bin/mirvane\"}}}");
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // The first of these two runs reads the file and finds an equal entry; the second can stop at
  // the remembered metadata.
  sync({"browser"});
  sync({"browser"});
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // An atomic write puts a new file in place of the old one, so the same inode means nothing was
  // written.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(McpSyncTest, LeavesFilesThatAreNotJsonObjectsAlone) {
  // In turn: an array at the top, no JSON at all, a server map of the wrong type, a trailing
  // comma, a key repeated at the root and a key repeated inside the map.
  for (std::string text : {"[]", "not json {", "{\"mcpServers\": \"x\"}", "{\"a\": 1,}",
                           "{\"mcpServers\": {}, \"mcpServers\": {}}",
                           "{\"mcpServers\": {\"mirvane_automation\": {}, \"mirvane_automation\": {}}}"}) {
    // Cleared so that what was remembered for the previous text cannot decide the outcome for this
    // one.
    mcp_sync_forget_seen();
    const fs::path file = home() / ".cursor/mcp.json";
    write(file, text);
    sync({"browser"});
    EXPECT_EQ(read(file), text);
    // Removal must hold back as well: the last text does contain our entry, but twice, so it
    // stays.
    sync({});
    EXPECT_EQ(read(file), text);
  }
}

TEST_F(McpSyncTest, RemovalTouchesOnlyFilesWithTheEntry) {
  // An agent folder without a file: with no entry wanted, the sync must not create one.
  fs::create_directories(home() / ".cursor");
  const fs::path gemini = home() / ".gemini/settings.json";
  write(gemini, "{\"mcpServers\":{\"a\":{},\"mirvane_automation\":{},\"b\":{}}}");
  sync({});
  // A member in the middle goes together with one comma, leaving its neighbours joined by the
  // other.
  EXPECT_EQ(read(gemini), "{\"mcpServers\":{\"a\":{},\"b\":{}}}");
  EXPECT_FALSE(fs::exists(home() / ".cursor/mcp.json"));
  // First and only members.
  mcp_sync_forget_seen();
  write(gemini, "{\"mcpServers\": {\"mirvane_automation\": {}, \"b\": {}}}");
  sync({});
  // Taking out the first member also takes the comma and space that followed it.
  EXPECT_EQ(read(gemini), "{\"mcpServers\": {\"b\": {}}}");
  mcp_sync_forget_seen();
  write(gemini, "{\"mcpServers\": {\n  \"mirvane_automation\": {}\n}}");
  sync({});
  // With its only member gone the map closes up to {} and the line breaks inside it go too; the
  // emptied map itself is kept.
  EXPECT_EQ(read(gemini), "{\"mcpServers\": {}}");
}

TEST_F(McpSyncTest, BlankFilesAndBlankHomeVariable) {
  const fs::path file = home() / ".cursor/mcp.json";
  // Blank text reads as {}, so this file is filled in rather than passed over as invalid JSON.
  write(file, "  \n");
  sync({"browser"}, "   ");
  auto v = base::codec::parse(read(file));
  ASSERT_TRUE(v.ok());
  const auto* entry = v->find("mcpServers")->find("mirvane_automation");
  ASSERT_NE(entry, nullptr);
  // The home variable is three spaces, which counts as unset, so the entry has no "env" at all,
  // not even an empty one.
  EXPECT_EQ(entry->find("env"), nullptr);
}

TEST_F(McpSyncTest, ALinkedFileIsEditedAtItsTarget) {
  const fs::path real = home() / "dotfiles/gemini.json";
  write(real, "{}");
  fs::create_directories(home() / ".gemini");
  fs::create_symlink(real, home() / ".gemini/settings.json");
  sync({"browser"});
  EXPECT_TRUE(fs::is_symlink(home() / ".gemini/settings.json"));
  // The text changed at the far end while the link survived; writing to the link's own path would
  // have replaced it with a plain file.
  EXPECT_NE(read(real).find("mirvane_automation"), std::string::npos);
  // A dangling link stays as it is.
  fs::create_directories(home() / ".cursor");
  fs::create_symlink(home() / "nowhere.json", home() / ".cursor/mcp.json");
  sync({"browser"});
  EXPECT_TRUE(fs::is_symlink(home() / ".cursor/mcp.json"));
  // Nothing may be created at the place a dangling link names, even though the agent's folder
  // exists and an entry is wanted.
  EXPECT_FALSE(fs::exists(home() / "nowhere.json"));
}

TEST_F(McpSyncTest, KiroFolderFromItsConfiguredHome) {
  const fs::path kiro = home() / "elsewhere/kiro";
  fs::create_directories(kiro);
  // Only the Kiro directory itself exists beforehand; the "settings" folder below it is made by
  // the sync.
  sync_automation_mcp_entries(home(), kiro, "/bin/m", std::nullopt, {"browser"});
  EXPECT_NE(read(kiro / "settings/mcp.json").find("mirvane_automation"), std::string::npos);
}

TEST(JsonTextDoc, SetsAndReplacesInOneLineAndCrlfTexts) {
  auto doc = JsonTextDoc::parse("{\"a\":1}");
  ASSERT_TRUE(doc.ok());
  doc->set_member("s", "k", base::codec::Value(true));
  // Text on one line stays on one line: the missing parent "s" is appended after ", " and its
  // value is written compactly.
  EXPECT_EQ(doc->text(), "{\"a\":1, \"s\":{\"k\":true}}");
  // Now "k" is present, so this takes the replacing path instead of the appending one.
  doc->set_member("s", "k", base::codec::Value(false));
  EXPECT_TRUE(base::codec::parse(doc->text()).ok());
  EXPECT_FALSE(doc->root().find("s")->find("k")->as_bool());

  auto crlf = JsonTextDoc::parse("{\r\n  \"a\": {\r\n    \"x\": 1\r\n  }\r\n}\r\n");
  ASSERT_TRUE(crlf.ok());
  crlf->set_member("a", "y", base::codec::Value(base::codec::Array{"p"}));
  // Line ends and the two-space step follow the existing text: "y" lines up with "x" at four
  // spaces, and the array element goes to six, with CRLF throughout.
  EXPECT_EQ(crlf->text(),
            "{\r\n  \"a\": {\r\n    \"x\": 1,\r\n    \"y\": [\r\n      \"p\"\r\n    ]\r\n  }\r\n}\r\n");
}

TEST(TasksMcpArgs, ClaudeAndCodexForms) {
  TasksMcpOptions o;
  o.protocol = zorbel::ProtocolKind::claude;
  o.executable = "/bin/mirvane";
  // The two blank values are treated differently: this one is passed on as it stands, while the
  // blank from_name further down drops --from.
  o.app_home_var = "  ";
  o.thread_id = 42;
  o.access = AccessLevel::read_only;
  o.with_connectors = true;
  o.from_name = "   ";
  auto claude = tasks_mcp_launch_args(o);
  ASSERT_EQ(claude.size(), 4u);
  EXPECT_EQ(claude[0], "--mcp-config");
  EXPECT_EQ(claude[1],
            "{\"mcpServers\":{\"mirvane_tasks\":{\"command\":\"/bin/mirvane\",\"args\":[\"mcp\","
            "\"--tasks-only\",\"--with-peers\",\"--thread\",\"42\",\"--with-connectors\"],"
            "\"env\":{\"MIRVANE_HOME\":\"  \"}}}}");
  EXPECT_EQ(claude[2], "--allowedTools");
  // Six commas separate seven tools: three for plain read-only access and four more for
  // connectors.
  EXPECT_EQ(std::count(claude[3].begin(), claude[3].end(), ','), 6);
  o.access = AccessLevel::full;
  // Full access has no allow-list, so just --mcp-config and its JSON remain.
  EXPECT_EQ(tasks_mcp_launch_args(o).size(), 2u);
  o.access = AccessLevel::edit;
  EXPECT_EQ(tasks_mcp_launch_args(o).back(), "mcp__mirvane_tasks__*");

  o.protocol = zorbel::ProtocolKind::codex;
  o.app_home_var.reset();
  o.with_connectors = false;
  o.from_name = "bot";
  // A space and quotes in the path check that the value is escaped inside the override.
  o.executable = "/p/with \"quote\"";
  auto codex = tasks_mcp_launch_args(o);
  // No env overrides follow, since the home variable was reset and no delegation is set.
  EXPECT_EQ(codex, (std::vector<std::string>{
                       "-c", "mcp_servers.mirvane_tasks.command=\"/p/with \\\"quote\\\"\"", "-c",
                       "mcp_servers.mirvane_tasks.args=[\"mcp\",\"--tasks-only\",\"--with-peers\","
                       "\"--thread\",\"42\",\"--from\",\"bot\"]"}));
  o.protocol = zorbel::ProtocolKind::acp;
  EXPECT_TRUE(tasks_mcp_launch_args(o).empty());
}

TEST(TasksMcpArgs, ADelegatedThreadsServerGetsItsDepthAndChain) {
  TasksMcpOptions o;
  o.protocol = zorbel::ProtocolKind::claude;
  o.executable = "/bin/mirvane";
  o.thread_id = 5;
  o.access = AccessLevel::full;
  o.delegation = kestun::Delegation{2, {"claude", "codex"}};
  auto claude = tasks_mcp_launch_args(o);
  ASSERT_EQ(claude.size(), 2u);
  // The home variable is unset here, so "env" holds the delegation pair alone, with the depth
  // written as a string.
  EXPECT_NE(claude[1].find(R"("env":{"KESTUN_DELEGATION_DEPTH":"2","KESTUN_CALL_CHAIN":"claude,codex"})"),
            std::string::npos)
      << claude[1];
  o.protocol = zorbel::ProtocolKind::codex;
  o.app_home_var = "/h";
  auto codex = tasks_mcp_launch_args(o);
  // Five overrides of two words each: command, args and three variables. The values sit at odd
  // positions, with the app home ahead of the delegation pair.
  ASSERT_EQ(codex.size(), 10u);
  EXPECT_EQ(codex[5], R"(mcp_servers.mirvane_tasks.env.MIRVANE_HOME="/h")");
  EXPECT_EQ(codex[7], R"(mcp_servers.mirvane_tasks.env.KESTUN_DELEGATION_DEPTH="2")");
  EXPECT_EQ(codex[9], R"(mcp_servers.mirvane_tasks.env.KESTUN_CALL_CHAIN="claude,codex")");
}

}  // namespace
}  // namespace mirvane::core
