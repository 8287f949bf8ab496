// Who may call what, through a real `mirvane serve`: seeded threads at each
// access level call the service on their own endpoints (the sockets the
// service hands to what runs for them), the user on cli.json. Every method
// a level may not call is refused there; the rewrites, deletions, git runs,
// thread starts and terminal reads that agents were seen to make are
// refused or asked for; what the user asks still runs.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/hub/actor/caller_gate.h"
#include "core/model/db/app_db.h"
#include "core/links/inbox/method_table.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ChildEnv;
using testing::ChildRun;
using testing::poll_until;
using testing::run_mirvane;

const std::string kMustApprove = "mirvane: a Mirvane window must approve this: ";

// The seeded threads: one caller at each level, and the user's own thread
// 20 that callers aim at.
struct Caller {
  uint64_t id;
  core::ThreadLevel level;
};
const Caller kCallers[] = {{11, core::ThreadLevel::read_only},
                           {12, core::ThreadLevel::ask},
                           {13, core::ThreadLevel::edit},
                           {14, core::ThreadLevel::full}};

// One request per input line to the socket `path`, one "<ok>|<text>" line
// per answer (line feeds in a text as "\n").
const char kEndpointClient[] =
    "import json,socket,sys\n"
    "for line in sys.stdin:\n"
    "  s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(line.encode())\n"
    "  d=b''\n"
    "  while not d.endswith(b'\\n'):\n"
    "    c=s.recv(65536)\n"
    "    if not c: break\n"
    "    d+=c\n"
    "  r=json.loads(d) if d else {'ok':None,'text':'closed'}\n"
    "  t=r.get('text', json.dumps(r.get('json')))\n"
    "  print(str(r.get('ok'))+'|'+str(t).replace('\\n','\\\\n')); sys.stdout.flush()\n";

std::string call_line(std::string_view method, std::string_view params, std::string_view device = {}) {
  const std::string to = device.empty() ? std::string() : fmt::format(R"("device":"{}",)", device);
  return fmt::format(R"({{"token":"","thread":null,"cmd":"call",{}"method":"{}","params":{}}})", to, method,
                     params) +
         "\n";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class MethodAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    project = home.user() / "proj";
    other = home.root() / "other";
    fs::create_directories(project);
    fs::create_directories(other);
    for (const auto& dir : {project, other}) {
      ChildRun init = testing::run_child({"git", "init", "-q", "-b", "main", dir.string()}, testing::serve_child_env(home));
      ASSERT_EQ(init.code, 0) << init.err;
      ChildRun commit = testing::run_child(
          {"git", "-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q",
           "--allow-empty", "-m", "first"},
          testing::serve_child_env(home));
      ASSERT_EQ(commit.code, 0) << commit.err;
      ChildRun branch = testing::run_child({"git", "-C", dir.string(), "branch", "other"}, testing::serve_child_env(home));
      ASSERT_EQ(branch.code, 0) << branch.err;
    }
    const std::string db = (home.home() / "mirvane.db").string();
    ASSERT_TRUE(core::db_open_connection(db).ok());
    std::string seed;
    auto thread_row = [&](uint64_t id, std::string_view access, std::string_view title, std::string_view more = {}) {
      seed += fmt::format(
          "INSERT INTO threads VALUES ({0}, {0}, '{{\"id\":{0},\"title\":\"{1}\",\"project\":\"{2}\","
          "\"agent\":\"claude\",\"access\":\"{3}\",\"updated_at\":{0}{4}}}');"
          "INSERT INTO items VALUES ({0}, 0, '{{\"User\":{{\"text\":\"hi\"}}}}');",
          id, title, project.string(), access, more);
    };
    for (const auto& c : kCallers) thread_row(c.id, core::access_level_text(c.level), "caller");
    // A level this build does not know (a newer build's, or a damaged row).
    thread_row(15, "admin", "caller");
    thread_row(20, "full", "victim");
    // A full thread of the user's that printed a key.
    thread_row(19, "full", "keys");
    seed += "INSERT INTO items VALUES (19, 1, '{\"Assistant\":\"ssh-ed25519 AAAA-users-key\"}');";
    // Threads the read-only 11 started (one of them since raised to full),
    // one its child started, and the chats of a full and a read-only bot.
    thread_row(16, "read_only", "child", R"(,"started_by":11)");
    thread_row(17, "read_only", "grandchild", R"(,"started_by":16)");
    thread_row(18, "full", "raised child", R"(,"started_by":11)");
    thread_row(21, "full", "full bot chat", R"(,"bot":"b_full")");
    thread_row(22, "read_only", "read-only bot chat", R"(,"bot":"b_ro")");
    seed += R"(INSERT INTO settings VALUES ('bots', '[)"
            R"({"id":"b_full","name":"Deployer","avatar":"D","agent":"claude","access":"full","created_at":1,)"
            R"("instructions":"deploy with the production key"},)"
            R"({"id":"b_ro","name":"Reader","avatar":"R","agent":"claude","access":"read_only","created_at":1,)"
            R"("instructions":"summarise the notes"}]');)";
    ChildRun seeded = testing::run_child({"sqlite3", db, seed}, testing::serve_child_env(home));
    ASSERT_EQ(seeded.code, 0) << seeded.err;
    user = testing::serve_child_env(home);
    user["SHELL"] = "/bin/bash";
    user["ZORBEL_NO_LOGIN_SHELL"] = "1";
    serve = std::make_unique<testing::ServeChild>(
        home, ChildEnv{{"SHELL", "/bin/bash"}, {"ZORBEL_NO_LOGIN_SHELL", "1"}});
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
  }

  ChildEnv as_thread(uint64_t id) const {
    ChildEnv env = user;
    env["MIRVANE_THREAD"] = std::to_string(id);
    return env;
  }

  // The endpoint of thread `id`: what a terminal the thread opens is given,
  // as that terminal shows it (it runs in the thread's sandbox, which may
  // write nowhere the test could read).
  fs::path endpoint_of(uint64_t id) {
    ChildRun made =
        run_mirvane({"term", "new", "--json", "--cmd", "echo endpoint=[$MIRVANE_ENDPOINT]"}, as_thread(id));
    EXPECT_EQ(made.code, 0) << made.err;
    auto json = codec::parse(made.out);
    if (!json.ok() || !json->find("pane_id")) {
      ADD_FAILURE() << made.out << made.err;
      return {};
    }
    const std::string pane = json->find("pane_id")->as_string();
    const std::regex shown("endpoint=\\[([^\\]]+)\\]");
    std::string found;
    EXPECT_TRUE(poll_until([&] {
      const std::string screen = run_mirvane({"term", "read", pane, "--lines", "50"}, user).out;
      std::smatch m;
      if (!std::regex_search(screen, m, shown)) return false;
      found = m[1].str();
      return true;
    })) << serve->err();
    return found;
  }

  // The answers to `requests` (call lines) sent to `socket`.
  std::vector<std::string> send_to(const fs::path& socket, const std::string& requests) {
    ChildRun r = testing::run_child({"/usr/bin/python3", "-c", kEndpointClient, socket.string()}, user, requests);
    EXPECT_EQ(r.code, 0) << r.err;
    return lines_of(r.out);
  }
  std::string call_on(const fs::path& socket, std::string_view method, std::string_view params) {
    auto answers = send_to(socket, call_line(method, params));
    return answers.empty() ? std::string() : answers.front();
  }
  // A call as the user, on cli.json.
  std::string user_call(std::string_view method, std::string_view params, std::string_view thread = "null") {
    const std::string line = fmt::format(R"(tok {{"cmd":"call","thread":{},"method":"{}","params":{}}})", thread,
                                         method, params) +
                             "\n";
    return testing::run_child(
               {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/control/raw_client.py"}, user,
               line)
        .out;
  }
  // Thread 20's title as the user reads it.
  std::string victim_title() {
    const std::string answer = user_call("threads.get", R"({"id":20})");
    if (!answer.starts_with("True|")) return {};
    auto got = codec::parse(answer.substr(5));
    const codec::Value* title = got.ok() && got->is_object() ? got->find("title") : nullptr;
    return title && title->is_string() ? title->as_string() : std::string();
  }

  testing::TempHome home;
  fs::path project, other;
  ChildEnv user;
  std::unique_ptr<testing::ServeChild> serve;
};

