// The arms against a recording service: which request each call makes, and
// the errors that end a call before anything is sent.
#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "control_stub.h"
#include "eventually.h"
#include "mcp/dispatcher.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace mirvane::mcp {
namespace {

namespace codec = base::codec;

struct Sent {
  std::string device;  // "-" for this machine
  std::string method;
  std::string params;  // compact JSON
};

std::string compact(const codec::Value& v) {
  codec::TextWriter w;
  w.value(v);
  return w.take();
}

// A call through the real control client to a stand-in service in a fresh
// home.
struct Stubbed {
  testing::TempHome home;
  testing::ControlStub stub;
  CancelToken cancel;

  base::Result<ToolOutput> call(std::string_view name, std::string_view args,
                                const CallContext& c = {}) {
    auto a = codec::parse_value(args);
    EXPECT_TRUE(a.ok()) << args;
    Services s = control_services(c.thread);
    s.connectors_enabled = [] { return true; };
    return call_tool(name, a.ok() ? a.value() : codec::Value(), c, s, cancel);
  }
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& r : stub.requests())
      out.push_back({r.device ? *r.device : "-", r.method, compact(r.params)});
    return out;
  }
};

TEST(Arms, RequestsSent) {
  CallContext bound;
  bound.thread = 7;
  struct Case {
    const char* tool;
    const char* args;
    CallContext c;
    Sent sent;
  };
  const Case cases[] = {
      {"stop_thread", R"({"thread_id":3,"device":"laptop"})", {}, {"laptop", "threads.stop", R"({"id":3})"}},
      // A thread number sent as text is the same thread.
      {"stop_thread", R"({"thread_id":" 03 "})", {}, {"-", "threads.stop", R"({"id":3})"}},
      {"list_workspaces", R"({"device":""})", {}, {"-", "workspaces.list", "{}"}},
      {"list_workspaces", R"({"device":5})", {}, {"-", "workspaces.list", "{}"}},
      {"list_workspaces", R"({"device":" pc"})", {}, {" pc", "workspaces.list", "{}"}},
      {"list_scheduled_tasks", R"({"all":"true"})", bound, {"-", "tasks.list", R"({"all":false,"thread":7})"}},
      {"create_scheduled_task", R"({"title":"t","prompt":"p","device":"pc","schedule_kind":"every"})", bound,
       {"pc", "tasks.create", R"({"title":"t","prompt":"p","schedule_kind":"every","thread":7})"}},
      {"create_scheduled_task", R"({"title":"t","thread":12})", bound,
       {"-", "tasks.create", R"({"title":"t","thread":12})"}},
      {"update_scheduled_task", R"([1])", bound, {"-", "tasks.update", R"({"thread":7})"}},
      {"delete_scheduled_task", R"({"id":"  t1 "})", {}, {"-", "tasks.delete", R"({"id":"t1"})"}},
      {"run_scheduled_task", R"({"id":"t1"})", bound, {"-", "tasks.run", R"({"id":"t1","thread":7})"}},
      {"search_connector_tools", R"({"limit":5,"offset":-1,"query":""})", {},
       {"-", "connectors.search_tools", R"({"limit":5})"}},
      {"wait_for_connector", R"({"session_id":" s ","connector":"notion","timeout_secs":3})", {},
       {"-", "connectors.wait", R"({"session_id":"s","connector":"notion"})"}},
      {"call_connector_read_tool", R"({"name":"n.t"})", {},
       {"-", "connectors.call_read", R"({"name":"n.t","arguments":{}})"}},
      {"call_connector_write_tool", R"({"name":"n.t","arguments":null,"connection_id":"c"})", {},
       {"-", "connectors.call_write", R"({"name":"n.t","arguments":null,"connection_id":"c"})"}},
      {"mirvane_fs", R"({"action":" list ","path":"~/x","device":"pc","extra":1})", {},
       {"pc", "fs.ls", R"({"path":"~/x","extra":1})"}},
      {"mirvane_fs", R"({"action":"grep","pattern":"a","path":"/s"})", bound, {"-", "fs.search", R"({"pattern":"a","path":"/s"})"}},
      {"mirvane_fs", R"({"action":"remove","path":"/p"})", {}, {"-", "fs.rm", R"({"path":"/p"})"}},
      {"mirvane_fs", R"({"action":"stat","path":"~/p"})", {}, {"-", "fs.stat", R"({"path":"~/p"})"}},
      {"mirvane_fs", R"({"action":"stat","path":"rel","device":"pc"})", {}, {"pc", "fs.stat", R"({"path":"rel"})"}},
      {"mirvane_agents", R"({"action":"usage","force":"true"})", {},
       // Nothing stored in this home: the default enabled agents.
       {"-", "usage.snapshot", R"({"enabled_agents":["codex","claude"],"force":false,"fold":true})"}},
      {"mirvane_agents", R"({"action":"models","agent":" codex","device":"pc"})", {},
       {"pc", "agents.models", R"({"agent":"codex"})"}},
      {"mirvane_browser", R"({"action":" tabs ","mode":5,"session":"  ","device":"pc","url":"u"})", bound,
       {"pc", "browser.call",
        R"({"action":"tabs","args":{"url":"u"},"mode":"auto","session":"thread:7","include_images":true})"}},
      {"mirvane_browser", R"({"action":"stop"})", {}, {"-", "browser.stop", R"({"session":"mcp"})"}},
      {"mirvane_browser", R"({"action":"status","session":"s"})", {}, {"-", "browser.status", "{}"}},
      {"mirvane_browser", R"({"action":"allow_site","url":" https://a.b "})", {},
       {"-", "automation.config", R"({"allow_site":"https://a.b"})"}},
      {"mirvane_browser", R"({"action":"install_host","extension_ids":["a",3,"b"]})", {},
       {"-", "browser.install_host", R"({"extension_ids":["a","b"]})"}},
      {"mirvane_browser", R"({"action":"install_host","extension_ids":"a"})", {},
       {"-", "browser.install_host", R"({"extension_ids":[]})"}},
      {"mirvane_computer", R"({"action":"ax_action","ax_action":"AXPress","element":4,"session":" s "})", {},
       {"-", "computer.call", R"({"action":"action","args":{"element":4,"action":"AXPress"},"session":"s","include_images":true})"}},
      {"mirvane_computer", R"({"action":"permissions","request":"true"})", {},
       {"-", "computer.permissions", R"({"request":false})"}},
      {"mirvane_computer", R"({"action":"enable","app":"x"})", {},
       {"-", "automation.config", R"({"computer_use_enabled":true})"}},
      {"mirvane_thread_admin", R"({"action":"approve","thread_id":4,"request_id":"r","decision":" deny "})", {},
       {"-", "threads.answer", R"({"id":4,"request_id":"r","decision":"deny"})"}},
      {"mirvane_thread_admin", R"({"action":"configure","thread_id":4,"model":"","title":""})", {},
       {"-", "threads.patch", R"({"id":4,"model":null,"title":""})"}},
      {"mirvane_device_admin", R"({"action":"invite","x":1})", {}, {"-", "devices.invite", "{}"}},
      {"mirvane_device_admin", R"({"action":"rename","id":"d","name":"n","device":"pc"})", {},
       {"-", "devices.rename", R"({"id":"d","name":"n","device":"pc"})"}},
      {"mirvane_ssh", R"({"action":"test","host":" h ","port":"22","password":""})", {},
       {"-", "devices.ssh_test", R"({"id":"","name":"h","host":"h","auth":"password","password":""})"}},
      {"mirvane_ssh", R"({"action":"share","id":" s1 ","device":"pc"})", {}, {"-", "devices.ssh_share", R"({"id":"s1"})"}},
      {"mirvane_workspace", R"({"action":"add_project","path":"/p","workspace":""})", {},
       {"-", "workspaces.add_project", R"({"path":"/p"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    Stubbed s;
    s.stub.reply(c.sent.method, R"({"ok":true})");
    auto out = s.call(c.tool, c.args, c.c);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().full());
    auto sent = s.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].device, c.sent.device);
    EXPECT_EQ(sent[0].method, c.sent.method);
    EXPECT_EQ(sent[0].params, c.sent.params);
  }
}

// A deletion is sent only for a thread the device lists.
TEST(Arms, DeleteAsksForTheThreadFirst) {
  Stubbed s;
  s.stub.reply("threads.delete", R"({"ok":true})");
  s.stub.reply("threads.fetch", "null");
  auto refused = s.call("mirvane_thread_admin", R"({"action":"delete","thread_id":4})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().full(), "no thread 4 there");
  s.stub.reply("threads.fetch", R"({"id":4})");
  auto out = s.call("mirvane_thread_admin", R"({"action":"delete","thread_id":4})");
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().full());
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "threads.fetch");
  EXPECT_EQ(sent[1].method, "threads.fetch");
  EXPECT_EQ(sent[2].method, "threads.delete");
  EXPECT_EQ(sent[2].params, R"({"id":4})");
}

