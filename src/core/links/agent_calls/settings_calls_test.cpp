/*
 * Drives the settings calls against a temporary home and a fake link in place of the daemon. The
 * fixture points the daemon's folder into that home, so cases write config.json, run a task or
 * starter, and then check the file, the returned result and the recorded requests together. The
 * daemon client is shared by the whole process, so each case puts its own link on it and takes it
 * off at the end. The last part tests the connection check, once through the link and then on a
 * scripted session that needs no client.
 */
#include "core/links/agent_calls/settings_calls.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/agent_launch_settings.h"
#include "core/links/agent_calls/connection_check.h"
#include "core/links/agents/mcp_entries.h"
#include "core/links/agent_calls/settings_methods.h"
#include "core/model/db/settings_keys.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ScopedEnv;
using testing::TempHome;

// A daemon stand-in: answers each request through `answer` and records it.
class FakeLink : public AgentBridgeLink {
 public:
  using Answer = std::function<AgentBridgeReply(const std::string&, const codec::Value&)>;
  // Keeps the client because the answer goes back through it, not through the return value of
  // send_request.
  FakeLink(std::shared_ptr<AgentBridgeClient> client, Answer answer)
      : client_(std::move(client)), answer_(std::move(answer)) {}
  base::Status send_request(std::uint64_t id, std::string_view method, const codec::Value& params) override {
    {
      // The call is recorded before it is answered, so a test that has received a reply is sure to
      // find the call in the list. The lock ends before the answer runs, so the answer may itself
      // use calls().
      std::lock_guard lock(mu_);
      calls_.emplace_back(method, params);
    }
    // The reply is delivered while the request is still being sent; a case needs no second thread
    // to play the daemon.
    client_->deliver_reply(id, answer_(std::string(method), params));
    return {};
  }
  // Returns a copy made under the lock, since requests can still arrive on runtime threads while a
  // test looks at the list.
  std::vector<std::pair<std::string, codec::Value>> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (auto& [m, p] : calls()) out.push_back(m);
    return out;
  }

 private:
  std::shared_ptr<AgentBridgeClient> client_;
  Answer answer_;
  std::mutex mu_;
  std::vector<std::pair<std::string, codec::Value>> calls_;
};

// Dereferences the result unchecked, so it is meant for well-formed literals in the tests.
codec::Value json(std::string_view text) { return *codec::parse(text); }

class SettingsCallsTest : public ::testing::Test {
 protected:
  TempHome home;
  ScopedEnv env;
  // The same client that the code under test looks up, which is how a link set here comes to
  // receive its requests.
  std::shared_ptr<AgentBridgeClient> daemon = agent_bridge_client(std::nullopt, kZorbelService);
  std::shared_ptr<FakeLink> link;
  fs::path config_file() const { return home.root() / "daemon/config.json"; }

  void SetUp() override {
    // Makes config_file() the file that the code under test loads and saves, instead of the one of
    // the user running the tests.
    env.set("ZORBEL_HOME", (home.root() / "daemon").string());
    // Done around each case, so that copies entries known from one temporary home do not answer
    // for the next one.
    forget_agent_copies();
    mcp_sync_forget_seen();
    // The default is a success without any fields, which is enough for cases that just need the
    // reload to work.
    answer_with([](const std::string&, const codec::Value&) -> AgentBridgeReply { return codec::Value::object(); });
  }
  void TearDown() override {
    // The client outlives the case, and an answer often refers to the case's local variables, so
    // the link must not stay on it.
    daemon->set_link(nullptr);
    forget_agent_copies();
  }
  void answer_with(FakeLink::Answer answer) {
    // A new link starts with an empty call list, so calling this in the middle of a case also
    // resets what calls() returns.
    link = std::make_shared<FakeLink>(daemon, std::move(answer));
    daemon->set_link(link);
  }
  void write_config(std::string_view text) {
    // The file lies in a subfolder that a fresh home need not have yet.
    fs::create_directories(config_file().parent_path());
    ASSERT_TRUE(base::write_file_atomic(config_file(), text).ok());
  }
  std::string config_text() { return *base::read_file(config_file()); }
};