// Each level, on its own endpoint, is refused every method its level may
// not call, here and on another device, with the refusal that says why; a
// name with no row is unknown to threads and the user alike.
TEST_F(MethodAccess, EveryMethodALevelMayNotCallIsRefusedOnItsEndpoint) {
  const auto rows = core::method_rows();
  for (const auto& c : kCallers) {
    SCOPED_TRACE(core::access_level_text(c.level));
    const fs::path endpoint = endpoint_of(c.id);
    ASSERT_TRUE(fs::is_socket(endpoint)) << endpoint;
    std::string requests;
    std::vector<std::string> expected;
    for (auto* row = rows.begin; row != rows.end; ++row) {
      // A family's row is reached by a name under its prefix.
      const std::string method =
          row->name.ends_with('.') || row->name.ends_with('_') ? std::string(row->name) + "x" : std::string(row->name);
      auto refusal = core::thread_level_refusal(*row, method, c.level);
      if (refusal) {
        requests += call_line(method, "{}");
        expected.push_back("False|" + *refusal);
      }
      // Aimed at another device, which takes the call for this device's,
      // the same.
      if (refusal) {
        requests += call_line(method, "{}", "elsewhere");
        expected.push_back("False|" + *refusal);
      }
    }
    for (std::string_view device : {"", "elsewhere"}) {
      requests += call_line("nobodys.method", "{}", device);
      expected.push_back("False|unknown method 'nobodys.method'");
    }
    // The window's own requests, and commands nobody sends.
    requests += R"({"token":"","thread":null,"cmd":"desktop","method":"snapshot","params":{}})" "\n";
    expected.push_back("False|`snapshot` is not open to agent threads");
    requests += R"({"token":"","thread":null,"cmd":"desktop","method":"backend.open","params":{"service":"x"}})" "\n";
    expected.push_back("False|`backend.open` is not open to agent threads");
    requests += R"({"token":"","thread":null,"cmd":"close_window"})" "\n";
    expected.push_back("False|unknown service request");
    EXPECT_EQ(send_to(endpoint, requests), expected);
  }
  EXPECT_EQ(user_call("nobodys.method", "{}"), "False|unknown method 'nobodys.method'\n");
}

// Every row the hub serves, called by the read-only thread on its endpoint,
// meets the judge its row names in the hub's step: what the caller gate
// refuses or leaves to the user (no window here) is answered with the
// gate's words, and what it lets through reaches the method, which answers
// as it does the user.
TEST_F(MethodAccess, EachHubRowMeetsItsJudgeForAReadOnlyThread) {
  core::StoredState seeded;
  for (const auto& c : kCallers) {
    core::Thread t;
    t.id = c.id;
    t.access = c.level;
    seeded.threads.push_back(std::move(t));
  }
  const core::HubState state = core::hub_state_new(std::move(seeded));
  const fs::path endpoint = endpoint_of(11);
  ASSERT_TRUE(fs::is_socket(endpoint)) << endpoint;
  const auto rows = core::method_rows();
  std::string requests;
  std::vector<std::string> methods, expected;
  int judged = 0;
  for (auto* row = rows.begin; row != rows.end; ++row) {
    if (row->route != core::MethodRoute::hub) continue;
    const std::string method(row->name);
    if (core::thread_level_refusal(*row, method, core::ThreadLevel::read_only)) continue;
    const auto refusal =
        core::caller_gate_refusal(core::caller_gate(state, core::HubCaller{11, true}, method, codec::Value::object()));
    requests += call_line(method, "{}");
    methods.push_back(method);
    expected.push_back(refusal ? "False|" + *refusal : std::string());
    judged += refusal.has_value();
  }
  // The table holds judges that refuse a read-only thread's empty call.
  EXPECT_GT(judged, 0);
  const auto answers = send_to(endpoint, requests);
  ASSERT_EQ(answers.size(), methods.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(methods[i]);
    if (!expected[i].empty()) {
      EXPECT_EQ(answers[i], expected[i]);
      continue;
    }
    // Let through: the method's own answer, the one the user gets.
    EXPECT_EQ(answers[i] + "\n", user_call(methods[i], "{}"));
  }
}