TEST(Arms, ErrorsBeforeAnythingIsSent) {
  CallContext peers_only;
  peers_only.domains = std::vector<std::string>{"peers"};
  CallContext tasks_only;
  tasks_only.tasks_only = true;
  struct Case {
    const char* tool;
    const char* args;
    CallContext c;
    const char* error;
  };
  const Case cases[] = {
      {"get_thread", R"({"thread_id":7})", peers_only, "unknown tool get_thread"},
      {"run_scheduled_task", R"({"id":"x"})", tasks_only, "unknown tool run_scheduled_task"},
      {"list_threads", "{}", tasks_only, "unknown tool list_threads"},
      {"Stop_thread", "{}", {}, "unknown tool Stop_thread"},
      // Text is taken when it is a thread number; anything else says why not.
      {"stop_thread", R"({"thread_id":"seven"})", {}, R"(thread_id must be a thread number (as in `mirvane threads`), not string "seven")"},
      {"stop_thread", R"({"thread_id":"-7"})", {}, R"(thread_id must be a thread number (as in `mirvane threads`), not string "-7")"},
      {"stop_thread", R"({"thread_id":-1})", {}, "thread_id must be a thread number (as in `mirvane threads`), not integer `-1`"},
      {"stop_thread", R"({"thread_id":7.5})", {}, "thread_id must be a thread number (as in `mirvane threads`), not floating point `7.5`"},
      {"stop_thread", R"({"thread_id":null})", {}, "thread_id is required"},
      {"stop_thread", "{}", {}, "thread_id is required"},
      {"start_thread", R"({"prompt":" \n "})", {}, "prompt is required"},
      {"start_thread", R"({"prompt":"p","access":"Full"})", {}, "unknown access level Full"},
      {"send_message", R"({"thread_id":4,"message":7})", {}, "message is required"},
      {"wait_for_turn", R"({"thread_id":4,"turn_id":5})", {}, "turn_id is required"},
      {"get_thread", R"({"thread_id":true})", {}, "thread_id must be a thread number (as in `mirvane threads`), not boolean `true`"},
      {"send_message", R"({"thread_id":["4"],"message":"m"})", {}, "thread_id must be a thread number (as in `mirvane threads`), not sequence"},
      {"mirvane_thread_admin", R"({"action":"nope"})", {}, "thread_id is required"},
      {"mirvane_thread_admin", R"({"action":"nope","thread_id":1})", {}, "unknown thread admin action `nope`"},
      {"mirvane_thread_admin", R"({"action":"approve","thread_id":1,"request_id":"r","decision":"DENY"})", {},
       "decision must be allow, allow_session, or deny"},
      {"mirvane_thread_admin", R"({"action":"configure","thread_id":1,"access":""})", {}, "unknown access level "},
      {"mirvane_fs", R"({"action":"LS"})", {}, "unknown fs operation `LS`"},
      {"mirvane_fs", R"({"action":"  "})", {}, "action is required"},
      {"mirvane_agents", R"({"action":" List "})", {}, "unknown agents action `List`"},
      {"mirvane_agents", R"({"action":"test"})", {}, "agent is required"},
      {"mirvane_browser", R"({"action":"allow_site","url":"  "})", {}, "url is required"},
      {"mirvane_computer", R"({"action":"allow_app","app":" "})", {}, "app is required"},
      {"delete_scheduled_task", R"({"id":5})", {}, "id is required"},
      {"describe_connector_tool", R"({"name":"  "})", {}, "name is required"},
      {"mirvane_device_admin", R"({"action":"State"})", {}, "unknown device admin action `State`"},
      {"mirvane_ssh", R"({"action":"add"})", {}, "host is required"},
      {"mirvane_ssh", R"({"action":"zap","host":"h"})", {}, "unknown ssh action `zap`"},
      {"mirvane_workspace", R"({"action":"List"})", {}, "unknown workspace action `List`"},
      {"mirvane_workspace", R"({"action":"rename","title":"t"})", {}, "id is required"},
      {"mirvane_term", R"({"action":"read"})", {}, "pane is required"},
      {"mirvane_term", R"({"action":"send","id":"t1"})", {}, "text is required"},
      {"mirvane_term", R"({"action":"List"})", {}, "unknown term action `List`"},
      {"mirvane_skills", R"({"action":"show","topic":"skill"})", {},
       "unknown topic (available: devices-ssh, threads-projects, bots-groups, tasks-connectors, "
       "terminal-fs, browser-computer)"},
      {"mirvane_skills", R"({"action":"List"})", {}, "unknown skills action `List`"},
      {"mirvane_skills", R"({"action":"list"})", tasks_only, "unknown tool mirvane_skills"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    Stubbed s;
    auto out = s.call(c.tool, c.args, c.c);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().full(), c.error);
    EXPECT_TRUE(s.sent().empty());
  }
}

