// `mirvane mcp` driven by the official MCP SDK client (npm), against a real
// `mirvane serve`: the handshake, the catalogue under each option set, tool
// calls with their real answers and errors, turns of the project's ACP test
// agent run through the thread tools, and a ping and a cancellation while a
// tool waits.
#include "acp_test_agent.h"
#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "core/links/connectors/pelluro_config.h"
#include "core/model/paths.h"
#include "pelluro_standin.h"
#include "platform/process.h"
#include "serve_child.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using Strings = std::vector<std::string>;

using Call = std::pair<std::string, std::string>;  // name, arguments (JSON)

// What one session with the server is to do. `args` follow "mcp" on the server's command line.
// Each entry of `calls` is later read back by its index, so the order written in a test is part of
// what it checks. Tests build it as `{args, calls}` and leave `slow` empty, or set `slow` by name.
struct Plan {
  Strings args;
  // The second half of a pair goes into the plan unescaped, so it must be complete JSON text by
  // itself, "{}" when the tool takes nothing.
  std::vector<Call> calls;
  // A call that waits, pinged and then cancelled after the others.
  std::optional<Call> slow;
};

// The environment for the server process, as JSON text ready to be pasted into the plan.
// MIRVANE_HOME and HOME both come from the test's temporary home, which ties the server to the
// service started on that same home and keeps it off the user's own data.
std::string env_json(const testing::TempHome& home) {
  codec::TextWriter w;
  w.begin_object();
  for (const char* key : {"PATH", "LANG"}) {
    // getenv gives null for a variable that is not set; such a key is left out instead of being
    // passed on empty.
    if (const char* v = std::getenv(key)) {
      w.key(key);
      w.string(v);
    }
  }
  w.key("MIRVANE_HOME");
  w.string(home.home().string());
  w.key("HOME");
  w.string(home.user().string());
  // Without this an AddressSanitizer build could end with a leak report on stderr, and several
  // tests here want stderr to be empty.
  w.key("ASAN_OPTIONS");
  w.string("detect_leaks=0");
  w.end_object();
  return w.take();
}

// Runs the SDK client on a plan; the JSON object it printed.
codec::Value run_client(const testing::TempHome& home, const Plan& plan) {
  // The plan is put together as text: plain strings pass through append_json_string for quoting,
  // while the environment and the call arguments are JSON already and go in as they are. With args
  // {"--domains","peers"} the list becomes ["mcp","--domains","peers"].
  std::string text = "{\"command\":";
  codec::append_json_string(text, MIRVANE_EXE);
  text += ",\"args\":[\"mcp\"";
  // "mcp" is already in the list, so here the comma goes before each argument without a test for
  // the first one.
  for (const auto& a : plan.args) {
    text += ",";
    codec::append_json_string(text, a);
  }
  text += "],\"env\":" + env_json(home) + ",\"calls\":[";
  for (size_t i = 0; i < plan.calls.size(); ++i) {
    // The calls start from an empty list, so the first takes no comma; a plan without calls leaves
    // a valid "[]".
    if (i) text += ",";
    text += "{\"name\":";
    codec::append_json_string(text, plan.calls[i].first);
    text += ",\"arguments\":" + plan.calls[i].second + "}";
  }
  text += "]";
  // The "slow" member is left out entirely when no waiting call is planned.
  if (plan.slow) {
    text += ",\"slow\":{\"name\":";
    codec::append_json_string(text, plan.slow->first);
    text += ",\"arguments\":" + plan.slow->second + "}";
  }
  text += "}";
  // Each run on one home writes the same file. That works because run_capture has returned before
  // the next plan is written, so two clients never share it unless a test runs them at once.
  const fs::path plan_file = home.root() / "plan.json";
  EXPECT_TRUE(base::write_file_atomic(plan_file, text).ok());
  platform::ProcessSetup setup;
  setup.argv = {"node", (fs::path(MIRVANE_SOURCE_DIR) / "src/app/mcp_sdk_client.cjs").string(),
                testing::test_agents_dir().string(), plan_file.string()};
  // The five minutes cover the whole session: starting node and the server, the handshake and all
  // planned calls, including those that wait for a turn.
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(300));
  EXPECT_TRUE(r.ok());
  // ASSERT macros return void and cannot be used in a function with a result, so failures are
  // recorded with EXPECT and an empty value is handed back.
  if (!r.ok()) return {};
  EXPECT_EQ(r->status.code, 0) << r->out << r->err;
  auto v = codec::parse_value(r->out);
  EXPECT_TRUE(v.ok()) << r->out << r->err;
  return v.ok() ? v.value() : codec::Value();
}

// Keeps the order in which the tools were reported, which the catalogue test relies on for its
// first and last names. Without a "tools" member the list is empty, so a size check fails instead
// of a null being followed.
Strings names(const codec::Value& out) {
  Strings n;
  if (const auto* t = out.find("tools"))
    for (const auto& x : t->as_array()) n.push_back(x.as_string());
  return n;
}

// Reads the first content block of answer `i`; further blocks are not looked at. `is_error` is
// overwritten on each call that passes it, so a flag reused over several calls always belongs to
// the latest one.
std::string call_text(const codec::Value& out, size_t i, bool* is_error = nullptr) {
  // Nothing is checked for null on this path: the output must hold "calls" with an entry `i`.
  // Tests therefore assert that there is no "failure" member before they read an answer.
  const auto& c = out.find("calls")->as_array().at(i);
  if (is_error) *is_error = c.find("isError")->as_bool();
  return c.find("content")->as_array().at(0).find("text")->as_string();
}

class McpSdk : public ::testing::Test {
 protected:
  // Runs before a test's body, so no service or client is started when a package is absent. FAIL
  // and GTEST_SKIP both return from here, and googletest then leaves the body out.
  void SetUp() override {
    for (const char* package : {"@modelcontextprotocol/sdk", "@agentclientprotocol/sdk"}) {
      if (testing::test_package_installed(package)) continue;
      // The same absence is a failure where the packages are required and a skip elsewhere, so a
      // machine meant to run these tests cannot pass by skipping them.
      if (testing::test_packages_required())
        FAIL() << package << " is not installed (scripts/install-deps)";
      GTEST_SKIP() << package << " is not installed (scripts/install-deps)";
    }
  }
};