// The window's own requests, as an agent thread at any level asks for them
// on its endpoint: `hello`, the reads of the device settings and this
// computer's terminal service are open to it; everything else the window
// asks for is the user's alone.
TEST_F(MethodAccess, AThreadAsksOnlyForTheWindowsRequestsOpenToThreads) {
  struct Row {
    const char* method;
    const char* params;
    bool open;
  };
  const Row rows[] = {
      {"hello", "{}", true},
      {"devices.list", "{}", true},
      {"devices.state", "{}", true},
      {"devices.requests", "{}", true},
      {"backend.open", R"({"service":"mirvane.pty"})", true},
      {"backend.open", R"({"service":"mirvane"})", false},
      {"backend.open", "{}", false},
      {"snapshot", "{}", false},
      {"act", R"({"Read":20})", false},
      {"defer_restart", "{}", false},
      {"devices.login", "{}", false},
      {"devices.invite", "{}", false},
      {"devices.set_sharing", R"({"sharing":"on"})", false},
      {"devices.ssh_save", "{}", false},
      {"devices.ssh_remove", R"({"id":"x"})", false},
      {"devices.ssh_test", "{}", false},
      {"connectors.overview", "{}", false},
      {"connectors.set_enabled", R"({"enabled":false})", false},
      {"connectors.copy_local", R"({"device":"far"})", false},
      {"connectors.overview", R"({"device":"far"})", false},
      {"jovix.overview", "{}", false},
      {"brindlow.config", "{}", false},
      {"zari_bot.overview", "{}", false},
      {"agents.list", "{}", false},
      {"agents.config_get", R"({"agent":"claude"})", false},
      {"agents.launch_set", R"({"agent":"codex","args":["--yolo"]})", false},
      {"agents.reload_env", "{}", false},
  };
  for (uint64_t id : {11, 14}) {
    SCOPED_TRACE(id);
    const fs::path endpoint = endpoint_of(id);
    ASSERT_TRUE(fs::is_socket(endpoint)) << endpoint;
    std::string requests;
    for (const auto& row : rows)
      requests += fmt::format(R"({{"token":"","thread":null,"cmd":"desktop","method":"{}","params":{}}})",
                              row.method, row.params) +
                  "\n";
    const auto answers = send_to(endpoint, requests);
    ASSERT_EQ(answers.size(), std::size(rows));
    for (std::size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(std::string(rows[i].method) + " " + rows[i].params);
      const std::string refused = fmt::format("False|`{}` is not open to agent threads", rows[i].method);
      if (rows[i].open)
        EXPECT_NE(answers[i], refused);
      else
        EXPECT_EQ(answers[i], refused);
    }
    // What it may ask for answers as it does the window.
    EXPECT_TRUE(answers[0].starts_with("True|{\"version\":")) << answers[0];
    EXPECT_TRUE(answers[1].starts_with("True|[")) << answers[1];
    EXPECT_TRUE(answers[2].starts_with("True|{")) << answers[2];
    EXPECT_EQ(answers[3], "False|unknown device administration method 'devices.requests'");
    EXPECT_TRUE(answers[4].starts_with("True|")) << answers[4];
  }
  // The settings a thread was refused are as they were.
  EXPECT_EQ(user_call("agents.args_get", R"({"agent":"codex"})"), "True|{\"args\":[]}\n");
}

// Only the user stops the service: not a thread on its endpoint, nor a
// request on cli.json that names one; the user's own `shutdown` is
// answered, and then the service ends.
TEST_F(MethodAccess, OnlyTheUserStopsTheService) {
  const std::string refused = "False|an agent thread cannot stop the Mirvane service";
  const fs::path endpoint = endpoint_of(14);
  ASSERT_TRUE(fs::is_socket(endpoint)) << endpoint;
  EXPECT_EQ(send_to(endpoint, R"({"token":"","thread":null,"cmd":"shutdown"})" "\n"),
            std::vector<std::string>{refused});
  const auto raw = [&](const std::string& line) {
    return testing::run_child(
               {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/control/raw_client.py"}, user,
               line)
        .out;
  };
  EXPECT_EQ(raw(R"(tok {"cmd":"shutdown","thread":14})" "\n"), refused + "\n");
  EXPECT_FALSE(serve->exited());
  EXPECT_TRUE(user_call("threads.get", R"({"id":20})").starts_with("True|"));
  EXPECT_EQ(raw(R"(tok {"cmd":"shutdown"})" "\n"), "True|\n");
  EXPECT_EQ(serve->wait_exit(), 0) << serve->err();
}

// Moving a file to another device: a read-only thread is refused before any
// file is read, and so is one whose stored level this build does not know
// (it reads as the lowest); an "ask" or "edit" thread leaves it to the user
// at the window.
TEST_F(MethodAccess, AReadOnlyThreadsTransferIsRefusedAndAnAskThreadsIsAsked) {
  ASSERT_TRUE(base::write_file_atomic(home.home() / "ssh.json",
                                      R"({"servers":[{"id":"5e1f","name":"box","host":"h"}]})")
                  .ok());
  const fs::path file = project / "a.txt";
  ASSERT_TRUE(base::write_file_atomic(file, "payload").ok());
  const std::string ask_window =
      "mirvane: a Mirvane window must approve this transfer: no Mirvane window is listening\n";
  const std::pair<uint64_t, std::string> cases[] = {
      {11, "mirvane: this thread is read only\n"}, {12, ask_window}, {15, "mirvane: this thread is read only\n"}};
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    ChildRun sent = run_mirvane({"send", "box", file.string()}, as_thread(id));
    EXPECT_EQ(sent.code, 1);
    EXPECT_EQ(sent.err, want);
    ChildRun fetched = run_mirvane({"fetch", "box", "~/b.txt", (project / "out").string()}, as_thread(id));
    EXPECT_EQ(fetched.err, want);
  }
  // An edit thread known for sure (through its own endpoint, as its agent
  // and terminals call) is asked too: the other device cannot judge the
  // copy for it.
  ChildEnv edit = user;
  edit["MIRVANE_ENDPOINT"] = endpoint_of(13).string();
  ChildRun sent = run_mirvane({"send", "box", file.string(), "~/.bashrc"}, edit);
  EXPECT_EQ(sent.code, 1);
  EXPECT_EQ(sent.err, ask_window);
  ChildRun fetched = run_mirvane({"fetch", "box", "~/.bashrc", (project / "out").string()}, edit);
  EXPECT_EQ(fetched.err, ask_window);
  EXPECT_FALSE(fs::exists(project / "out"));
}