// The three turn texts and a prompt that failed before it was sent, for a
// service whose feed shows the turn `send_message` just queued.
TEST(Arms, TurnOutcomeTexts) {
  struct Case {
    const char* live;  // TURN stands for the turn id sent
    const char* items;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {R"({"ended":[{"turn_id":"other"},{"turn_id":"TURN","items_end":2}]})",
       R"([{"User":{"text":"m"}},{"Assistant":"one"},{"Assistant":"later"}])", true, "Thread 4 replied:\n\none"},
      {R"({"ended":[{"turn_id":"TURN","error":"boom"}]})",
       R"([{"Assistant":"old"},{"User":{"text":"m"}},{"Assistant":"part"},{"Error":"boom"}])", true,
       "Thread 4 ended with an error: boom\n\npart\n\nerror: boom"},
      {R"({"pending":[{"turn_id":"TURN","message":{"text":"m"},"state":"waiting","error":"no agent"}]})", "[]",
       false, "the message was not sent: no agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.live);
    Stubbed s;
    s.stub.reply("threads.prompt", "null");
    s.stub.on("threads.fetch", [&](const testing::ControlStub::Request&) {
      auto sent = codec::parse_value(s.stub.params_of("threads.prompt").at(0));
      std::string live = c.live;
      live.replace(live.find("TURN"), 4, sent->find("turn_id")->as_string());
      return testing::ControlStub::Reply{true, std::string(R"({"id":4,"items":)") + c.items +
                                                   R"(,"live":)" + live + "}"};
    });
    auto out = s.call("send_message", R"({"thread_id":4,"message":"m"})");
    ASSERT_EQ(out.ok(), c.ok) << (out.ok() ? out.value().text : out.error().full());
    EXPECT_EQ(out.ok() ? out.value().text : out.error().full(), c.text);
  }
}

// A reply that carries a choice card reaches the agent as plain text, in the
// thread text and in the turn's reply.
TEST(Arms, CardsInRepliesReadAsPlainText) {
  const std::string items =
      R"j([{"User":{"text":"m"}},{"Assistant":"Pick:\n```mirvane-ui\n{\"type\":\"choice\",\"title\":\"Plan\",)j"
      R"j(\"questions\":[{\"prompt\":\"Which?\",\"options\":[\"Fast\",{\"key\":\"b\",\"text\":\"Safe (recommended)\"}]}]}\n```"}])j";
  const std::string card_text = "Pick:\n\n**Plan**\n\nWhich?\n- [1] Fast\n- [b] (Recommended) Safe";
  {
    Stubbed s;
    s.stub.reply("threads.fetch", R"({"id":4,"items":)" + items + R"(,"live":{}})");
    auto out = s.call("get_thread", R"({"thread_id":4})");
    ASSERT_TRUE(out.ok()) << out.error().full();
    EXPECT_EQ(out.value().text, "# \nstate: idle\n\n\u203a m\n\n" + card_text + "\n\n");
  }
  Stubbed s;
  s.stub.reply("threads.prompt", "null");
  s.stub.on("threads.fetch", [&](const testing::ControlStub::Request&) {
    auto sent = codec::parse_value(s.stub.params_of("threads.prompt").at(0));
    return testing::ControlStub::Reply{
        true, R"({"id":4,"items":)" + items + R"(,"live":{"ended":[{"turn_id":")" +
                  sent->find("turn_id")->as_string() + R"("}]}})"};
  });
  auto out = s.call("send_message", R"({"thread_id":4,"message":"m"})");
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_EQ(out.value().text, "Thread 4 replied:\n\n" + card_text);
}