// No service is started: the handshake and the tool list must come from the `mirvane mcp` process
// alone. The count with the first and last name pins each catalogue without spelling it out.
TEST_F(McpSdk, CatalogueAndServerNameUnderEachOptionSet) {
  testing::TempHome home;
  struct Case {
    Strings args;
    const char* server;
    size_t count;
    const char* first;
    const char* last;
  };
  // The numbers hang together: connectors add seven tools, 34 + 7 = 41, and since both ends stay
  // the same they sit in the middle of the list. `--tasks-only` decides the server's name even
  // with `--domains all`, where the list has 40 tools. The `--domains= Browser, computer` case is
  // a single argument and shows that the "=" form, spaces and capitals are accepted. A new tool
  // changes several rows at once.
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
    // No calls are planned, so the session is just the handshake and the catalogue.
    auto out = run_client(home, {c.args, {}});
    // Comes first because the members below are read without a null check. The streamed message is
    // evaluated only when the assertion fails, so it does not follow a null pointer on success.
    ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
    EXPECT_EQ(out.find("server")->find("name")->as_string(), c.server);
    // The version is compared literally; when the server reports a new one, this line has to
    // change with it.
    EXPECT_EQ(out.find("server")->find("version")->as_string(), "0.1.44");
    Strings n = names(out);
    // Fatal, because front() and back() of an empty vector are undefined.
    ASSERT_EQ(n.size(), c.count);
    EXPECT_EQ(n.front(), c.first);
    EXPECT_EQ(n.back(), c.last);
    EXPECT_EQ(out.find("stderr")->as_string(), "");
  }
}