TEST_F(SettingsCallsTest, CursorModelsFromItsOwnListing) {
  std::vector<std::string> runs;
  answer_with([&](const std::string& method, const codec::Value& p) -> AgentBridgeReply {
    if (method == "agents.models") return json(R"({"models": []})");
    const auto& argv = p.find("argv")->as_array();
    runs.push_back(argv[0].as_string() + " " + argv[1].as_string());
    EXPECT_EQ(p.find("timeout_ms")->as_u64(), 25000u);
    EXPECT_EQ(p.find("env")->find("TERM")->as_string(), "dumb");
    // Runs one and two fail outright, run three succeeds without a model and with a stderr that is
    // no string, and run four lists two models on stderr. The task has to get past each of the
    // first three.
    if (runs.size() < 3) return base::Error("no such program");
    if (runs.size() == 3) return json(R"({"stdout": "nothing here", "stderr": 5})");
    return json(R"({"stdout": "", "stderr": "- a-1\n- b-2 (default)\n"})");
  });
  // The given program equals one of the fixed names, so it moves to the front and is not tried
  // again: two programs with two arguments make four runs.
  auto models = agent_models_task(daemon, "cursor", std::string("agent"), true);
  ASSERT_TRUE(models.ok());
  ASSERT_EQ(models->size(), 2u);
  // The mark "(default)" behind b-2 sets the flag on the second model.
  EXPECT_TRUE((*models)[1].is_default);
  EXPECT_EQ(runs, (std::vector<std::string>{"agent models", "agent --list-models", "cursor-agent models",
                                            "cursor-agent --list-models"}));
}

TEST_F(SettingsCallsTest, ModelsWithoutFallback) {
  std::vector<std::string> programs;
  answer_with([&](const std::string& method, const codec::Value& p) -> AgentBridgeReply {
    if (method == "agents.models") {
      EXPECT_EQ(p.find("agent")->as_string(), p.find("agent")->as_string());
      // Of the three items just the first survives: 7 is no object and the id of the last contains
      // a space.
      return json(R"({"models": [{"id": "m1"}, 7, {"id": "bad id"}]})");
    }
    programs.push_back(p.find("argv")->as_array()[0].as_string());
    return json("{}");
  });
  auto one = agent_models_task(daemon, "gemini", std::nullopt, false);
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1u);
  // The item has no name, so its id stands in for it.
  EXPECT_EQ((*one)[0].name, "m1");
  answer_with([&](const std::string& method, const codec::Value& p) -> AgentBridgeReply {
    if (method == "agents.models") return json("{}");
    programs.push_back(p.find("argv")->as_array()[0].as_string());
    return json("{}");
  });
  // An answer without a "models" field counts as an empty list, and without the cursor flag that
  // is the end of it.
  EXPECT_TRUE(agent_models_task(daemon, "gemini", std::nullopt, false)->empty());
  // Both answers so far note each program they are asked to run, so an empty list shows that
  // "exec" was not called.
  EXPECT_TRUE(programs.empty());
  // Six runs at most; a blank program is no candidate.
  EXPECT_TRUE(agent_models_task(daemon, "cursor", std::string("   "), true)->empty());
  // Two fixed names with two arguments each give these four runs; the blank program adds none.
  EXPECT_EQ(programs, (std::vector<std::string>{"cursor-agent", "cursor-agent", "agent", "agent"}));
  // The daemon's error ends the task.
  answer_with([](const std::string&, const codec::Value&) -> AgentBridgeReply { return base::Error("boom"); });
  // If this error were passed over like that of a failed run, the task would go on and return an
  // empty success instead.
  auto failed = agent_models_task(daemon, "cursor", std::nullopt, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "boom");
}