TEST(Arms, LocalRelativeFilePathsMeanTheServersFolder) {
  Stubbed s;
  s.stub.reply("fs.rm", "{}");
  ASSERT_TRUE(s.call("mirvane_fs", R"({"action":"rm","path":"build/out","recursive":true})").ok());
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::string expected = (std::filesystem::current_path() / "build/out").string();
  EXPECT_EQ(sent[0].params, R"({"path":")" + expected + R"(","recursive":true})");
}

TEST(Arms, SkillDocumentsByTopic) {
  struct Case {
    const char* args;
    const char* title;
  };
  const Case cases[] = {
      {R"({"action":"show","topic":" DEVICES-SSH.md "})", "Devices, SSH & File Transfers"},
      {R"({"action":"show","topic":"References/Bots-Groups.md"})", "Bots, Group Chats & Private Peer Messaging"},
      {R"({"action":"show","topic":"skill.md"})", "Mirvane Skill"},
      {R"({"action":"show","topic":5,"device":"pc"})", "Mirvane Skill"},
      {R"({"action":"show","topic":"  "})", "Mirvane Skill"},
  };
  for (const auto& c : cases) {
    Stubbed s;
    auto out = s.call("mirvane_skills", c.args);
    ASSERT_TRUE(out.ok()) << c.args << ": " << out.error().full();
    EXPECT_NE(out.value().text.find(c.title), std::string::npos) << c.args;
    EXPECT_TRUE(s.sent().empty());
  }
  Stubbed s;
  auto list = s.call("mirvane_skills", R"({"action":"list"})");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value().text.rfind("{\n  \"skill\": \"mirvane\",\n  \"topics\": [\n    \"devices-ssh\",", 0), 0u)
      << list.value().text;
  EXPECT_NE(list.value().text.find("\"references/browser-computer.md\"\n  ],\n  \"dir\": "), std::string::npos)
      << list.value().text;
}