// With no service running, the answers show what the server settles by itself. A bad thread
// number, a tool outside the chosen domains and a bad decision each get their own message; only
// the well-formed list_workspaces gets as far as finding that nothing is running.
TEST_F(McpSdk, CallsWithoutAServiceAndWithBadArgumentsAreToolErrors) {
  testing::TempHome home;
  auto out = run_client(home, {{"--domains", "threads,tasks"},
                               {{"stop_thread", R"({"thread_id":"seven"})"},
                                {"list_peers", "{}"},
                                {"list_workspaces", "{}"},
                                {"mirvane_thread_admin", R"({"action":"approve","thread_id":1,"request_id":"r","decision":"DENY"})"}}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  bool err = false;
  EXPECT_EQ(call_text(out, 0, &err), R"(thread_id must be a thread number (as in `mirvane threads`), not string "seven")");
  EXPECT_TRUE(err);
  // list_peers belongs to the "peers" domain, which this session did not ask for, so calling it is
  // the same as calling a name that does not exist.
  EXPECT_EQ(call_text(out, 1, &err), "unknown tool list_peers");
  EXPECT_TRUE(err);
  EXPECT_EQ(call_text(out, 2, &err),
            "Mirvane is not running here; open the app, or run `mirvane serve`");
  EXPECT_TRUE(err);
  // The decision is compared with its case, so "DENY" is not "deny". Its check comes before the
  // service is needed, or this call would give the "not running" message of the one above.
  EXPECT_EQ(call_text(out, 3, &err), "decision must be allow, allow_session, or deny");
  EXPECT_TRUE(err);
}

TEST_F(McpSdk, CallsReachTheRunningService) {
  testing::TempHome home;
  testing::ServeChild service(home);
  // The client must not start earlier: a call made before the service is up would be answered as
  // if none were running.
  ASSERT_TRUE(service.wait_ready()) << service.err();
  auto out = run_client(home, {{},
                               {{"list_workspaces", R"({"device":""})"},
                                {"mirvane_fs", R"({"action":"LS","path":"/"})"},
                                {"list_workspaces", R"({"device":"nowhere"})"}}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  // Starts at the value the first check does not want, so the check passes only through what
  // call_text writes.
  bool err = true;
  // The service's own replies, shown as indented JSON.
  std::string ws = call_text(out, 0, &err);
  EXPECT_FALSE(err) << ws;
  EXPECT_TRUE(codec::parse_value(ws).ok()) << ws;
  // The action is handed on as written: "LS" is not folded to lower case, and the error quotes it
  // unchanged.
  EXPECT_EQ(call_text(out, 1, &err), "unknown fs operation `LS`");
  EXPECT_TRUE(err);
  // An empty device, as in the first call, means this machine, while a name has to match a
  // connected one. Here there are none, so the message says that instead of calling "nowhere"
  // unknown.
  EXPECT_EQ(call_text(out, 2, &err), "no other devices are connected (Settings \u2192 Devices)");
  EXPECT_TRUE(err);
}

TEST_F(McpSdk, PeerBotAndGroupToolsReachTheRunningService) {
  testing::TempHome home;
  testing::ServeChild service(home);
  ASSERT_TRUE(service.wait_ready()) << service.err();
  // All calls share one session and build on each other: the bots must exist before the group, the
  // memory is written before it is read, and Bob is deleted only after the group checks. The
  // indexes below follow this order, so a call put in the middle shifts all those after it.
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
              {"ask_peer", R"({"target":"@codex","query":"q","wait":false})"},
              {"update_bot", R"({"bot":"nobody"})"},
              {"delete_bot", R"({"bot":"bob"})"},
              {"ask_peer", R"({"target":"@helper-x","query":"q","wait":false})"}}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  bool err = true;
  // For answers that must succeed. It sets the same `err` as the direct call_text calls around it,
  // so each of those passes `&err` again before testing the flag.
  auto json = [&](size_t i) {
    std::string text = call_text(out, i, &err);
    EXPECT_FALSE(err) << i << ": " << text;
    auto v = codec::parse_value(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : codec::Value();
  };
  // The id is kept for the group check below. The bot was created as " Ada " and is then addressed
  // as "@ada", "ada" and "Ada".
  const std::string ada = json(0).find("bot")->find("id")->as_string();
  EXPECT_EQ(json(1).find("bot")->find("access")->as_string(), "read_only");
  // Held by value, since json(2) is a temporary that is gone after this statement and a reference
  // into it would dangle.
  auto peers = json(2).find("peers")->as_array();
  // The two bots made above and fourteen more peers. The bots come first, so the first peer that
  // is not one of them, claude, is at index 2.
  ASSERT_EQ(peers.size(), 2u + 14u);
  EXPECT_EQ(peers[0].find("kind")->as_string(), "bot");
  EXPECT_EQ(peers[2].find("id")->as_string(), "claude");
  auto crew = json(3);
  // Three names were given, "@ada", "BOB" and "ada". The "@" and the case do not count and the
  // repeated bot is dropped, which leaves two; the first one named becomes the lead.
  EXPECT_EQ(crew.find("group")->find("bots")->as_array().size(), 2u);
  EXPECT_EQ(crew.find("group")->find("lead_bot")->as_string(), ada);
  // Rules are trimmed, " kind " to "kind", whereas the memory text below keeps its spaces and its
  // newline.
  EXPECT_EQ(crew.find("group")->find("rules")->as_string(), "kind");
  // " # M\n" is five bytes: space, #, space, M and newline. Trimmed content would give a smaller
  // number.
  EXPECT_EQ(json(4).find("bytes")->as_u64(), 5u);
  EXPECT_EQ(json(5).find("content")->as_string(), " # M\n");
  // The id that create_group returns is the group's thread, which group_show reports as thread_id.
  EXPECT_EQ(json(6).find("thread_id")->as_u64(), crew.find("id")->as_u64());
  // In update_group `name` is the new name and `group` picks the group to change, so a call with
  // just a name has no target.
  EXPECT_EQ(call_text(out, 7, &err),
            "group is required when not running inside a group chat (use list_groups to see group names)");
  EXPECT_TRUE(err);
  // Crew has two bots, so taking Ada out would leave one. The limit concerns leaving a group:
  // deleting Bob outright, further down, succeeds although he is a member.
  EXPECT_EQ(call_text(out, 8, &err), "group 'Crew' must keep at least 2 bots");
  EXPECT_TRUE(err);
  // With "wait":false the call returns without the peer's reply. The target comes back as the
  // agent's display name, not as the "@codex" that was sent.
  auto asked = json(9);
  EXPECT_EQ(asked.find("target")->as_string(), "Codex");
  EXPECT_TRUE(asked.find("chat_id")->is_null());
  EXPECT_EQ(call_text(out, 10, &err), "bot not found: nobody");
  EXPECT_TRUE(err);
  EXPECT_EQ(json(11).find("deleted")->as_string(), "Bob");
  // An agent this machine does not know starts no thread.
  EXPECT_TRUE(call_text(out, 12, &err).starts_with("unknown agent `helper-x`"));
  EXPECT_TRUE(err);
}

// The JSON object a tool answered with, or null after a test failure.
codec::Value call_json(const codec::Value& out, size_t i) {
  bool err = true;
  std::string text = call_text(out, i, &err);
  EXPECT_FALSE(err) << i << ": " << text;
  auto v = codec::parse_value(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : codec::Value();
}

// Short form for pasting thread numbers into JSON arguments and expected texts.
std::string str(uint64_t n) { return std::to_string(n); }

// The answers of calls `from`, `from`+1, …: each text and whether it is a
// tool error.
struct Answer {
  std::string text;
  // True by default, so `{"text"}` alone stands for an expected error and a success is written
  // `{text, false}`.
  bool error = true;
};
void expect_answers(const codec::Value& out, size_t from, const std::vector<Answer>& answers) {
  for (size_t i = 0; i < answers.size(); ++i) {
    // Starts as the opposite of what is wanted, so an expected flag can only come from the answer
    // itself.
    bool err = !answers[i].error;
    const std::string text = call_text(out, from + i, &err);
    // An empty text checks the error flag alone (answers with fresh ids).
    if (!answers[i].text.empty()) {
      // The whole text must match, and the message names the call's index in the session, not its
      // place in `answers`.
      EXPECT_EQ(text, answers[i].text) << "call " << from + i;
    }
    EXPECT_EQ(err, answers[i].error) << "call " << from + i;
  }
}

// A service whose agent daemon runs the project's ACP test agent.
struct AgentService {
  // Declared before the service, so it is destroyed after it: the service is gone before its home
  // is.
  testing::TempHome home;
  // Optional because it cannot be built along with the home; start() first has to put the test
  // agent there.
  std::optional<testing::ServeChild> service;

  // The agent is written before the service is launched, so that it is in place when the service
  // comes up. On false the service object still exists, and callers print its err().
  bool start() {
    testing::write_acp_test_agent(home.home());
    service.emplace(home);
    return service->wait_ready();
  }
  // Starts a thread of the test agent without waiting: its id and turn id.
  std::pair<uint64_t, std::string> start_thread(const std::string& prompt,
                                                const std::string& access = "full") {
    // `access` is pasted in without escaping and must be a plain word. The prompt may hold quotes
    // or newlines and is escaped. The object stays open here and gets its closing brace in the
    // call below.
    std::string args = R"({"agent":"fake","wait":false,"access":")" + access + R"(","prompt":)";
    codec::append_json_string(args, prompt);
    // The thread belongs to the service, not to this session: the client has ended when the id is
    // returned, and later sessions refer to the thread and its turn by those ids.
    auto out = run_client(home, {{"--domains", "threads"}, {{"start_thread", args + "}"}}});
    // ADD_FAILURE works in a function with a result. The empty pair has thread id 0, which callers
    // test for with ASSERT_NE.
    if (out.find("failure")) {
      ADD_FAILURE() << out.find("failure")->as_string();
      return {};
    }
    auto started = call_json(out, 0);
    if (!started.is_object()) return {};
    return {started.find("thread_id")->as_u64(), started.find("turn_id")->as_string()};
  }
};

// The tool families the other tests leave out, each called at least once
// with every gate open: what the service answers, or the exact error of a
// tool whose service has not landed or whose arguments are wrong. A task
// made here is changed and deleted by its id in a second session.
TEST_F(McpSdk, EveryToolFamilyAnswersThroughTheSdk) {
  testing::TempHome home;
  testing::ServeChild service(home);
  ASSERT_TRUE(service.wait_ready()) << service.err();
  struct Case {
    const char* tool;
    const char* args;
    bool error;
    // The whole text of an error; for an answer, a piece it must hold.
    const char* text;
  };
  // Order matters in two places: the empty list_scheduled_tasks must precede the create call, and
  // the create call must stay at index 5, where its answer is read below. The connector rows also
  // show which check comes first: calls lacking a required argument are told so, while complete
  // ones reach the "not connected" error.
  const Case cases[] = {
      {"mirvane_workspace", R"({"action":"list"})", false, R"("id": "ws_)"},
      {"mirvane_workspace", R"({"action":"rename"})", true, "id is required"},
      {"list_groups", "{}", false, R"("groups": [])"},
      {"add_bot_to_group", R"({"bot":"x"})", true, "bot not found: x"},
      {"list_scheduled_tasks", "{}", false, "[]"},
      {"create_scheduled_task",
       R"({"title":"T","prompt":"p","schedule_kind":"every","schedule_expr":"1h","access":"read_only"})", false,
       R"("schedule_label": "Every hour")"},
      {"update_scheduled_task", R"({"id":"zz"})", true, "scheduled task zz not found"},
      {"run_scheduled_task", "{}", true, "id is required"},
      {"list_connectors", "{}", true,
       "Pelluro is not connected. Sign in with account.mirvane.app in Settings \u2192 Cloud account."},
      {"connect_connector", "{}", true, "connector is required"},
      {"wait_for_connector", "{}", true, "session_id is required"},
      {"search_connector_tools", R"({"query":"x"})", true,
       "Pelluro is not connected. Sign in with account.mirvane.app in Settings \u2192 Cloud account."},
      {"describe_connector_tool", "{}", true, "name is required"},
      {"call_connector_read_tool", "{}", true, "name is required"},
      {"call_connector_write_tool", "{}", true, "name is required"},
      {"mirvane_term", R"({"action":"list"})", false, R"("sessions": [])"},
      {"mirvane_agents", R"({"action":"list"})", false, R"("name": "Claude Code")"},
      {"mirvane_browser", R"({"action":"status"})", false, R"("host_name": "com.mirvane.bridge")"},
      {"mirvane_computer", R"({"action":"state"})", true, "Computer Use requires macOS"},
      {"mirvane_skills", R"({"action":"list"})", false, R"("skill": "mirvane")"},
      {"mirvane_skills", R"({"action":"show","topic":"threads"})", true,
       "unknown topic (available: devices-ssh, threads-projects, bots-groups, tasks-connectors, terminal-fs, "
       "browser-computer)"},
  };
  // Used for both sessions, so the second one sees the same tools as the first.
  const Strings all = {"--domains", "all", "--with-connectors", "--with-browser", "--with-computer"};
  Plan plan{all, {}};
  for (const auto& c : cases) plan.calls.push_back({c.tool, c.args});
  auto out = run_client(home, plan);
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  // Fatal, because the loop reads one answer for each case by index.
  ASSERT_EQ(out.find("calls")->as_array().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].tool) + " " + cases[i].args);
    bool err = !cases[i].error;
    const std::string text = call_text(out, i, &err);
    EXPECT_EQ(err, cases[i].error) << text;
    if (cases[i].error) {
      EXPECT_EQ(text, cases[i].text);
    } else {
      EXPECT_TRUE(codec::parse_value(text).ok()) << text;
      // The pieces carry the space after the colon, as in "id": "ws_, because answers are shown as
      // indented JSON; a compact reply would not match.
      EXPECT_NE(text.find(cases[i].text), std::string::npos) << text;
    }
  }
  EXPECT_EQ(out.find("stderr")->as_string(), "");

  // Index 5 is the create_scheduled_task case; its id is needed to address the task from the next
  // session.
  const codec::Value task = call_json(out, 5);
  ASSERT_TRUE(task.is_object());
  const std::string id = task.find("id")->as_string();
  EXPECT_EQ(task.find("context")->find("access")->as_string(), "read_only");
  // A new client and a new server process, so finding the task again proves that it outlived the
  // session that made it. The list is asked for twice, before and after the deletion, to show one
  // task and then none.
  auto later = run_client(home, {all,
                                 {{"update_scheduled_task", R"({"id":")" + id + R"(","title":"Renamed"})"},
                                  {"list_scheduled_tasks", "{}"},
                                  {"delete_scheduled_task", R"({"id":")" + id + "\"}"},
                                  {"list_scheduled_tasks", "{}"}}});
  ASSERT_FALSE(later.find("failure")) << later.find("failure")->as_string();
  EXPECT_EQ(call_json(later, 0).find("title")->as_string(), "Renamed");
  const codec::Value listed = call_json(later, 1);
  ASSERT_TRUE(listed.is_array());
  // Just one: the failed update of "zz" created nothing, and renaming changed the task in place
  // instead of adding another.
  ASSERT_EQ(listed.as_array().size(), 1u);
  EXPECT_EQ(listed.as_array()[0].find("id")->as_string(), id);
  const codec::Value deleted = call_json(later, 2);
  ASSERT_TRUE(deleted.is_object());
  EXPECT_TRUE(deleted.find("ok")->as_bool());
  EXPECT_EQ(deleted.find("id")->as_string(), id);
  bool err = true;
  EXPECT_EQ(call_text(later, 3, &err), "[]");
  EXPECT_FALSE(err);
}

// A start the service cannot run (an agent it does not have, a project
// folder that is not there) is an error of the tool, and leaves no thread.
TEST_F(McpSdk, AStartThatCannotRunIsAnErrorAndLeavesNoThread) {
  AgentService s;
  ASSERT_TRUE(s.start()) << s.service->err();
  // A path inside the temporary root that the test never creates, so it is absent whatever machine
  // this runs on.
  const std::string missing = (s.home.root() / "no-such-folder").string();
  std::string in_missing = R"({"prompt":"hi","agent":"fake","wait":false,"project":)";
  codec::append_json_string(in_missing, missing);
  in_missing += "}";
  // list_threads comes last so that its empty answer covers both failed starts.
  auto out = run_client(
      s.home, {{"--domains", "threads"},
               {{"start_thread", R"({"prompt":"hi","agent":"nosuchagent","wait":false})"},
                {"start_thread", in_missing},
                {"list_threads", "{}"}}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  bool err = false;
  const std::string unknown = call_text(out, 0, &err);
  EXPECT_TRUE(err);
  // Which agents are available depends on the machine, so only the start of the message is fixed,
  // together with the test agent, which is certainly there.
  EXPECT_TRUE(unknown.starts_with("unknown agent `nosuchagent` (available: ")) << unknown;
  EXPECT_NE(unknown.find("fake"), std::string::npos) << unknown;
  EXPECT_EQ(call_text(out, 1, &err), "no folder " + missing);
  EXPECT_TRUE(err);
  EXPECT_EQ(call_text(out, 2, &err), "[]");
  EXPECT_FALSE(err);
}

// Real turns through the thread tools: a reply waited for, a turn waited
// for later, the transcript, a follow-up message and the thread list.
TEST_F(McpSdk, ThreadToolsRunRealTurns) {
  AgentService s;
  ASSERT_TRUE(s.start()) << s.service->err();
  const Strings threads = {"--domains", "threads"};
  // The test agent answers a prompt `say<<x>>` with x and fails on "lost". The starts cover a wait
  // for the reply, which is the default, a return at once, a refused access level and a turn that
  // ends badly.
  auto first = run_client(s.home, {threads,
                                   {{"list_threads", "{}"},
                                    {"start_thread", R"({"prompt":"say<<first answer>>","agent":"fake"})"},
                                    {"start_thread",
                                     R"({"prompt":"say<<second answer>>\nand more","agent":"fake","wait":false})"},
                                    {"start_thread", R"({"prompt":"x","access":"Full"})"},
                                    {"start_thread", R"({"prompt":"lost","agent":"fake"})"}}});
  ASSERT_FALSE(first.find("failure")) << first.find("failure")->as_string();
  bool err = true;
  EXPECT_EQ(call_text(first, 0, &err), "[]");
  EXPECT_FALSE(err);
  const std::string replied = call_text(first, 1, &err);
  EXPECT_FALSE(err);
  std::smatch m;
  // The match keeps iterators into `replied`, which is why the text is a named string that lives
  // as long as `m`.
  ASSERT_TRUE(std::regex_match(replied, m, std::regex("Thread (\\d+) replied:\n\nfirst answer"))) << replied;
  // The number stays a string since it is only pasted into arguments and expected texts; `b` is an
  // integer because it is compared with one later.
  const std::string a = m[1].str();
  const codec::Value started = call_json(first, 2);
  ASSERT_TRUE(started.is_object());
  const uint64_t b = started.find("thread_id")->as_u64();
  const std::string turn = started.find("turn_id")->as_string();
  // The form of a random UUID: groups of 8, 4, 4, 4 and 12 hex digits, with the version digit 4
  // opening the third.
  EXPECT_TRUE(std::regex_match(turn, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << turn;
  // Access levels are matched with their case, so "Full" is unknown although "full" is a level.
  EXPECT_EQ(call_text(first, 3, &err), "unknown access level Full");
  EXPECT_TRUE(err);
  // A turn the agent fails.
  const std::string failed = call_text(first, 4, &err);
  // The tool did its work even though the agent did not, so this is a normal answer whose text
  // reports the error, not a tool error.
  EXPECT_FALSE(err);
  EXPECT_TRUE(std::regex_search(failed, std::regex("^Thread \\d+ ended with an error: .+"))) << failed;

  // The transcript is read on both sides of send_message, so the only difference between the two
  // readings is the new turn. The last two lookups are meant to fail: a number no thread here has,
  // and a number with "#" in front given as a string.
  auto second = run_client(
      s.home, {threads,
               {{"wait_for_turn", R"({"thread_id":)" + str(b) + R"(,"turn_id":")" + turn + "\"}"},
                {"get_thread", R"({"thread_id":)" + a + "}"},
                {"send_message", R"({"thread_id":)" + a + R"(,"message":"  say<<again>>  "})"},
                {"get_thread", R"({"thread_id":)" + a + "}"},
                {"get_thread", R"({"thread_id":1})"},
                {"send_message", R"({"thread_id":"#)" + a + R"(","message":"m"})"},
                {"list_threads", R"({"all":"true"})"}}});
  ASSERT_FALSE(second.find("failure")) << second.find("failure")->as_string();
  // One turn in the transcript: the mark and the prompt, an empty line, the reply, an empty line.
  // The second reading is this same text followed by another turn.
  const std::string first_turn = "\u203a say<<first answer>>\n\nfirst answer\n\n";
  // Covers calls 0 to 5. The thread list, call 6, holds times that cannot be written in advance
  // and is checked on its own.
  expect_answers(second, 0,
                 {{"{\n  \"thread_id\": " + str(b) + ",\n  \"turn_id\": \"" + turn +
                       "\",\n  \"reply\": \"second answer\",\n  \"error\": null\n}",
                   false},
                  {"# say<<first answer>>\nstate: idle\n\n" + first_turn, false},
                  {"Thread " + a + " replied:\n\nagain", false},
                  // The message went with its spaces.
                  {"# say<<first answer>>\nstate: idle\n\n" + first_turn + "\u203a   say<<again>>  \n\nagain\n\n",
                   false},
                  {"no thread 1 there"},
                  {"thread_id must be a thread number (as in `mirvane threads`), not string \"#" + a + "\""}});
  // Each thread with its summary, newest first; "true" is not a flag.
  const codec::Value listed = call_json(second, 6);
  ASSERT_TRUE(listed.is_array());
  // The pointers lead into `listed`, which is const and outlives the map.
  std::map<std::string, const codec::Value*> by_title;
  // The largest value lets the first entry pass. Equal times are allowed, since two threads may
  // have been updated within the same unit of time.
  uint64_t last = UINT64_MAX;
  for (const auto& e : listed.as_array()) {
    by_title[e.find("title")->as_string()] = &e;
    EXPECT_LE(e.find("updated_at")->as_u64(), last);
    last = e.find("updated_at")->as_u64();
  }
  // Three of the four starts made a thread; the one with the bad access level left none.
  ASSERT_EQ(by_title.size(), 3u) << codec::to_json(listed).value();
  // Must hold before the lookups below, because operator[] on a missing title would insert a null
  // pointer. A title is the first line of the prompt: "and more" is not part of the second one.
  ASSERT_TRUE(by_title.count("lost") && by_title.count("say<<second answer>>") &&
              by_title.count("say<<first answer>>"))
      << codec::to_json(listed).value();
  EXPECT_EQ(by_title["say<<second answer>>"]->find("id")->as_u64(), b);
  const codec::Value& entry = *by_title["say<<first answer>>"];
  // Compares the whole entry, so an added, dropped or reordered member shows up. The update time
  // is taken from the entry itself, as it differs on each run.
  EXPECT_EQ(codec::to_json(entry).value(),
            R"({"id":)" + a + R"(,"title":"say<<first answer>>","project":null,"agent":"fake","workspace":null,)"
            R"("archived":false,"updated_at":)" + str(entry.find("updated_at")->as_u64()) + R"(,"state":"idle"})");
  EXPECT_EQ(second.find("stderr")->as_string(), "");
}

// `--thread` makes the service judge each call as that thread's: what it
// starts gets at most its access, it cannot answer its own approvals, and
// device administration is the user's. Without it the device tools reach
// the service's own device methods.
TEST_F(McpSdk, CallsAreJudgedAsTheCallingThread) {
  AgentService s;
  ASSERT_TRUE(s.start()) << s.service->err();
  // The caller is deliberately given the lower access, so that the "full" its child asks for below
  // exceeds it.
  const uint64_t caller = s.start_thread("say<<ready>>", "read_only").first;
  ASSERT_NE(caller, 0u);
  auto as_thread = run_client(
      s.home, {{"--thread", str(caller), "--domains", "threads,devices"},
               {{"start_thread", R"({"prompt":"say<<child>>","agent":"fake","access":"full","wait":false})"},
                {"mirvane_thread_admin",
                 R"({"action":"approve","thread_id":)" + str(caller) + R"(,"request_id":"r","decision":"deny"})"},
                {"mirvane_device_admin", R"({"action":"invite"})"},
                {"mirvane_ssh", R"({"action":"add","host":"box"})"},
                {"mirvane_device_admin", R"({"action":"state"})"}}});
  ASSERT_FALSE(as_thread.find("failure")) << as_thread.find("failure")->as_string();
  const codec::Value child = call_json(as_thread, 0);
  ASSERT_TRUE(child.is_object());
  // The answer says that the thread got less than it asked for.
  ASSERT_TRUE(child.find("access_lowered"));
  EXPECT_EQ(child.find("access_lowered")->as_string(), "read_only");
  // Starts at 1: call 0 succeeded and was checked above, and call 4 is checked below. The request
  // id "r" is made up, yet the refusal is about who is asking, not about an unknown request.
  expect_answers(as_thread, 1,
                 {{"a thread cannot answer its own approvals"},
                  {"`devices.invite` is not open to agent threads"},
                  {"`devices.ssh_save` is not open to agent threads"}});
  // A read stays open to it.
  bool state_failed = true;
  EXPECT_NE(call_text(as_thread, 4, &state_failed).find("\"login\": \"Idle\""), std::string::npos);
  EXPECT_FALSE(state_failed);
  // The thread it started has its caller's access, not the one it asked for.
  auto shown = testing::run_mirvane({"show", str(child.find("thread_id")->as_u64()), "--json"},
                                    testing::child_env(s.home));
  // access_lowered is only what the tool said. This asks the service through the command line for
  // the thread itself, to see that the lower access was really applied.
  ASSERT_EQ(shown.code, 0) << shown.err;
  auto update = codec::parse_value(shown.out);
  ASSERT_TRUE(update.ok()) << shown.out;
  EXPECT_EQ(update->find("meta")->find("access")->as_string(), "read_only") << shown.out;

  // 999 must be a number no thread in this home has. The arguments are fine, so the refusal comes
  // from the calling thread alone.
  auto unknown = run_client(s.home, {{"--thread", "999", "--domains", "threads"},
                                     {{"start_thread", R"({"prompt":"say<<x>>","agent":"fake"})"}}});
  ASSERT_FALSE(unknown.find("failure")) << unknown.find("failure")->as_string();
  expect_answers(unknown, 0, {{"the calling thread 999 does not exist"}});

  // The invite and the ssh add refused above are repeated without `--thread` and now succeed, so
  // it is the option that makes the difference.
  auto as_user = run_client(s.home, {{"--domains", "devices"},
                                     {{"mirvane_device_admin", R"({"action":"invite","extra":1})"},
                                      {"mirvane_device_admin", R"({"action":"rename","id":"d","name":"n"})"},
                                      {"mirvane_ssh", R"({"action":"add","host":"box"})"},
                                      {"mirvane_ssh", R"({"action":"share","id":"s1"})"},
                                      {"mirvane_ssh", R"({"action":"list"})"},
                                      {"mirvane_device_admin", R"({"action":"pair"})"}}});
  ASSERT_FALSE(as_user.find("failure")) << as_user.find("failure")->as_string();
  // The server is saved under a fresh id and then listed.
  bool listed_err = true;
  // Call 2 adds the server and call 4 lists it, so "box" can be found only if the add was kept.
  EXPECT_NE(call_text(as_user, 2, &listed_err).find("\"id\": \""), std::string::npos);
  EXPECT_NE(call_text(as_user, 4, &listed_err).find("\"host\": \"box\""), std::string::npos);
  // A fresh authorization code each time.
  EXPECT_TRUE(call_text(as_user, 0, &listed_err).starts_with("\"")) << call_text(as_user, 0, &listed_err);
  // Empty texts stand where the answer holds a fresh code or id. "s1" is not the id the added
  // server got, so sharing it is answered as for a removed one.
  expect_answers(as_user, 0,
                 {{"", false},
                  {"null", false},
                  {"", false},
                  {"this server was removed from Settings \u2192 Devices"},
                  {"", false},
                  {"unknown device admin action `pair`"}});
}

// A wait for a turn the thread does not have fails with that, instead of
// waiting out its ten minutes: a made-up id, and the id of another
// thread's turn. The thread's own turn is still found.
TEST_F(McpSdk, WaitingForATurnTheThreadDoesNotHaveFails) {
  AgentService s;
  ASSERT_TRUE(s.start()) << s.service->err();
  // Two threads are needed so that the third wait below can name a turn that exists, only
  // elsewhere.
  const auto [id, turn] = s.start_thread("say<<done>>");
  const auto [other, other_turn] = s.start_thread("say<<elsewhere>>");
  ASSERT_NE(id, 0u);
  ASSERT_NE(other, 0u);
  // Each wait goes to the first thread; only the turn id varies.
  auto wait = [&](const std::string& t) {
    return Call{"wait_for_turn", R"({"thread_id":)" + str(id) + R"(,"turn_id":")" + t + "\"}"};
  };
  // If an unknown turn were waited for instead of refused, the ten minutes would exceed the
  // client's own limit of five and the run would fail there.
  auto out = run_client(s.home, {{"--domains", "threads"}, {wait(turn), wait("nope"), wait(other_turn)}});
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  // The first answer is the same whether the turn is still running when the wait begins or has
  // already ended. The third shows that a turn is looked up within its thread, not among all turns
  // of the service.
  expect_answers(out, 0,
                 {{"{\n  \"thread_id\": " + str(id) + ",\n  \"turn_id\": \"" + turn +
                       "\",\n  \"reply\": \"done\",\n  \"error\": null\n}",
                   false},
                  {"thread " + str(id) + " has no turn `nope`"},
                  {"thread " + str(id) + " has no turn `" + other_turn + "`"}});
  EXPECT_EQ(out.find("stderr")->as_string(), "");
}

// While a turn wait runs the server answers a ping; cancelling the wait
// ends it (the next call is served, which needs the wait to have stopped),
// and a server whose input ends mid-wait answers with where the turn stands
// and exits.
TEST_F(McpSdk, PingAndCancelWhileAToolWaits) {
  AgentService s;
  ASSERT_TRUE(s.start()) << s.service->err();
  // This prompt keeps the test agent's turn open, so the wait cannot end by itself; it takes a
  // cancellation or the end of input.
  const auto [id, turn] = s.start_thread("wait");
  ASSERT_NE(id, 0u);
  const std::string wait_args = R"({"thread_id":)" + str(id) + R"(,"turn_id":")" + turn + "\"}";
  // No options are needed, as wait_for_turn is in the default catalogue.
  Plan plan;
  plan.slow = Call{"wait_for_turn", wait_args};
  auto out = run_client(s.home, plan);
  ASSERT_FALSE(out.find("failure")) << out.find("failure")->as_string();
  // The time is not held to a bound; a number is proof enough that the ping was answered.
  ASSERT_TRUE(out.find("ping_ms")) << codec::to_json(out).value();
  EXPECT_TRUE(out.find("ping_ms")->is_u64());
  // rfind from position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(out.find("cancelled")->as_string().rfind("rejected: ", 0), 0u)
      << out.find("cancelled")->as_string();
  const auto& after = out.find("after_cancel")->as_array();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(codec::parse_value(after[0].find("text")->as_string()).ok());
  EXPECT_EQ(out.find("stderr")->as_string(), "");

  // Talks to the server without the SDK: a single request line, with no handshake before it, and
  // then the end of input. The turn is still open from the session above, where only the wait was
  // cancelled and not the turn.
  auto eof = testing::run_child(
      {MIRVANE_EXE, "mcp"}, testing::child_env(s.home),
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait_for_turn","arguments":)" +
          wait_args + "}}\n");
  EXPECT_EQ(eof.code, 0);
  // The complete stdout is compared, so the reply must be one compact line with nothing around it.
  // The answer is a normal result without an error flag.
  EXPECT_EQ(eof.out, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"Thread )" + str(id) +
                         R"( is still working."}]}})" + "\n");
  EXPECT_EQ(eof.err, "");
}

