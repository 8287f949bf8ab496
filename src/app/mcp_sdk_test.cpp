// `mirvane mcp` driven by the official MCP SDK client (npm), against a real
// `mirvane serve`: the handshake, the catalogue under each option set and
// tool calls with their real answers and errors.
#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "eventually.h"
#include "platform/process.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using Strings = std::vector<std::string>;

std::map<std::string, std::optional<std::string>> child_env(const testing::TempHome& home) {
  return {{"MIRVANE_HOME", home.home().string()},
          {"HOME", home.user().string()},
          {"XDG_CONFIG_HOME", (home.root() / "config").string()},
          {"XDG_RUNTIME_DIR", std::nullopt},
          {"MIRVANE_SERVICE_UNIT", std::nullopt},
          {"MIRVANE_ZORBEL_PORT", std::nullopt},
          {"ZORBEL_HOME", std::nullopt},
          {"MIRVANE_THREAD", std::nullopt},
          {"MIRVANE_SSH_ASKPASS_SECRET", std::nullopt},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// One `mirvane serve`, killed and reaped at the end.
class Service {
 public:
  explicit Service(const testing::TempHome& home) {
    platform::ProcessSetup setup;
    setup.argv = {MIRVANE_EXE, "serve"};
    setup.env = child_env(home);
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    if (child.ok()) pid_ = child->pid;
  }
  ~Service() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
  }
  bool ready(const fs::path& home) {
    return testing::eventually([&] { return fs::exists(home / "cli.json"); });
  }

 private:
  pid_t pid_ = -1;
};

struct Plan {
  Strings args;
  std::vector<std::pair<std::string, std::string>> calls;  // name, arguments (JSON)
};

std::string env_json(const testing::TempHome& home) {
  codec::TextWriter w;
  w.begin_object();
  for (const char* key : {"PATH", "LANG"}) {
    if (const char* v = std::getenv(key)) {
      w.key(key);
      w.string(v);
    }
  }
  w.key("MIRVANE_HOME");
  w.string(home.home().string());
  w.key("HOME");
  w.string(home.user().string());
  w.key("ASAN_OPTIONS");
  w.string("detect_leaks=0");
  w.end_object();
  return w.take();
}

// Runs the SDK client on a plan; the JSON object it printed.
codec::Value run_client(const testing::TempHome& home, const Plan& plan) {
  std::string text = "{\"command\":";
  codec::append_json_string(text, MIRVANE_EXE);
  text += ",\"args\":[\"mcp\"";
  for (const auto& a : plan.args) {
    text += ",";
    codec::append_json_string(text, a);
  }
  text += "],\"env\":" + env_json(home) + ",\"calls\":[";
  for (size_t i = 0; i < plan.calls.size(); ++i) {
    if (i) text += ",";
    text += "{\"name\":";
    codec::append_json_string(text, plan.calls[i].first);
    text += ",\"arguments\":" + plan.calls[i].second + "}";
  }
  text += "]}";
  const fs::path plan_file = home.root() / "plan.json";
  EXPECT_TRUE(base::write_file_atomic(plan_file, text).ok());
  platform::ProcessSetup setup;
  setup.argv = {"node", (fs::path(MIRVANE_SOURCE_DIR) / "src/app/mcp_sdk_client.cjs").string(),
                testing::test_agents_dir().string(), plan_file.string()};
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(300));
  EXPECT_TRUE(r.ok());
  if (!r.ok()) return {};
  EXPECT_EQ(r->status.code, 0) << r->out << r->err;
  auto v = codec::parse_value(r->out);
  EXPECT_TRUE(v.ok()) << r->out << r->err;
  return v.ok() ? v.value() : codec::Value();
}

Strings names(const codec::Value& out) {
  Strings n;
  if (const auto* t = out.find("tools"))
    for (const auto& x : t->as_array()) n.push_back(x.as_string());
  return n;
}

std::string call_text(const codec::Value& out, size_t i, bool* is_error = nullptr) {
  const auto& c = out.find("calls")->as_array().at(i);
  if (is_error) *is_error = c.find("isError")->as_bool();
  return c.find("content")->as_array().at(0).find("text")->as_string();
}

class McpSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(testing::test_agents_dir() / "node_modules/@modelcontextprotocol/sdk"))
      GTEST_SKIP() << "the MCP SDK is not installed (scripts/install-deps)";
  }
};