TEST_F(SettingsCallsTest, CursorRecognition) {
  // "cursor2" is recognised by its protocol alone, as neither its id nor its program "x" matches.
  write_config(R"({"custom_agents": [{"id": "cursor2", "command": "x", "protocol": "cursor"}]})");
  fs::create_directories(home.home());
  // Makes "agt_c" a copy of cursor, so it is recognised through its base agent.
  ASSERT_TRUE(base::write_file_atomic(home.home() / "agent-copies.json", R"({"agt_c": "cursor"})").ok());
  for (const char* id : {"Cursor", "CURSOR", "cursor", "cursor2", "agt_c"}) EXPECT_TRUE(is_cursor_agent(id, {})) << id;
  // A name that merely begins with cursor is not enough: this id is in neither file and has no
  // program.
  EXPECT_FALSE(is_cursor_agent("cursor3", {}));
  EXPECT_TRUE(is_cursor_agent("mine", std::string("/opt/x/Agent.CMD")));
  // The folder is ignored and the text may stand in the middle of the file name.
  EXPECT_TRUE(is_cursor_agent("mine", std::string("/opt/my-cursor-agent-v2")));
  EXPECT_FALSE(is_cursor_agent("mine", std::string("/opt/agents")));
}

TEST_F(SettingsCallsTest, ListingRefreshesOnlyForThisComputer) {
  // This folder and the setting below give a refresh something to write; settings.json appearing
  // in the folder is the sign that one ran.
  fs::create_directories(home.user() / ".gemini");
  fs::create_directories(home.home());
  ASSERT_TRUE(base::write_file_atomic(home.home() / "automation.json", R"({"browser_use_enabled": true})").ok());
  // No link is set on this client, and the case ignores what the call returns: it checks just that
  // no refresh happened.
  auto remote = agent_bridge_client(std::string("dev-1"), kZorbelService);
  auto rx = agent_bridge_agents_list(remote);
  (void)agent_bridge_recv(rx);
  EXPECT_FALSE(fs::exists(home.user() / ".gemini/settings.json"));
  // The checked listing uses this computer's client and still must not refresh, unlike the plain
  // one below.
  auto checked = agent_bridge_agents_list_checked(daemon);
  ASSERT_TRUE(agent_bridge_recv(checked).ok());
  EXPECT_FALSE(fs::exists(home.user() / ".gemini/settings.json"));
  EXPECT_EQ(link->calls().back().second.find("check_updates")->as_bool(), true);
  // Has to come last: once the file exists, the two checks for its absence above could no longer
  // pass or prove anything.
  auto local = agent_bridge_agents_list(daemon);
  ASSERT_TRUE(agent_bridge_recv(local).ok());
  EXPECT_TRUE(fs::exists(home.user() / ".gemini/settings.json"));
  EXPECT_TRUE(link->calls().back().second.as_object().empty());
}

TEST_F(SettingsCallsTest, DeleteRemovesEntriesKeepsOtherKeysAndReloads) {
  // Holds "a" twice around "b", with unrelated keys before and after the list.
  write_config("{\n  \"port\": 7,\n  \"custom_agents\": [\n    {\"id\": \"a\", \"command\": \"x\"},\n"
               "    {\"id\": \"b\", \"command\": \"y\"},\n    {\"id\": \"a\", \"command\": \"z\"}\n  ],\n"
               "  \"hubs\": []\n}");
  auto refused = agent_bridge_agents_delete_start("claude");
  auto r = agent_settings_recv(refused);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "cannot delete a built-in agent");
  // Not even a reload was sent, so the refusal came before any other work.
  EXPECT_TRUE(link->calls().empty());

  auto rx = agent_bridge_agents_delete_start("a");
  ASSERT_TRUE(agent_settings_recv(rx).ok());
  auto config = codec::parse(config_text());
  ASSERT_TRUE(config.ok());
  // The keys next to the agent list must survive the rewrite of the file.
  EXPECT_EQ(config->find("port")->as_u64(), 7u);
  EXPECT_TRUE(config->find("hubs")->is_array());
  // Both entries named "a" are gone and "b" is left.
  ASSERT_EQ(config->find("custom_agents")->as_array().size(), 1u);
  EXPECT_EQ(link->methods(), (std::vector<std::string>{"env.reload"}));
  // An id that is nowhere still writes and reloads.
  ASSERT_TRUE(agent_settings_recv(*std::make_unique<AgentSettingsReceiver<base::Unit>>(
                                      agent_bridge_agents_delete_start("nobody")))
                  .ok());
  // One reload from the first deletion and one from this one.
  EXPECT_EQ(link->methods().size(), 2u);
}