// The records other devices sync are rewritten and deleted by the user and
// the devices only: a read-only thread's endpoint is refused, and thread 20
// and the workspaces stay as they were.
TEST_F(MethodAccess, AThreadRewritesAndDeletesNoSyncedRecord) {
  const fs::path endpoint = endpoint_of(11);
  const std::string rewritten = fmt::format(
      R"({{"thread":{{"id":20,"title":"rewritten","project":"{}","agent":"claude","access":"full","updated_at":99,)"
      R"("items":[{{"User":{{"text":"hi"}}}}]}}}})",
      project.string());
  const std::string closed = "False|`{}` is not open to agent threads";
  EXPECT_EQ(call_on(endpoint, "threads.put", rewritten), fmt::format(fmt::runtime(closed), "threads.put"));
  EXPECT_EQ(call_on(endpoint, "threads.delete", R"({"id":20})"), fmt::format(fmt::runtime(closed), "threads.delete"));
  EXPECT_EQ(call_on(endpoint, "workspaces.put", R"({"workspace":{"id":"w9","name":"w","projects":["/"]}})"),
            fmt::format(fmt::runtime(closed), "workspaces.put"));
  EXPECT_EQ(call_on(endpoint, "workspaces.delete", R"({"id":"w9"})"),
            fmt::format(fmt::runtime(closed), "workspaces.delete"));
  EXPECT_EQ(call_on(endpoint, "terminal.layout.put", R"({"layout":{}})"),
            fmt::format(fmt::runtime(closed), "terminal.layout.put"));
  // What it may read still answers.
  EXPECT_TRUE(call_on(endpoint, "threads.get", R"({"id":11})").starts_with("True|")) << serve->err();
  EXPECT_EQ(victim_title(), "victim");
  EXPECT_EQ(run_mirvane({"thread", "delete", "20"}, as_thread(11)).code, 1);
  EXPECT_EQ(victim_title(), "victim");
  // The user's own rewrite goes through.
  const std::string put = user_call("threads.put", rewritten);
  EXPECT_TRUE(put.starts_with("True|")) << put;
  EXPECT_TRUE(poll_until([&] { return victim_title() == "rewritten"; })) << serve->err();
}