TEST_F(McpSdk, CatalogueAndServerNameUnderEachOptionSet) {
  testing::TempHome home;
  struct Case {
    Strings args;
    const char* server;
    size_t count;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {{}, "mirvane", 34, "list_devices", "mirvane_skills"},
      {{"--with-connectors"}, "mirvane", 41, "list_devices", "mirvane_skills"},
      {{"--tasks-only"}, "mirvane-tasks", 4, "list_scheduled_tasks", "delete_scheduled_task"},
      {{"--tasks-only", "--with-peers", "--with-connectors", "--with-browser", "--with-computer"},
       "mirvane-tasks", 23, "list_scheduled_tasks", "mirvane_computer"},
      {{"--domains", "all", "--tasks-only"}, "mirvane-tasks", 40, "list_devices", "mirvane_skills"},
      {{"--domains", "all"}, "mirvane", 41, "list_devices", "mirvane_skills"},
      {{"--domains= Browser, computer"}, "mirvane-automation", 2, "mirvane_browser", "mirvane_computer"},
      {{"--domains", "peers"}, "mirvane", 11, "list_peers", "mirvane_bot_admin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto out = run_client(home, {c.args, {}});
    ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
    EXPECT_EQ(out.find("server")->find("name")->as_string(), c.server);
    EXPECT_EQ(out.find("server")->find("version")->as_string(), "0.1.44");
    Strings n = names(out);
    ASSERT_EQ(n.size(), c.count);
    EXPECT_EQ(n.front(), c.first);
    EXPECT_EQ(n.back(), c.last);
    EXPECT_EQ(out.find("stderr")->as_string(), "");
  }
}

TEST_F(McpSdk, CallsWithoutAServiceAndWithBadArgumentsAreToolErrors) {
  testing::TempHome home;
  auto out = run_client(home, {{"--domains", "threads,tasks"},
                               {{"stop_thread", R"({"thread_id":"7"})"},
                                {"list_peers", "{}"},
                                {"list_workspaces", "{}"},
                                {"mirvane_thread_admin", R"({"action":"approve","thread_id":1,"request_id":"r","decision":"DENY"})"}}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  bool err = false;
  EXPECT_EQ(call_text(out, 0, &err), "thread_id is required");
  EXPECT_TRUE(err);
  EXPECT_EQ(call_text(out, 1, &err), "unknown tool list_peers");
  EXPECT_TRUE(err);
  EXPECT_EQ(call_text(out, 2, &err),
            "Mirvane is not running here; open the app, or run `mirvane serve`");
  EXPECT_TRUE(err);
  EXPECT_EQ(call_text(out, 3, &err), "decision must be allow, allow_session, or deny");
  EXPECT_TRUE(err);
}

TEST_F(McpSdk, CallsReachTheRunningService) {
  testing::TempHome home;
  Service service(home);
  ASSERT_TRUE(service.ready(home.home()));
  auto out = run_client(home, {{},
                               {{"list_workspaces", R"({"device":""})"},
                                {"mirvane_fs", R"({"action":"LS","path":"/"})"},
                                {"list_workspaces", R"({"device":"nowhere"})"}}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  bool err = true;
  // The service's own replies, shown as indented JSON.
  std::string ws = call_text(out, 0, &err);
  EXPECT_FALSE(err) << ws;
  EXPECT_TRUE(codec::parse_value(ws).ok()) << ws;
  EXPECT_EQ(call_text(out, 1, &err), "unknown fs operation `LS`");
  EXPECT_TRUE(err);
  EXPECT_EQ(call_text(out, 2, &err), "no other devices are connected (Settings \u2192 Devices)");
  EXPECT_TRUE(err);
}

TEST_F(McpSdk, PeerBotAndGroupToolsReachTheRunningService) {
  testing::TempHome home;
  Service service(home);
  ASSERT_TRUE(service.ready(home.home()));
  auto out = run_client(
      home, {{"--domains", "peers"},
             {{"create_bot", R"({"name":" Ada ","agent":"claude","avatar":"A"})"},
              {"create_bot", R"({"name":"Bob","agent":"codex","access":"read_only"})"},
              {"list_peers", "{}"},
              {"create_group", R"({"name":"Crew","bots":["@ada","BOB","ada"],"rules":" kind "})"},
              {"mirvane_bot_admin", R"({"action":"memory_set","bot":"ada","content":" # M\n"})"},
              {"mirvane_bot_admin", R"({"action":"memory_get","bot":"Ada"})"},
              {"mirvane_bot_admin", R"({"action":"group_show","group":"crew"})"},
              {"update_group", R"({"name":"X"})"},
              {"remove_bot_from_group", R"({"bot":"ada","group":"Crew"})"},
              {"ask_peer", R"({"target":"@helper-x","query":"q","wait":false})"},
              {"update_bot", R"({"bot":"nobody"})"},
              {"delete_bot", R"({"bot":"bob"})"}}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  bool err = true;
  auto json = [&](size_t i) {
    std::string text = call_text(out, i, &err);
    EXPECT_FALSE(err) << i << ": " << text;
    auto v = codec::parse_value(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : codec::Value();
  };
  const std::string ada = json(0).find("bot")->find("id")->as_string();
  EXPECT_EQ(json(1).find("bot")->find("access")->as_string(), "read_only");
  auto peers = json(2).find("peers")->as_array();
  ASSERT_EQ(peers.size(), 2u + 14u);
  EXPECT_EQ(peers[0].find("kind")->as_string(), "bot");
  EXPECT_EQ(peers[2].find("id")->as_string(), "claude");
  auto crew = json(3);
  EXPECT_EQ(crew.find("group")->find("bots")->as_array().size(), 2u);
  EXPECT_EQ(crew.find("group")->find("lead_bot")->as_string(), ada);
  EXPECT_EQ(crew.find("group")->find("rules")->as_string(), "kind");
  EXPECT_EQ(json(4).find("bytes")->as_u64(), 5u);
  EXPECT_EQ(json(5).find("content")->as_string(), " # M\n");
  EXPECT_EQ(json(6).find("thread_id")->as_u64(), crew.find("id")->as_u64());
  EXPECT_EQ(call_text(out, 7, &err),
            "group is required when not running inside a group chat (use list_groups to see group names)");
  EXPECT_TRUE(err);
  EXPECT_EQ(call_text(out, 8, &err), "group 'Crew' must keep at least 2 bots");
  EXPECT_TRUE(err);
  auto asked = json(9);
  EXPECT_EQ(asked.find("target")->as_string(), "helper-x");
  EXPECT_TRUE(asked.find("chat_id")->is_null());
  EXPECT_EQ(call_text(out, 10, &err), "bot not found: nobody");
  EXPECT_TRUE(err);
  EXPECT_EQ(json(11).find("deleted")->as_string(), "Bob");
}

}  // namespace
}  // namespace mirvane