TEST(Arms, TerminalTakesTheAdvertisedNames) {
  Stubbed s;
  // The terminal service's address comes from the service first.
  s.stub.fail("backend.open", "no terminal service here");
  auto out = s.call("mirvane_term", R"({"action":" read ","id":"t1","device":"pc"})");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().full(), "Mirvane background service is not running: no terminal service here");
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "backend.open");
  EXPECT_EQ(sent[0].params, R"({"machine":"pc","service":"mirvane.pty"})");
}

TEST(Arms, ResultTexts) {
  Stubbed s;
  s.stub.reply("browser.call", R"({"a":1,"images":[{"data":"AAA"},{"mimeType":"image/jpeg","data":""},{"mime_type":"image/jpeg","mimeType":"x","data":"BBB"},7],"b":{}})");
  auto out = s.call("mirvane_browser", R"({"action":"snapshot"})");
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_EQ(out.value().text, "{\n  \"a\": 1,\n  \"b\": {}\n}");
  ASSERT_EQ(out.value().images.size(), 2u);
  EXPECT_EQ(out.value().images[0].mime_type, "image/png");
  EXPECT_EQ(out.value().images[0].data, "AAA");
  EXPECT_EQ(out.value().images[1].mime_type, "image/jpeg");

  s.stub.reply("connectors.call_read", R"({"data":{"content":[{"type":"text","text":"one"},{"type":"text","text":"two"}]}})");
  EXPECT_EQ(s.call("call_connector_read_tool", R"({"name":"x"})").value().text, "one\ntwo");
  s.stub.reply("connectors.call_read", R"({"data":{"content":[{"type":"text","text":"one"},{"type":"image","data":"x"}]}})");
  EXPECT_EQ(s.call("call_connector_read_tool", R"({"name":"x"})").value().text,
            "{\n  \"content\": [\n    {\n      \"type\": \"text\",\n      \"text\": \"one\"\n    },\n"
            "    {\n      \"type\": \"image\",\n      \"data\": \"x\"\n    }\n  ]\n}");
  s.stub.reply("connectors.call_write", R"({"nodata":1})");
  EXPECT_EQ(s.call("call_connector_write_tool", R"({"name":"x"})").value().text, "null");

  s.stub.reply("threads.stop", R"({"ignored":true})");
  EXPECT_EQ(s.call("stop_thread", R"({"thread_id":1})").value().text, "Stopped.");
  s.stub.fail("threads.stop", "no thread 1 there");
  auto failed = s.call("stop_thread", R"({"thread_id":1})");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "no thread 1 there");

  // The id given back is the one the service stored the server under.
  s.stub.reply("devices.ssh_save", R"({"id":"s-stored","name":"h","host":"h"})");
  auto added = s.call("mirvane_ssh", R"({"action":"add","host":" h ","device":"pc"})");
  ASSERT_TRUE(added.ok()) << added.error().full();
  auto saves = s.stub.params_of("devices.ssh_save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0], R"({"id":"","name":"h","host":"h","auth":"default"})");
  EXPECT_EQ(added.value().text, "{\n  \"ok\": true,\n  \"id\": \"s-stored\"\n}");
  EXPECT_FALSE(s.stub.requests().back().device);

  // The list joins this machine's servers file with the service's state;
  // a failing state request leaves the connection null.
  ASSERT_TRUE(base::write_file_atomic(s.home.home() / "ssh.json",
                                      R"({"servers":[{"id":"a1","name":"B","host":"h","password":"pw"}]})")
                  .ok());
  s.stub.reply("devices.state", R"({"ssh_connections":{"a1":"up"}})");
  EXPECT_EQ(s.call("mirvane_ssh", R"({"action":"list"})").value().text,
            "{\n  \"servers\": [\n    {\n      \"id\": \"a1\",\n      \"machine\": \"ssh:a1\",\n"
            "      \"name\": \"B\",\n      \"host\": \"h\",\n      \"user\": null,\n      \"port\": null,\n"
            "      \"auth\": \"default\",\n      \"identity_file\": null,\n      \"core\": false,\n"
            "      \"connection\": \"up\"\n    }\n  ]\n}");
  s.stub.fail("devices.state", "offline");
  auto offline = s.call("mirvane_ssh", R"({"action":"list"})");
  ASSERT_TRUE(offline.ok());
  EXPECT_NE(offline.value().text.find("\"connection\": null"), std::string::npos);
  EXPECT_EQ(offline.value().text.find("pw"), std::string::npos);
}