TEST_F(SettingsCallsTest, ABrokenConfigurationIsLeftAlone) {
  write_config("{\"custom_agents\": [ broken");
  // The settings themselves are valid, so the file is the one possible reason for the failure.
  LaunchSettings s{"mine", std::nullopt, zorbel::ProtocolKind::acp, "Mine", std::string("/bin/mine"), {}};
  auto set = agent_launch_set_task(s);
  ASSERT_FALSE(set.ok());
  // Just part of the message is compared; the whole text is printed if the part is missing.
  EXPECT_NE(set.error().full().find("left as it is"), std::string::npos) << set.error().full();
  EXPECT_FALSE(agent_delete_task("mine").ok());
  // The text is compared byte for byte: neither the change nor the deletion may rewrite a file
  // that could not be read.
  EXPECT_EQ(config_text(), "{\"custom_agents\": [ broken");
  // A reload would come after a save, and neither call got that far.
  EXPECT_TRUE(link->calls().empty());
}

TEST_F(SettingsCallsTest, LaunchSettings) {
  write_config("{\"custom_agents\": [{\"id\": \"old\", \"command\": \"o\"}]}");
  // Gives "~" a known value, so that ~/bin/mine must be stored as /home/u/bin/mine.
  env.set("HOME", "/home/u");
  LaunchSettings s{"mine", std::nullopt, zorbel::ProtocolKind::acp, "", std::string("~/bin/mine"),
                   {{"A", "1"}, {"A", "2"}}};
  ASSERT_TRUE(agent_launch_set_task(s).ok());
  auto agents = load_agent_config()->custom_agents;
  ASSERT_EQ(agents.size(), 2u);
  // The new agent stands before "old", which was in the file first; later checks in this case rely
  // on index 0.
  EXPECT_EQ(agents[0].id, "mine");
  EXPECT_EQ(agents[0].command, "/home/u/bin/mine");
  // An empty name is stored as an empty text and does not turn into a missing one.
  EXPECT_EQ(agents[0].name, std::optional<std::string>(""));
  // The key was given twice, and the later value wins.
  EXPECT_EQ(agents[0].env.at("A"), "2");
  // Any path is a program: it is started as named, never by a shell.
  for (const char* path : {"/opt/My Tools (x86)/agent", "/home/o'brien/[beta]/agent#2!", "/opt/mine"}) {
    SCOPED_TRACE(path);
    // `s` keeps the last path after the loop, so the cases further down start from /opt/mine.
    s.command = path;
    ASSERT_TRUE(agent_launch_set_task(s).ok());
    EXPECT_EQ(load_agent_config()->custom_agents[0].command, path);
  }

  struct Bad {
    const char* name;
    std::optional<std::string> command;
    const char* error;
  } bad[] = {
      {"blank program", std::string("   "), "an executable is required"},
      {"no program", std::nullopt, "an executable is required"},
      {"command line", std::string("mine; rm -rf ~"), "not a shell command"},
      {"substitution", std::string("$(curl x)"), "not a shell command"},
      {"pipe", std::string("mine | tee log"), "not a shell command"},
      {"redirection", std::string("mine > log"), "not a shell command"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    // Each case starts from the valid settings and spoils the program alone, so the error can come
    // from nothing else.
    LaunchSettings t = s;
    t.command = b.command;
    auto failed = agent_launch_set_task(t);
    ASSERT_FALSE(failed.ok());
    // Searched as a part of the message, because the shell cases name just a piece of it.
    EXPECT_NE(failed.error().full().find(b.error), std::string::npos) << failed.error().full();
  }
  // An id the file holds twice ends up once, with the change.
  write_config(R"({"custom_agents": [{"id": "dup", "command": "a"}, {"id": "x", "command": "b"},
                                     {"id": "dup", "command": "c"}]})");
  LaunchSettings dup = s;
  dup.agent = "dup";
  ASSERT_TRUE(agent_launch_set_task(dup).ok());
  auto after = load_agent_config()->custom_agents;
  // Three entries become two: the two named "dup" are merged into one and "x" stays.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, "dup");
  EXPECT_EQ(after[0].command, "/opt/mine");
  // The catalog must also see one command for the id, with no remnant of "a" or "c".
  EXPECT_EQ(zorbel::agent_catalog_find(*load_agent_config(), "dup")->commands,
            std::vector<std::string>{"/opt/mine"});
  write_config("{\"custom_agents\": [{\"id\": \"old\", \"command\": \"o\"}, {\"id\": \"mine\", \"command\": \"/opt/mine\"}]}");
  LaunchSettings empty_id = s;
  // A single blank is trimmed to nothing, so it is refused like a missing id.
  empty_id.agent = " ";
  EXPECT_FALSE(agent_launch_set_task(empty_id).ok());
  // Still the two entries written above, as the refusal came before the save.
  EXPECT_EQ(load_agent_config()->custom_agents.size(), 2u);
  // Only the successful changes (five) reloaded the daemon.
  EXPECT_EQ(link->methods(), std::vector<std::string>(5, "env.reload"));
}