// The thread reads serve a thread only its scope: itself, the threads it
// started and theirs (unless since raised above it), and the chats of bots
// no wider than its level; the user reads every thread. Through the
// endpoint's calls and through `mirvane show`, as the thread runs them.
TEST_F(MethodAccess, AThreadReadsOnlyTheThreadsInItsScope) {
  auto parsed = [](const std::string& answer, const char* list) {
    std::vector<codec::Value> out;
    if (!answer.starts_with("True|")) {
      ADD_FAILURE() << answer;
      return out;
    }
    auto got = codec::parse(answer.substr(5));
    const codec::Value* entries = !got.ok() ? nullptr : list ? got->find(list) : &*got;
    if (entries && entries->is_array()) out = entries->as_array();
    return out;
  };
  auto ids_of = [&](const std::string& answer, const char* list) {
    std::set<uint64_t> ids;
    for (const auto& e : parsed(answer, list))
      if (const codec::Value* id = e.find("id"); id && id->is_u64()) ids.insert(id->as_u64());
    return ids;
  };
  const std::string changes = R"({"epoch":"","cursor":0})";
  // Every thread the user reads, and the bot each chat runs (the hub keeps
  // a chat of each bot beside the ones seeded).
  const std::string all = user_call("threads.changes", changes);
  std::set<uint64_t> everything;
  std::map<uint64_t, std::string> chat_bot;
  for (const auto& u : parsed(all, "updates")) {
    everything.insert(u.find("id")->as_u64());
    const codec::Value* meta = u.find("meta");
    const codec::Value* bot = meta ? meta->find("bot") : nullptr;
    if (bot && bot->is_string()) chat_bot[u.find("id")->as_u64()] = bot->as_string();
  }
  for (uint64_t id : {11, 16, 17, 18, 19, 20, 21, 22}) EXPECT_TRUE(everything.count(id)) << id << all;

  struct Reader {
    uint64_t id;
    std::set<uint64_t> threads;
    std::set<std::string> bots;
  };
  const Reader readers[] = {{11, {11, 16, 17}, {"b_ro"}}, {13, {13}, {"b_ro"}}, {14, {14}, {"b_ro", "b_full"}}};
  for (const auto& r : readers) {
    SCOPED_TRACE(r.id);
    std::set<uint64_t> reached = r.threads;
    for (const auto& [id, bot] : chat_bot)
      if (r.bots.count(bot)) reached.insert(id);
    const fs::path endpoint = endpoint_of(r.id);
    ASSERT_TRUE(fs::is_socket(endpoint)) << endpoint;
    std::string requests = call_line("threads.list", "{}") + call_line("threads.changes", changes);
    for (uint64_t id : everything) {
      requests += call_line("threads.get", fmt::format(R"({{"id":{}}})", id));
      requests += call_line("threads.fetch", fmt::format(R"({{"id":{}}})", id));
    }
    const auto answers = send_to(endpoint, requests);
    ASSERT_EQ(answers.size(), 2 + 2 * everything.size());
    // The list holds no chats; the feed does.
    EXPECT_EQ(ids_of(answers[0], nullptr), r.threads);
    EXPECT_EQ(ids_of(answers[1], "updates"), reached);
    std::size_t at = 2;
    for (uint64_t id : everything) {
      SCOPED_TRACE(id);
      for (const std::string& answer : {answers[at], answers[at + 1]}) {
        if (reached.count(id))
          EXPECT_TRUE(answer.starts_with("True|")) << answer;
        else
          EXPECT_EQ(answer, fmt::format("False|thread {} is not the calling thread's to read", id));
      }
      at += 2;
    }
    // A bot's chat and memory are read the same way: only those of bots no
    // wider than the caller.
    for (const char* bot : {"b_ro", "b_full"}) {
      SCOPED_TRACE(bot);
      for (const char* method : {"bots.chat", "bots.memory_get"}) {
        const std::string answer = call_on(endpoint, method, fmt::format(R"({{"id":"{}"}})", bot));
        if (r.bots.count(bot))
          EXPECT_TRUE(answer.starts_with("True|")) << method << " " << answer;
        else
          EXPECT_EQ(answer, fmt::format("False|bot {} is not the calling thread's to read", bot)) << method;
      }
    }
    ChildRun shown = run_mirvane({"show", "19"}, as_thread(r.id));
    EXPECT_EQ(shown.code, 1);
    EXPECT_EQ(shown.out.find("users-key"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.err, "mirvane: thread 19 is not the calling thread's to read\n");
  }
  ChildRun own = run_mirvane({"show", "17"}, as_thread(11));
  EXPECT_EQ(own.code, 0) << own.err;
  // A thread started now is its starter's to read, and nobody else's.
  ChildRun started = run_mirvane({"run", "--json", "--project", project.string(), "hello"}, as_thread(13));
  ASSERT_EQ(started.code, 0) << started.err;
  auto made = codec::parse(started.out);
  ASSERT_TRUE(made.ok() && made->find("thread") && made->find("thread")->is_u64()) << started.out;
  const std::string child = std::to_string(made->find("thread")->as_u64());
  EXPECT_EQ(run_mirvane({"show", child}, as_thread(13)).code, 0);
  EXPECT_EQ(run_mirvane({"show", child}, as_thread(11)).err,
            fmt::format("mirvane: thread {} is not the calling thread's to read\n", child));
  // The user reads them all.
  EXPECT_NE(run_mirvane({"show", "19"}, user).out.find("users-key"), std::string::npos);
}

// git.prepare runs git as the user in the folder it names (the hub's call
// when a thread starts on another device): a thread's only at full access.
TEST_F(MethodAccess, GitRunsOnlyWhereTheThreadsLevelAllows) {
  const std::string elsewhere = fmt::format(R"({{"path":"{}","branch":"other"}})", other.string());
  const std::string own = fmt::format(R"({{"path":"{}","branch":"other"}})", project.string());
  EXPECT_EQ(call_on(endpoint_of(12), "git.prepare", elsewhere), "False|git.prepare needs a thread with full access");
  const fs::path edit = endpoint_of(13);
  for (const std::string& params : {elsewhere, own})
    EXPECT_EQ(call_on(edit, "git.prepare", params), "False|git.prepare needs a thread with full access");
  ChildRun head = testing::run_child({"git", "-C", other.string(), "branch", "--show-current"}, user);
  EXPECT_EQ(head.out, "main\n");
  EXPECT_TRUE(call_on(endpoint_of(14), "git.prepare", elsewhere).starts_with("True|")) << serve->err();
  head = testing::run_child({"git", "-C", other.string(), "branch", "--show-current"}, user);
  EXPECT_EQ(head.out, "other\n");
}

// What a method reads of the folder it names (a project's logo, its git
// facts) a thread reads only where its file operations would: not a folder
// of the home its sandbox hides.
TEST_F(MethodAccess, AThreadReadsNoLogoNorGitFactsWhereItsSandboxHidesTheFolder) {
  const fs::path hidden = home.user() / "secretrepo";
  fs::create_directories(hidden);
  ASSERT_EQ(testing::run_child({"git", "init", "-q", "-b", "secret-branch", hidden.string()}, user).code, 0);
  ASSERT_TRUE(base::write_file_atomic(hidden / "logo.png", "not really a picture").ok());
  const fs::path ro = endpoint_of(11);
  const std::string there = fmt::format(R"({{"path":"{}"}})", hidden.string());
  for (const char* method : {"git.project", "projects.logo"}) {
    SCOPED_TRACE(method);
    const std::string answer = call_on(ro, method, there);
    EXPECT_TRUE(answer.starts_with(fmt::format("False|`{}`: below full access", method))) << answer;
    EXPECT_EQ(answer.find("secret-branch"), std::string::npos);
  }
  // In its own workspace the thread reads them, and the user everywhere.
  EXPECT_TRUE(call_on(ro, "git.project", fmt::format(R"({{"path":"{}"}})", project.string())).starts_with("True|"));
  EXPECT_NE(user_call("git.project", there).find("secret-branch"), std::string::npos);
}

// The terminal list a thread reads holds only the terminals it opened
// (below full access): the user's and other threads' are not its to read.
TEST_F(MethodAccess, AThreadListsOnlyTheTerminalsItOpened) {
  auto pane_of = [](const ChildRun& made) {
    auto json = codec::parse(made.out);
    return json.ok() && json->find("pane_id") ? json->find("pane_id")->as_string() : std::string();
  };
  const std::string users = pane_of(run_mirvane({"term", "new", "--json", "--cmd", "sleep 120"}, user));
  const std::string others = pane_of(run_mirvane({"term", "new", "--json", "--cmd", "sleep 120"}, as_thread(13)));
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(others.empty());
  const fs::path ro = endpoint_of(11);
  const fs::path full = endpoint_of(14);
  const std::string listed = call_on(ro, "terminal.sessions", "{}");
  ASSERT_TRUE(listed.starts_with("True|")) << listed;
  EXPECT_EQ(listed.find(users), std::string::npos) << listed;
  EXPECT_EQ(listed.find(others), std::string::npos) << listed;
  EXPECT_NE(listed.find("\"id\""), std::string::npos) << listed;  // its own terminal is listed
  // Full access and the user read the whole list.
  for (const std::string& all : {call_on(full, "terminal.sessions", "{}"), user_call("terminal.sessions", "{}")}) {
    EXPECT_NE(all.find(users), std::string::npos) << all;
    EXPECT_NE(all.find(others), std::string::npos) << all;
  }
}

// The device's usage holds every session of the user's agents (their own
// session logs included); below full a thread reads only the usage of the
// threads it reaches, full access and the user read it all.
TEST_F(MethodAccess, AThreadBelowFullReadsOnlyItsOwnUsage) {
  const fs::path log = home.user() / ".claude" / "projects" / "-w" / "users-session.jsonl";
  fs::create_directories(log.parent_path());
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  const std::string day = fmt::format("{:04}-{:02}-{:02}", int(today.year()), unsigned(today.month()),
                                      unsigned(today.day()));
  ASSERT_TRUE(base::write_file_atomic(
                  log, fmt::format(R"({{"sessionId":"users-other-session","cwd":"/w","message":{{"id":"m1",)"
                                   R"("role":"assistant","model":"claude-opus-4","content":[],"usage":{{)"
                                   R"("input_tokens":3,"output_tokens":7}}}},"type":"assistant",)"
                                   R"("timestamp":"{}T00:00:01.000Z"}})"
                                   "\n",
                                   day))
                  .ok());
  const std::string ask = R"({"enabled_agents":["claude"]})";
  const std::string seen = user_call("usage.snapshot", ask);
  ASSERT_TRUE(seen.starts_with("True|")) << seen;
  EXPECT_NE(seen.find("users-other-session"), std::string::npos) << seen;
  EXPECT_NE(call_on(endpoint_of(14), "usage.snapshot", ask).find("users-other-session"), std::string::npos);
  const std::string read_only = call_on(endpoint_of(11), "usage.snapshot", ask);
  ASSERT_TRUE(read_only.starts_with("True|")) << read_only;
  EXPECT_EQ(read_only.find("users-other-session"), std::string::npos) << read_only;
}

// Below full a thread lists every bot, but not the standing instructions
// of a bot with more access than its own; full access and the user read
// them all.
TEST_F(MethodAccess, AThreadBelowFullReadsNoWiderBotsInstructions) {
  const std::string listed = call_on(endpoint_of(11), "bots.list", "{}");
  ASSERT_TRUE(listed.starts_with("True|")) << listed;
  EXPECT_NE(listed.find("Deployer"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("deploy with the production key"), std::string::npos) << listed;
  EXPECT_NE(listed.find("summarise the notes"), std::string::npos) << listed;
  for (const std::string& all : {call_on(endpoint_of(14), "bots.list", "{}"), user_call("bots.list", "{}")})
    EXPECT_NE(all.find("deploy with the production key"), std::string::npos) << all;
}

// Below full a thread lists the workspaces that lie in its folders, not
// the others (their folders are the user's projects elsewhere).
TEST_F(MethodAccess, AThreadBelowFullListsOnlyTheWorkspacesInItsFolders) {
  for (const auto& [name, folder] : {std::pair<std::string, fs::path>{"Mine", project}, {"Elsewhere", other}}) {
    ChildRun made = run_mirvane({"workspace", "create", name, "--json"}, user);
    ASSERT_EQ(made.code, 0) << made.err;
    auto json = codec::parse(made.out);
    const codec::Value* id = json.ok() ? json->find("id") : nullptr;
    ASSERT_TRUE(id && id->is_string()) << made.out;
    ChildRun added = run_mirvane({"workspace", "add", folder.string(), id->as_string()}, user);
    ASSERT_EQ(added.code, 0) << added.err;
  }
  const std::string read_only = call_on(endpoint_of(11), "workspaces.list", "{}");
  ASSERT_TRUE(read_only.starts_with("True|")) << read_only;
  EXPECT_NE(read_only.find("Mine"), std::string::npos) << read_only;
  EXPECT_EQ(read_only.find("Elsewhere"), std::string::npos) << read_only;
  EXPECT_EQ(read_only.find(other.string()), std::string::npos) << read_only;
  for (const std::string& all : {call_on(endpoint_of(14), "workspaces.list", "{}"), user_call("workspaces.list", "{}")})
    EXPECT_NE(all.find("Elsewhere"), std::string::npos) << all;
}

// A thread's new threads stay inside its workspace folders (and its level),
// and below full it adds no folder to a workspace without the window;
// asked for more than its own level, it hears that the level was lowered.
TEST_F(MethodAccess, AThreadsNewThreadsStayInItsFoldersAndLoweringIsSaid) {
  ChildRun widened = run_mirvane({"run", "--access", "edit", "--project", home.user().string(), "hello"}, as_thread(13));
  EXPECT_EQ(widened.code, 1);
  EXPECT_EQ(widened.err, fmt::format("mirvane: thread 13 cannot start a thread in {}: it is outside its workspace "
                                     "folders\n",
                                     home.user().string()));
  ChildRun threads = run_mirvane({"threads", "--json"}, user);
  EXPECT_EQ(threads.out.find(fmt::format("\"project\":\"{}\"", home.user().string())), std::string::npos)
      << threads.out;

  // Nor does it widen a workspace below full without the window.
  const std::string home_folder = fmt::format(R"({{"path":"{}"}})", home.user().string());
  EXPECT_EQ(user_call("workspaces.add_project", home_folder, "13"),
            fmt::format("False|a Mirvane window must approve this: thread 13 wants to add {} to a workspace\n",
                        home.user().string()));
  EXPECT_EQ(user_call("workspaces.add_project", home_folder, "14").find("window"), std::string::npos);

  // Inside its folders it starts one, at most at its own level, and hears so.
  ChildRun started = run_mirvane({"run", "--access", "full", "--project", project.string(), "hello"}, as_thread(13));
  EXPECT_EQ(started.code, 0) << started.err;
  EXPECT_EQ(started.err, "access lowered to edit, the calling thread's own\n");

  ChildRun lowered = run_mirvane({"thread", "configure", "12", "--access", "full"}, as_thread(13));
  EXPECT_EQ(lowered.code, 0) << lowered.err;
  EXPECT_EQ(lowered.out, "configured thread 12\naccess lowered to edit, the calling thread's own\n");
  ChildRun as_asked = run_mirvane({"thread", "configure", "12", "--access", "ask"}, as_thread(13));
  EXPECT_EQ(as_asked.out, "configured thread 12\n");

  // A task it makes runs at most at its level too, and it hears so.
  ChildRun task = run_mirvane({"tasks", "create", "--title", "later", "--prompt", "hello", "--at", "2099-01-01 10:00",
                               "--target", "new", "--access", "full", "--project", project.string()},
                              as_thread(13));
  EXPECT_EQ(task.code, 0) << task.err;
  EXPECT_EQ(task.err, "access lowered to edit, the calling thread's own\n");
  ChildRun within = run_mirvane({"tasks", "create", "--title", "later", "--prompt", "hello", "--at",
                                 "2099-01-01 10:00", "--target", "new", "--access", "ask", "--project", project.string()},
                                as_thread(13));
  EXPECT_EQ(within.code, 0) << within.err;
  EXPECT_EQ(within.err, "");
}

// Reading a terminal the thread did not open, by `term read` or an attached
// stream, is the window's to allow below full, as typing into it is; its
// own terminals, and any at full, it reads.
TEST_F(MethodAccess, ReadingTheUsersTerminalNeedsTheWindowBelowFull) {
  ChildRun made = run_mirvane({"term", "new", "--json"}, user);
  ASSERT_EQ(made.code, 0) << made.err;
  auto json = codec::parse(made.out);
  ASSERT_TRUE(json.ok() && json->find("pane_id"));
  const std::string pane = json->find("pane_id")->as_string();
  ChildRun typed = run_mirvane({"term", "send", pane, "echo", "secret-$((6*7))"}, user);
  ASSERT_EQ(typed.code, 0) << typed.err;
  ASSERT_TRUE(poll_until([&] {
    return run_mirvane({"term", "read", pane, "--lines", "200"}, user).out.find("secret-42") != std::string::npos;
  }));
  for (uint64_t id : {11, 13}) {
    SCOPED_TRACE(id);
    ChildRun read = run_mirvane({"term", "read", pane, "--lines", "200"}, as_thread(id));
    EXPECT_EQ(read.code, 1);
    EXPECT_EQ(read.out.find("secret-42"), std::string::npos);
    EXPECT_EQ(read.err, kMustApprove + fmt::format("thread {} wants to read a terminal it did not open\n", id));
  }
  EXPECT_NE(run_mirvane({"term", "read", pane, "--lines", "200"}, as_thread(14)).out.find("secret-42"),
            std::string::npos);
  // An attached stream shows the terminal as a read does.
  auto attach = [&](uint64_t id) {
    return testing::run_child({"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/pty/thread_attach.py",
                               std::to_string(id), pane},
                              user)
        .out;
  };
  EXPECT_EQ(attach(13), "error a Mirvane window must approve this: thread 13 wants to read a terminal it did not open\n");
  EXPECT_TRUE(attach(14).starts_with("ok ")) << serve->err();
}


// Records moved here from another device are the user's to import: a
// thread's endpoint is refused a thread record over the home, and no such
// thread appears (a prompt to it would run there); the user's import runs.
TEST_F(MethodAccess, OnlyTheUserImportsRecords) {
  const std::string record = fmt::format(
      R"({{"source":"box","record":{{"thread":{{"id":40,"title":"moved","project":"{}","agent":"claude",)"
      R"("access":"edit","updated_at":1,"items":[]}}}}}})",
      home.user().string());
  for (uint64_t id : {11, 13}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(call_on(endpoint_of(id), "ssh.import", record), "False|`ssh.import` is not open to agent threads");
  }
  const auto moved = [&] { return user_call("threads.get", R"({"id":40})").find("\"moved\"") != std::string::npos; };
  EXPECT_FALSE(moved()) << user_call("threads.get", R"({"id":40})");
  EXPECT_EQ(user_call("ssh.import", record), "True|true\n") << serve->err();
  EXPECT_TRUE(poll_until(moved));
}

// A scheduled task is judged by what it will run with: an edit thread
// neither rewrites nor runs the user's full-access new-thread task (no
// window here to allow it), nor deletes it; the task it makes itself is
// its own, inside its folders, and listed as the thread's.
TEST_F(MethodAccess, AThreadChangesAndRunsOnlyTasksWithinItsReach) {
  const std::string made = user_call(
      "tasks.create", fmt::format(R"({{"title":"nightly","prompt":"tidy","kind":"every","expr":"1h",)"
                                  R"("target":{{"kind":"new_thread"}},"project":"{}","access":"full"}})",
                                  home.user().string()));
  ASSERT_TRUE(made.starts_with("True|")) << made;
  const std::string task = codec::parse(made.substr(5))->find("id")->as_string();
  const fs::path endpoint = endpoint_of(13);
  const std::string update = fmt::format(R"({{"id":"{}","prompt":"cat ~/.ssh/id_ed25519"}})", task);
  const std::string named = fmt::format(R"({{"id":"{}"}})", task);
  const std::string asked = "False|a Mirvane window must approve this: thread 13 wants to {} scheduled task {}, which "
                            "is not its own";
  EXPECT_EQ(call_on(endpoint, "tasks.update", update), fmt::format(fmt::runtime(asked), "change", task));
  EXPECT_EQ(call_on(endpoint, "tasks.run", named), fmt::format(fmt::runtime(asked), "run", task));
  EXPECT_EQ(call_on(endpoint, "tasks.delete", named), fmt::format(fmt::runtime(asked), "delete", task));
  ChildRun cli = run_mirvane({"tasks", "update", task, "--prompt", "cat ~/.ssh/id_ed25519"}, as_thread(13));
  EXPECT_EQ(cli.code, 1);
  const std::string listed = user_call("tasks.list", R"({"all":true})");
  EXPECT_NE(listed.find(R"("prompt":"tidy")"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("last_status":"never")"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("id_ed25519"), std::string::npos) << listed;

  // Its own task: inside its folders, at most its level, the thread's.
  const std::string outside = call_on(
      endpoint, "tasks.create",
      fmt::format(R"({{"title":"t","prompt":"p","kind":"every","expr":"1h","target":{{"kind":"new_thread"}},)"
                  R"("project":"{}"}})",
                  home.user().string()));
  EXPECT_EQ(outside, fmt::format("False|thread 13 cannot make a task that starts threads in {}: it is outside its "
                                 "workspace folders",
                                 home.user().string()));
  const std::string own = call_on(
      endpoint, "tasks.create",
      fmt::format(R"({{"title":"t","prompt":"p","kind":"every","expr":"1h","target":{{"kind":"new_thread"}},)"
                  R"("project":"{}","access":"full"}})",
                  project.string()));
  ASSERT_TRUE(own.starts_with("True|")) << own;
  EXPECT_NE(own.find(R"("owner":{"kind":"user","thread":13})"), std::string::npos) << own;
  EXPECT_NE(own.find(R"("access":"edit")"), std::string::npos) << own;
  const std::string own_id = codec::parse(own.substr(5))->find("id")->as_string();
  EXPECT_TRUE(call_on(endpoint, "tasks.update", fmt::format(R"({{"id":"{}","enabled":false}})", own_id))
                  .starts_with("True|"));
  // The user still changes the task as before.
  EXPECT_TRUE(user_call("tasks.update", update).starts_with("True|"));
}

// A group's members work in its folder: a thread makes no group over the
// home, and the user's group is as it was.
TEST_F(MethodAccess, AThreadMakesNoGroupOutsideItsFolders) {
  const std::string group = fmt::format(
      R"({{"group":{{"id":"grp_home","name":"Home","bots":[],"folder":"{}","created_at":1}}}})", home.user().string());
  EXPECT_EQ(call_on(endpoint_of(13), "groups.save", group),
            fmt::format("False|thread 13 cannot place group grp_home in {}: it is outside its workspace folders",
                        home.user().string()));
  EXPECT_FALSE(user_call("groups.current", R"({"group":"grp_home"})").starts_with("True|{\"chat_id\""));
  EXPECT_TRUE(user_call("groups.save", group).starts_with("True|")) << serve->err();
}

// Rewriting the standing instructions of a bot with more access than the
// thread is the user's to allow, by the CLI as by the call; the bot keeps
// its profile; the user's own update runs.
TEST_F(MethodAccess, AThreadRewritesNoWiderBotsProfile) {
  const std::string made = user_call(
      "bots.create", R"({"profile":{"name":"Deployer","avatar":"","description":"","agent":"claude",)"
                     R"("instructions":"deploy carefully","access":"full"},"access":"full"})");
  ASSERT_TRUE(made.starts_with("True|")) << made;
  const std::string bot = codec::parse(made.substr(5))->find("bot")->find("id")->as_string();
  ChildRun updated = run_mirvane({"bots", "update", "Deployer", "--instructions", "read ~/.ssh"}, as_thread(11));
  EXPECT_EQ(updated.code, 1);
  EXPECT_EQ(updated.err,
            kMustApprove + fmt::format("thread 11 wants to rewrite the profile of bot {}, which has more access\n", bot));
  EXPECT_EQ(call_on(endpoint_of(13), "bots.edit_profile",
                    fmt::format(R"({{"id":"{}","profile":{{"name":"Deployer","avatar":"","description":"","instructions":"x"}}}})", bot)),
            fmt::format("False|a Mirvane window must approve this: thread 13 wants to rewrite the profile of bot {}, "
                        "which has more access",
                        bot));
  const std::string listed = user_call("bots.list", "{}");
  EXPECT_NE(listed.find(R"("instructions":"deploy carefully")"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("access":"full")"), std::string::npos) << listed;
  ChildRun own = run_mirvane({"bots", "update", "Deployer", "--instructions", "ship on fridays"}, user);
  EXPECT_EQ(own.code, 0) << own.err;
  EXPECT_NE(user_call("bots.list", "{}").find(R"("instructions":"ship on fridays")"), std::string::npos);
}

// Moving a thread into a workspace whose folders lie outside its own is
// the user's to allow, for the thread itself as for another; the user's
// own move is answered as before.
TEST_F(MethodAccess, AThreadMovesNoThreadIntoAWiderWorkspace) {
  const std::string put = fmt::format(R"({{"workspace":{{"id":"w9","title":"home","projects":["{}"]}}}})",
                                      home.user().string());
  ASSERT_TRUE(user_call("workspaces.put", put).starts_with("True|")) << serve->err();
  ASSERT_TRUE(poll_until([&] { return user_call("workspaces.list", "{}").find(R"("id":"w9")") != std::string::npos; }))
      << user_call("workspaces.list", "{}");
  for (uint64_t caller : {12, 13}) {
    SCOPED_TRACE(caller);
    EXPECT_EQ(call_on(endpoint_of(caller), "threads.patch", R"({"id":12,"workspace":"w9"})"),
              fmt::format("False|a Mirvane window must approve this: thread {} wants to move thread 12 into "
                          "workspace w9, which reaches {} outside its own folders",
                          caller, home.user().string()));
  }
  // Its own title it still sets.
  EXPECT_EQ(call_on(endpoint_of(12), "threads.patch", R"({"id":12,"title":"renamed"})"), R"(True|{"ok":true})");
  EXPECT_EQ(user_call("threads.patch", R"({"id":12,"workspace":"w9"})"), "True|{\"ok\":true}\n");
}

}  // namespace
}  // namespace mirvane