const std::string kRoster =
    R"({"bots":[{"id":"b1","name":"Ada","avatar":"A","agent":"claude","access":"edit","created_at":1},)"
    R"({"id":"b2","name":"Bob","avatar":"B","agent":"codex","access":"edit","created_at":2}],)"
    R"("groups":[{"id":"g1","name":"Team","bots":["b1","b2"],"created_at":3}]})";

// A stand-in service that knows two bots, a group and its chat thread.
struct Roster : Stubbed {
  Roster() {
    stub.reply("bots.list", kRoster);
    stub.reply("groups.current", R"({"group":{"id":"g1","name":"Team","bots":["b1","b2"],"created_at":3}})");
    stub.reply("threads.changes", R"({"updates":[{"meta":{"id":40,"group":"g1"}}]})");
  }
  // "<device> <method> <params>" of every request, "-" for this machine.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : sent()) out.push_back(r.device + " " + r.method + " " + r.params);
    return out;
  }
};

TEST(PeerArms, EachToolSendsItsRequests) {
  CallContext bound;
  bound.thread = 7;
  struct Case {
    const char* tool;
    const char* args;
    CallContext c;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"list_groups", R"({"device":"pc"})", {}, {"pc bots.list {}"}},
      {"create_bot", R"({"name":" Neo ","access":"root","device":"pc"})", {},
       {R"(pc bots.create {"profile":{"name":"Neo","avatar":"","description":"","access":"root"},"preferred_agent":null,"access":"root","workspace":null})"}},
      {"delete_bot", R"({"bot":" @@bob "})", {}, {"- bots.list {}", R"(- bots.delete {"id":"b2"})"}},
      {"update_group", R"({"rules":" r "})", bound,
       {"- bots.list {}", R"(- groups.current {"thread":7})", "- bots.list {}",
        R"(- groups.save {"group":{"id":"g1","name":"Team","description":"","rules":"r","bots":["b1","b2"],"created_at":3},"workspace":null})"}},
      {"mirvane_bot_admin", R"({"action":" memory_set ","bot":"ADA","content":""})", {},
       {"- bots.list {}", R"(- bots.memory_set {"id":"b1","content":""})"}},
      {"mirvane_bot_admin", R"({"action":"group_stop","group":5})", bound,
       {"- bots.list {}", R"(- groups.current {"thread":7})", R"(- threads.changes {"epoch":"","cursor":0})",
        R"(- bots.stop {"id":40})"}},
      {"mirvane_bot_admin", R"({"action":"group_say","group":" team ","message":" hi "})", {},
       {"- bots.list {}", R"(- threads.changes {"epoch":"","cursor":0})",
        R"(- bots.send {"id":40,"message":{"text":"hi"}})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    Roster s;
    for (const char* m : {"bots.create", "bots.delete", "bots.memory_set", "bots.stop", "bots.send"})
      s.stub.reply(m, R"({"ok":true})");
    s.stub.reply("groups.save", R"({"id":40,"group":null})");
    auto out = s.call(c.tool, c.args, c.c);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().full());
    EXPECT_EQ(s.lines(), c.sent);
  }
}