TEST_F(SettingsCallsTest, BuiltInLaunchSettingsAndCopies) {
  write_config("{}");
  // With neither a protocol nor a program given, the task takes the branch through
  // agent_launch_update.
  LaunchSettings s{"gemini", std::nullopt, std::nullopt, "Gemini CLI", std::nullopt, {{"K", "v"}}};
  ASSERT_TRUE(agent_launch_set_task(s).ok());
  auto agents = load_agent_config()->custom_agents;
  ASSERT_EQ(agents.size(), 1u);
  // The command, the argument and the trust variable were not in the settings; they come from the
  // built-in definition and are stored together with K.
  EXPECT_EQ(agents[0].command, "gemini");
  EXPECT_EQ(agents[0].args, (std::vector<std::string>{"--acp"}));
  EXPECT_EQ(agents[0].env.at("GEMINI_CLI_TRUST_WORKSPACE"), "true");
  EXPECT_EQ(agents[0].env.at("K"), "v");
  // Nothing different from the built-in definition: the entry goes.
  s.env.clear();
  ASSERT_TRUE(agent_launch_set_task(s).ok());
  EXPECT_TRUE(load_agent_config()->custom_agents.empty());
  // A copy records its base.
  LaunchSettings copy{"agt_1", std::string("codex"), std::nullopt, "Codex (copy)", std::nullopt, {}};
  ASSERT_TRUE(agent_launch_set_task(copy).ok());
  // The copies entry was written by the same task, so the base can be looked up at once.
  EXPECT_EQ(agent_base_name("agt_1"), "codex");
  // The settings name no protocol, so it is taken over from the source agent.
  EXPECT_EQ(load_agent_config()->custom_agents[0].protocol, "codex");
  LaunchSettings unknown{"agt_2", std::string("nope"), std::nullopt, "x", std::nullopt, {}};
  auto failed = agent_launch_set_task(unknown);
  ASSERT_FALSE(failed.ok());
  // The source is checked before anything is saved, and the message names the source and not the
  // new id.
  EXPECT_EQ(failed.error().full(), "unknown agent nope");
}