// The seven connector tools against a real service whose settings name the
// connector-service stand-in: listed only while the integration is on, and
// each answering with the service's reply, the connect road going through
// the link as a browser would follow it.
TEST_F(McpSdk, ConnectorToolsReachTheConnectorServiceThroughTheService) {
  testing::TempHome home;
  // Created before the service, so it is also destroyed after it and stays reachable for as long
  // as the service runs.
  testing::PelluroStandIn svc;
  using A = base::codec::Array;
  using O = base::codec::Object;
  // One connector with two tools that differ in read_only. That flag later decides which of the
  // two call tools may run them.
  svc.state(O{{"catalog", O{{"data", A{O{{"name", "gmail"}, {"title", "Gmail"}, {"description", "Mail"}}}}}},
              {"tools",
               O{{"c-s1",
                  A{O{{"name", "gmail.read"}, {"connector", "gmail"}, {"read_only", true}, {"description", "Read mail"}},
                    O{{"name", "gmail.send"}, {"connector", "gmail"}, {"read_only", false}, {"description", "Send"}}}}}}});
  ASSERT_TRUE(core::ensure_app_home().ok());
  // The last member switches the integration, here off. It is saved before the service starts, so
  // the first session sees the address and key in place and only the switch missing.
  ASSERT_TRUE(core::pelluro::pelluro_save_config({svc.base(), "key-1", "u1", false}).ok());
  testing::ServeChild service(home);
  ASSERT_TRUE(service.wait_ready()) << service.err();

  // Off: the default catalogue leaves the tools out, and does not serve them.
  auto off = run_client(home, {{}, {{"list_connectors", "{}"}}});
  ASSERT_FALSE(off.find("failure")) << off.find("failure")->as_string();
  EXPECT_EQ(names(off).size(), 34u);
  bool err = false;
  EXPECT_EQ(call_text(off, 0, &err), "unknown tool list_connectors");
  EXPECT_TRUE(err);

  // Saved again with just the switch changed while the service keeps running. The next session
  // must see it without a restart.
  ASSERT_TRUE(core::pelluro::pelluro_save_config({svc.base(), "key-1", "u1", true}).ok());
  auto on = run_client(home, {{}, {{"list_connectors", "{}"}, {"connect_connector", R"({"connector":"gmail"})"}}});
  ASSERT_FALSE(on.find("failure")) << on.find("failure")->as_string();
  const Strings listed = names(on);
  // The 34 tools of the session before plus the seven connector tools named below.
  EXPECT_EQ(listed.size(), 41u);
  for (const char* tool : {"list_connectors", "connect_connector", "wait_for_connector", "search_connector_tools",
                           "describe_connector_tool", "call_connector_read_tool", "call_connector_write_tool"})
    EXPECT_NE(std::find(listed.begin(), listed.end(), tool), listed.end()) << tool;
  const std::string list = call_text(on, 0, &err);
  EXPECT_FALSE(err) << list;
  EXPECT_NE(list.find("\"gmail\""), std::string::npos) << list;
  const std::string card = call_text(on, 1, &err);
  ASSERT_FALSE(err) << card;
  std::smatch m;
  // Captures all up to the closing quote. The match points into `card`, which has to stay alive
  // until the link is used.
  ASSERT_TRUE(std::regex_search(card, m, std::regex(R"re("connect_url": "([^"]+)")re"))) << card;
  EXPECT_NE(card.find(R"("session_id": "s1")"), std::string::npos) << card;
  // -L follows redirects and -f turns an HTTP error into a failing exit code, so 0 means the whole
  // road was walked. The single quotes keep characters such as & from the shell. This must come
  // before the next session, whose wait expects "s1" to be connected.
  const std::string follow = "curl -sfL -o /dev/null '" + m[1].str() + "'";
  ASSERT_EQ(std::system(follow.c_str()), 0);

  auto used = run_client(home, {{},
                                {{"wait_for_connector", R"({"session_id":"s1"})"},
                                 {"search_connector_tools", R"({"query":"mail","connector":"gmail"})"},
                                 {"describe_connector_tool", R"({"name":"gmail.send"})"},
                                 {"call_connector_read_tool", R"({"name":"gmail.read","arguments":{"q":1}})"},
                                 {"call_connector_write_tool", R"({"name":"gmail.send","arguments":{"to":"a"}})"},
                                 {"call_connector_read_tool", R"({"name":"gmail.send","arguments":{}})"},
                                 {"call_connector_read_tool", R"({"name":"gmail.nope"})"}}});
  ASSERT_FALSE(used.find("failure")) << used.find("failure")->as_string();
  std::vector<std::string> texts;
  std::vector<bool> errors;
  // Texts and flags are gathered first so that each check below can print the text belonging to
  // its flag.
  for (size_t i = 0; i < 7; ++i) {
    texts.push_back(call_text(used, i, &err));
    errors.push_back(err);
  }
  EXPECT_FALSE(errors[0]) << texts[0];
  EXPECT_NE(texts[0].find(R"("status": "connected")"), std::string::npos) << texts[0];
  EXPECT_FALSE(errors[1]) << texts[1];
  EXPECT_NE(texts[1].find("gmail.read"), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("gmail.send"), std::string::npos) << texts[1];
  EXPECT_FALSE(errors[2]) << texts[2];
  EXPECT_NE(texts[2].find("gmail.send"), std::string::npos) << texts[2];
  EXPECT_FALSE(errors[3]) << texts[3];
  EXPECT_FALSE(errors[4]) << texts[4];
  // Four calls were asked for, but only two reached the connector service. The two refused ones
  // were stopped on this side.
  const auto calls = svc.calls("tools.call");
  ASSERT_EQ(calls.size(), 2u);
  // The tool's `arguments` travel as "input", next to the user id "u1" from the saved settings.
  EXPECT_EQ(testing::json_at(calls[0], "body"), R"({"external_user_id":"u1","input":{"q":1}})");
  EXPECT_EQ(testing::json_at(calls[1], "body"), R"({"external_user_id":"u1","input":{"to":"a"}})");
  // A tool that makes changes is refused by the read tool, before any call.
  EXPECT_TRUE(errors[5]);
  EXPECT_EQ(texts[5],
            "gmail.send can make changes (read_only: false). Confirm the exact change with the user, then use "
            "call_connector_write_tool (or --write).");
  EXPECT_TRUE(errors[6]);
  // An unknown name gets its own message, although it too was given to the read tool; it is not
  // taken for a tool that makes changes.
  EXPECT_EQ(texts[6], "Unknown tool 'gmail.nope'. Use search_connector_tools to find tool names.");
}

}  // namespace
}  // namespace mirvane