TEST(PeerArms, ErrorsBeforeAnythingIsSent) {
  CallContext tasks_peers;
  tasks_peers.tasks_only = true;
  tasks_peers.with_peers = true;
  CallContext tasks_only;
  tasks_only.tasks_only = true;
  CallContext deep;
  deep.from_agent = "claude";
  deep.delegation_depth = 4;
  CallContext chained;
  chained.call_chain = {"claude", "codex"};
  chained.from_agent = "gemini";
  struct Case {
    const char* tool;
    const char* args;
    CallContext c;
    const char* error;
  };
  const Case cases[] = {
      {"list_peers", "{}", tasks_only, "unknown tool list_peers"},
      {"mirvane_bot_admin", R"({"action":"show","bot":"ada"})", tasks_peers, "unknown tool mirvane_bot_admin"},
      {"mirvane_bot_admin", R"({"action":" "})", {}, "action is required"},
      {"mirvane_bot_admin", R"({"action":"Show","bot":"ada"})", {}, "unknown bot admin action `Show`"},
      {"mirvane_bot_admin", R"({"action":"memory_set","content":5})", {}, "bot is required"},
      {"mirvane_bot_admin", R"({"action":"memory_set","bot":"ada","content":5})", {}, "content is required"},
      {"mirvane_bot_admin", R"({"action":"say","bot":"ada","message":"  "})", {}, "message is required"},
      {"mirvane_bot_admin", R"({"action":"group_say","message":7})", {}, "message is required"},
      {"ask_peer", R"({"target":" @@ ","query":"q"})", {}, "target is required"},
      {"ask_peer", R"({"target":"x","query":5})", {}, "query is required"},
      {"update_bot", R"({"bot":" "})", {}, "bot (name or id) is required"},
      {"add_bot_to_group", R"({"bot":5})", {}, "bot (name or id) is required"},
      {"create_group", R"({"name":"t","bots":"a,b"})", {}, "bots array (2\u20136 bot names or ids) is required"},
      {"create_bot", R"({"name":"  "})", {}, "name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    Roster s;
    auto out = s.call(c.tool, c.args, c.c);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().full(), c.error);
    EXPECT_TRUE(s.lines().empty());
  }
  // The server's delegation state stops a question before it is sent: only
  // the bot list is read to resolve the target.
  const std::pair<CallContext, const char*> refused[] = {
      {deep, "delegation depth limit (4) reached for claude -> codex"},
      {chained, "delegation cycle detected: 'codex' is already in call chain [claude -> codex]"},
  };
  for (const auto& [c, error] : refused) {
    Roster s;
    auto out = s.call("ask_peer", R"({"target":"Codex","query":"q"})", c);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().full(), error);
    EXPECT_EQ(s.lines(), std::vector<std::string>{"- bots.list {}"});
  }
}

TEST(PeerArms, ACancelledAskStopsWaiting) {
  Roster s;
  s.stub.reply("threads.prompt", R"({"ok":true})");
  s.stub.reply("bots.record_peer_exchange", "null");
  s.stub.reply("threads.fetch", R"({"id":1,"items":[],"live":{"running":true}})");
  CallContext bound;
  bound.thread = 9;
  base::Result<ToolOutput> out = base::Error("not run");
  std::thread asker([&] { out = s.call("ask_peer", R"({"target":"codex","query":"q"})", bound); });
  ASSERT_TRUE(testing::eventually([&] { return !s.stub.params_of("threads.fetch").empty(); }));
  s.cancel.cancel();
  asker.join();
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_TRUE(out.value().text.starts_with("Peer Codex is still working;")) << out.value().text;
  // Recorded once, on the server's thread, and not again.
  auto records = s.stub.params_of("bots.record_peer_exchange");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].starts_with(R"({"source_thread":9,"exchange":{"id":"dm_)")) << records[0];
}

}  // namespace
}  // namespace mirvane::mcp