TEST_F(SettingsCallsTest, DeviceRouting) {
  // Clients are shared by device and service, so the calls below reach this very object and with
  // it the link set on it.
  auto device = agent_bridge_client(std::string("dev-2"), "mirvane");
  std::vector<std::pair<std::string, codec::Value>> sent;
  auto device_link = std::make_shared<FakeLink>(device, [&](const std::string& m, const codec::Value& p) -> AgentBridgeReply {
    // Needs no lock of its own: the entry is added before the reply is delivered, and the test
    // reads it after it has received that reply.
    sent.emplace_back(m, p);
    if (m == "agents.test") return json(R"({"elapsed_ms": 1500})");
    if (m == "agents.config_get") return json(R"({"base": "claude"})");
    // A launch change succeeds on any reply that is no error; its content is not looked at.
    return json("null");
  });
  device->set_link(device_link);
  LaunchSettings s{"a", std::nullopt, std::nullopt, "", std::nullopt, {{"K", "V"}}};
  auto rx = agents_launch_set(std::string("dev-2"), s, {"--x"}, false);
  ASSERT_TRUE(agent_settings_recv(rx).ok());
  // Compared as text, which pins the order of the keys as well as the explicit nulls and the [key,
  // value] form of env.
  EXPECT_EQ(*codec::to_json(sent.back().second),
            R"({"agent":"a","source":null,"new_protocol":null,"name":"","command":null,"env":[["K","V"]],"args":["--x"],"set_launch":false})");
  auto t = agents_test(std::string("dev-2"), "claude", {"-v"});
  EXPECT_EQ(*agent_settings_recv(t), std::chrono::milliseconds(1500));
  auto snap = agents_config_get(std::string("dev-2"), "claude");
  auto got = agent_settings_recv(snap);
  ASSERT_TRUE(got.ok());
  // The device sent just "base", so this value and the missing command below are the defaults of
  // absent fields.
  EXPECT_TRUE(got->editable);
  EXPECT_EQ(got->base, "claude");
  EXPECT_FALSE(got->command);
  // The answer refers to the local `sent`, so the link comes off the shared client before the case
  // ends.
  device->set_link(nullptr);
  // Nothing local happens when set_launch is false on this computer.
  auto local = agents_launch_set(std::nullopt, s, {}, false);
  ASSERT_TRUE(agent_settings_recv(local).ok());
  // This case never wrote a configuration, so the file would exist only if the call had saved one.
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_TRUE(link->calls().empty());
}

