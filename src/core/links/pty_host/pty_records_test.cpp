#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/pty_host/agent_kind.h"
#include "core/links/pty_host/daemon_info.h"
#include "core/links/pty_host/mux_meta.h"
#include "core/links/pty_host/terminal_dir.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

TEST(MuxMetaRecord, ReadsAndWritesItsKeys) {
  auto only_id = codec::from_json<MuxMeta>(R"({"id":"p","title":null,"future":[1]})");
  ASSERT_TRUE(only_id.ok());
  EXPECT_EQ(codec::to_json(*only_id).value(), R"({"id":"p","exited":false,"pid":0,"created_at":0,"last_output_at":0})");
  // The array form holds the same record; only the id is required there too.
  auto only_id_array = codec::from_json<MuxMeta>(R"(["p"])");
  ASSERT_TRUE(only_id_array.ok()) << only_id_array.error().full();
  EXPECT_EQ(*only_id_array, *only_id);
  const std::pair<const char*, const char*> bad[] = {
      {R"({"id":"p","exited":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"p","pid":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"p","pid":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"p","pid":null})", "invalid type: null, expected u32"},
      {R"({"id":"p","pid":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":3})", "invalid type: integer `3`, expected a string"},
      {R"({"cwd":"/"})", "missing field `id`"},
      {R"([])", "invalid length 0, expected struct MuxMeta with 10 elements"},
      {R"(["p",null,null,null,null,null,false,0,0,0,0])", "invalid length 11, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct MuxMeta"},
  };
  for (const auto& [in, error] : bad) {
    SCOPED_TRACE(in);
    // Read as the command line reads a reply: from the parsed value.
    auto value = codec::parse_value(in);
    ASSERT_TRUE(value.ok());
    auto r = codec::from_value<MuxMeta>(std::move(*value));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), error);
  }
  EXPECT_FALSE(codec::from_json<MuxMeta>(R"({"id":"a","id":"b"})").ok());
  EXPECT_FALSE(codec::from_json<std::vector<MuxMeta>>(R"([{"id":"a"},{"title":"x"}])").ok());
}

TEST(DaemonInfoRecord, DecodesTheFile) {
  auto info = decode_daemon_info(" {\"pid\":7,\"port\":4100,\"token\":\"t\",\"protocol\":1}\n");
  ASSERT_TRUE(info.ok()) << info.error().full();
  EXPECT_EQ(info->version, "");
  EXPECT_EQ(pty_daemon_address(*info), "ws://127.0.0.1:4100/pty?token=t");
  for (const char* bad : {R"({"pid":7,"port":4100,"protocol":1})", R"({"pid":7,"port":4100,"token":"t","protocol":1} x)",
                          R"({"pid":7,"port":65536,"token":"t","protocol":1})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_daemon_info(bad).ok());
  }
}

TEST(TerminalDir, ChoosesTheFolder) {
  testing::TempHome home;
  const fs::path user = home.user();
  fs::create_directories(user / "projects");
  testing::ScopedEnv env;
  env.set("HOME", user.string());
  env.set("MIRVANE_HOME", home.home().string());
  auto dir = [](const char* json) { return terminal_dir_for(codec::parse(json).value()); };
  EXPECT_EQ(dir(R"({"cwd":"~"})").value(), user);
  EXPECT_EQ(dir(R"({"cwd":"~///projects"})").value(), user / "projects");
  EXPECT_EQ(dir(R"({"cwd":"~\\projects"})").error().full(), "Terminal directory is unavailable: ~\\projects");
  EXPECT_EQ(dir(R"({"cwd":5})").value(), std::nullopt);
  EXPECT_EQ(dir(R"({"cwd":"","bot":"b1"})").value(), home.home() / "bots" / "b1" / "workspace");
  EXPECT_TRUE(fs::is_directory(home.home() / "bots" / "b1" / "workspace"));
  EXPECT_TRUE(dir(R"({"bot":"b1"})").ok());
  EXPECT_EQ(dir(R"({"cwd":"~","bot":"b2"})").value(), user);
  EXPECT_FALSE(fs::exists(home.home() / "bots" / "b2"));
  for (const char* bad : {"../x", ".", "..", "", "a b"}) {
    SCOPED_TRACE(bad);
    auto r = terminal_dir_for(codec::parse(std::string(R"({"bot":")") + bad + "\"}").value());
    EXPECT_EQ(r.error().full(), "invalid bot or group ID");
  }
  EXPECT_TRUE(dir(R"({"bot":"team_1.a-b"})").ok());
  // A bot folder that cannot be made: its path and the system's reason.
  ASSERT_TRUE(base::write_file_atomic(home.home() / "bots" / "file", "x").ok());
  auto blocked = terminal_dir_for(codec::parse(R"({"bot":"file"})").value());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().full().rfind("Cannot open terminal directory: " +
                                            (home.home() / "bots" / "file" / "workspace").string() + ": ",
                                        0),
            0u);
}

TEST(TerminalDir, ClampsSizes) {
  const std::pair<const char*, uint16_t> cases[] = {{"0", 2}, {"1", 2}, {"5000", 1000}, {"120", 120},
                                                   {"-3", 80}, {"80.5", 80}, {"\"100\"", 80}};
  for (const auto& [json, want] : cases) {
    auto v = codec::parse(json).value();
    EXPECT_EQ(json_u16_clamped(&v, 80), want) << json;
  }
  EXPECT_EQ(json_u16_clamped(nullptr, 24), 24);
}

TEST(AgentKind, FindsTheAgentInATitle) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"Claude Code – repo", "claude"}, {"openai-codex", "codex"}, {"agy run", "antigravity"},
      {"cursor-agent", "cursor"},       {"codex then claude", "claude"}, {"ÉCLAIR GEMINI", "gemini"},
      {"mycodex", std::nullopt},        {"codex2", std::nullopt},         {"", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(agent_kind_in_text(text), want) << text;
}

}  // namespace
}  // namespace mirvane::core