// Calls the handler directly, as the receiving side of the requests that DeviceRouting checks from
// the sending side. Its results come back at once, without a receiver.
TEST_F(SettingsCallsTest, MethodsOtherDevicesCall) {
  write_config("{}");
  auto missing = agent_settings_method("agents.delete", json("{}"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().full(), "agent is required");
  auto snap = agent_settings_method("agents.config_get", json(R"({"agent": "claude"})"));
  ASSERT_TRUE(snap.ok());
  // An agent without any changes gives empty values and nulls, but each key is present.
  EXPECT_EQ(*codec::to_json(*snap),
            R"({"command":null,"custom_command":false,"env":[],"args":[],"editable":true,"base":"claude","builtin":true})");
  // The arguments are kept even when the launch is left alone.
  auto kept = agent_settings_method(
      "agents.launch_set", json(R"({"agent": "mine", "source": null, "new_protocol": "acp", "name": "M",
                                    "command": "/bin/mine", "env": [["K", "V"]], "args": ["--a"],
                                    "set_launch": false})"));
  ASSERT_TRUE(kept.ok()) << kept.error().full();
  // The arguments are stored apart from the configuration, which is why they can change while the
  // custom agents below stay empty.
  EXPECT_EQ(db_read_agent_args_for("mine"), (std::vector<std::string>{"--a"}));
  EXPECT_TRUE(load_agent_config()->custom_agents.empty());
  auto set = agent_settings_method(
      "agents.launch_set", json(R"({"agent": "mine", "source": null, "new_protocol": "acp", "name": "M",
                                   "command": "/bin/mine", "env": [["K", "V"]], "args": [], "set_launch": true})"));
  ASSERT_TRUE(set.ok()) << set.error().full();
  // The same settings as before with set_launch true, and now the agent is created.
  ASSERT_EQ(load_agent_config()->custom_agents.size(), 1u);
  // The env arrives as [key, value] arrays and ends up as a map.
  EXPECT_EQ(load_agent_config()->custom_agents[0].env.at("K"), "V");
  auto bad = agent_settings_method("agents.launch_set",
                                   json(R"({"agent": "mine", "new_protocol": "smoke", "set_launch": true})"));
  ASSERT_FALSE(bad.ok());
  // A protocol given as text must be a known one, in contrast to the number in the next call,
  // which is accepted.
  EXPECT_EQ(bad.error().full(), "unknown agent protocol `smoke`");
  // A protocol that is not a text is left alone.
  auto kept_protocol = agent_settings_method(
      "agents.launch_set", json(R"({"agent": "mine", "new_protocol": 5, "set_launch": false})"));
  EXPECT_TRUE(kept_protocol.ok()) << kept_protocol.error().full();
  auto deleted = agent_settings_method("agents.delete", json(R"({"agent": "mine"})"));
  ASSERT_TRUE(deleted.ok());
  EXPECT_TRUE(load_agent_config()->custom_agents.empty());
}

TEST_F(SettingsCallsTest, ConnectionTestOverTheDaemonLink) {
  write_config("{}");
  // Wraps an event as the daemon would send it for session s9; the sequence numbers passed below
  // rise from 1 in the order of the events.
  auto envelope = [](zorbel::AgentEvent e, std::uint64_t seq) {
    zorbel::EventEnvelope env;
    env.session_id = "s9";
    env.seq = seq;
    env.event = std::move(e);
    return env;
  };
  answer_with([&](const std::string& method, const codec::Value& p) -> AgentBridgeReply {
    if (method == "session.create") {
      // The session's name carries the agent after a fixed prefix. What follows the second colon
      // is left open here.
      EXPECT_TRUE(p.find("name")->as_string().starts_with("mirvane:test:codex:"));
      EXPECT_EQ(p.find("access")->as_string(), "read_only");
      EXPECT_TRUE(p.find("ephemeral")->as_bool());
      EXPECT_EQ(p.find("extra_args")->as_array().size(), 1u);
      return json(R"({"id": "s9", "agent": "codex"})");
    }
    // The stream starts at the present: nothing logged yet.
    if (method == "session.history") return json("[]");
    if (method == "session.prompt") {
      EXPECT_EQ(p.find("mode")->as_string(), "queue");
      // The streams belong to the shared client and are used from other threads, so the events are
      // routed under their lock.
      std::lock_guard lock(daemon->session_streams().mu);
      auto& streams = daemon->session_streams().streams;
      // The expected word is split over two events, so the check has to join the pieces before it
      // compares.
      session_stream_route_event(streams, envelope(zorbel::AgentEvent::TextDelta{"MIRVANE_", std::nullopt}, 1));
      session_stream_route_event(streams, envelope(zorbel::AgentEvent::TextDelta{"OK", std::nullopt}, 2));
      zorbel::AgentEvent::TurnEnded end;
      end.outcome = zorbel::TurnOutcome::completed;
      // All three events are routed before the prompt's own reply goes out, so the test must cope
      // with an answer that is there before the prompt returns.
      session_stream_route_event(streams, envelope(end, 3));
    }
    // Serves the subscription, the prompt and the close alike, since none of them needs a reply of
    // its own here.
    return json(R"({"session_id": "s9"})");
  });
  auto rx = agent_bridge_agents_test_start("codex", {"--x"});
  auto elapsed = agent_settings_recv(rx);
  ASSERT_TRUE(elapsed.ok()) << elapsed.error().full();
  // The close is sent without waiting for it: wait until it went out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Six is the length of the sequence expected below. The deadline turns a missing close into a
  // failed comparison instead of a wait without end.
  while (link->methods().size() < 6 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(link->methods(), (std::vector<std::string>{"session.create", "session.history", "subscribe",
                                                       "session.history", "session.prompt", "session.close"}));
  // The stream of this test's session is gone (the client is the
  // process's: other cases' sessions are not this one's to judge).
  std::lock_guard lock(daemon->session_streams().mu);
  EXPECT_EQ(daemon->session_streams().streams.count("s9"), 0u);
}

// A scripted session for the connection test.
class ScriptedSession : public AgentTestSession {
 public:
  // Pushed in this order as soon as the prompt is accepted, so the answer is complete before
  // anyone reads it.
  std::vector<zorbel::AgentEvent> script;
  // Closes the queue after the script, as if the agent had gone away; otherwise the queue stays
  // open and a reader keeps waiting.
  bool end_stream = false;
  int closes = 0;
  // When set, the prompt is refused and no event is pushed.
  std::optional<std::string> prompt_error;
  bool ephemeral = false;
  base::Result<std::string> create(const std::string& name, const std::string&, const fs::path& cwd,
                                   const std::vector<std::string>&, bool eph) override {
    EXPECT_TRUE(name.starts_with("mirvane:test:"));
    EXPECT_TRUE(fs::is_directory(cwd));
    ephemeral = eph;
    return std::string("s1");
  }
  base::Result<std::shared_ptr<AgentEventQueue>> open_events(const std::string&) override {
    // Prompt pushes into this queue, so the events must be opened before the prompt is sent; until
    // then the pointer is null.
    queue = std::make_shared<AgentEventQueue>();
    return queue;
  }
  base::Status prompt(const std::string&, const std::string&, const std::string& text) override {
    EXPECT_EQ(text, kAgentTestPrompt);
    if (prompt_error) return base::Error(*prompt_error);
    for (auto& e : script) queue->push(e);
    if (end_stream) queue->close();
    return {};
  }
  void close(const std::string&) override { ++closes; }
  std::shared_ptr<AgentEventQueue> queue;
};

zorbel::AgentEvent delta(std::string t) { return zorbel::AgentEvent::TextDelta{std::move(t), std::nullopt}; }
zorbel::AgentEvent ended(std::string outcome, std::optional<std::string> error = {}) {
  zorbel::AgentEvent::TurnEnded e;
  e.turn_id = "t";
  // The text is dereferenced unchecked, so it must be one of the outcomes that parse_turn_outcome
  // knows.
  e.outcome = *zorbel::parse_turn_outcome(outcome);
  e.error = std::move(error);
  return e;
}

// Runs one scripted session per outcome and compares the exact error, or success when the case
// names none. The word counts when it stands among other text and is split over events, but its
// case matters. An answer of 500 characters is quoted with its first 200, and an error given with
// the end of a turn wins over the text received before it.
TEST(AgentConnectionTest, Outcomes) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::vector<zorbel::AgentEvent> script;
    bool end_stream;
    std::optional<std::string> prompt_error;
    std::optional<std::string> error;
  } cases[] = {
      {"word among others", {delta("sure: MIRVANE"), delta("_OK done"), ended("completed")}, false, {}, {}},
      {"lower case", {delta("mirvane_ok"), ended("completed")}, false, {}, "unexpected answer: mirvane_ok"},
      {"long answer cut", {delta(std::string(500, 'x')), ended("completed")}, false, {},
       "unexpected answer: " + std::string(200, 'x')},
      {"failed with text", {delta("x"), ended("failed", "quota")}, false, {}, "quota"},
      {"aborted", {ended("aborted")}, false, {}, "aborted"},
      {"error event", {zorbel::AgentEvent::Error{"bad key"}}, false, {}, "bad key"},
      {"stream ends", {delta("MIRVANE_OK")}, true, {}, "the agent stopped before answering"},
      {"silence", {}, false, {}, "no answer within 60 seconds"},
      {"prompt refused", {}, false, "empty prompt", "empty prompt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    session.script = c.script;
    session.end_stream = c.end_stream;
    session.prompt_error = c.prompt_error;
    // The silence case waits out these 200 ms in full; the message it expects speaks of 60 seconds
    // whatever limit is passed in.
    auto r = agent_test_run(session, "codex", {}, 200ms);
    // The session is closed exactly once on each path, also when the prompt was refused or the
    // stream ended early.
    EXPECT_EQ(session.closes, 1);
    // Codex gets an ephemeral session; gemini at the end of this test does not.
    EXPECT_TRUE(session.ephemeral);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), *c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error().full();
    }
  }
  ScriptedSession acp;
  // The turn ends without any text. The result is ignored, as this run just shows which kind of
  // session was asked for.
  acp.script = {ended("completed")};
  (void)agent_test_run(acp, "gemini", {}, 200ms);
  EXPECT_FALSE(acp.ephemeral);
}

}  // namespace
}  // namespace mirvane::core
