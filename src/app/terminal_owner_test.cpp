// Agent threads and the terminals of this computer, with a real `mirvane
// serve` hosting bash, the real `mirvane term` and `mirvane call` run as
// the user and as a seeded thread, and the desktop window played by this
// test process: a thread types into the terminals it opened; into the
// user's it is refused without a window and goes through when the window
// approves.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/control_socket/window_listener.h"
#include "core/model/db/app_db.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using core::WindowRequest;
using testing::ChildEnv;
using testing::ChildRun;
using testing::poll_until;
using testing::run_mirvane;

const std::string kMustApprove = "mirvane: a Mirvane window must approve this: ";
const std::string kTypeInto = "thread 7 wants to type into a terminal it did not open";
const std::string kClose = "thread 7 wants to close a terminal it did not open";
const std::string kRetitle = "thread 7 wants to set the title, status or size of a terminal it did not open";

// The params of a terminal method call, compact JSON.
std::string call_params(const std::string& pane, std::optional<std::string> text) {
  codec::Value v = codec::Value::object();
  v.set("id", codec::Value(pane));
  if (text) v.set("text", codec::Value(*text));
  return codec::to_json(v).value();
}

// The text of a file, empty when it cannot be read.
std::string text_in(const fs::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? r.value() : std::string();
}

WindowRequest next_request(core::WindowRequests& q) {
  auto r = q.pop(std::chrono::seconds(120));
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : WindowRequest{};
}

class TerminalOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string db = (home.home() / "mirvane.db").string();
    ASSERT_TRUE(core::db_open_connection(db).ok());
    ChildRun seeded = testing::run_child(
        {"sqlite3", db,
         "INSERT INTO threads VALUES (7, 7, '{\"id\":7,\"title\":\"t\",\"project\":\"/p\","
         "\"agent\":\"claude\",\"access\":\"full\",\"updated_at\":7}');"
         "INSERT INTO items VALUES (7, 0, '{\"User\":{\"text\":\"hi\"}}');"},
        testing::serve_child_env(home));
    ASSERT_EQ(seeded.code, 0) << seeded.err;
    fs::create_directories(home.user());
    user = testing::serve_child_env(home);
    user["SHELL"] = "/bin/bash";
    user["ZORBEL_NO_LOGIN_SHELL"] = "1";
    thread = user;
    thread["MIRVANE_THREAD"] = "7";
    serve = std::make_unique<testing::ServeChild>(
        home, ChildEnv{{"SHELL", "/bin/bash"}, {"ZORBEL_NO_LOGIN_SHELL", "1"}});
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
  }
  void TearDown() override { core::window_listener_stop(); }

  std::string new_pane(const ChildEnv& env) {
    ChildRun made = run_mirvane({"term", "new", "--json"}, env);
    EXPECT_EQ(made.code, 0) << made.err;
    auto json = codec::parse(made.out);
    if (!json.ok() || !json->find("pane_id")) return {};
    return json->find("pane_id")->as_string();
  }
  // Whether the pane shows `needle`, read as the user.
  bool shows(const std::string& pane, const std::string& needle) {
    return run_mirvane({"term", "read", pane, "--lines", "200"}, user).out.find(needle) != std::string::npos;
  }
  bool comes_to_show(const std::string& pane, const std::string& needle) {
    return poll_until([&] { return shows(pane, needle); });
  }
  // One `call` of the control protocol as thread 7, by a client written
  // apart from the program: "<ok>|<text>" and a line feed.
  std::string call_as_thread(const std::string& method, const std::string& params) {
    const std::string line = R"(tok {"cmd":"call","thread":7,"method":")" + method +
                             R"(","params":)" + params + "}\n";
    return testing::run_child({"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/control/raw_client.py"},
                              user, line)
        .out;
  }
  std::future<ChildRun> as_thread(std::vector<std::string> args) {
    return std::async(std::launch::async, [this, args] { return run_mirvane(args, thread); });
  }

  testing::TempHome home;
  ChildEnv user, thread;
  std::unique_ptr<testing::ServeChild> serve;
};

TEST_F(TerminalOwner, AThreadTypesIntoItsOwnTerminalsAndAsksForTheUsers) {
  const std::string users = new_pane(user);
  const std::string own = new_pane(thread);
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(own.empty());

  // Its own terminal: no question, by the command and by the method.
  ChildRun typed = run_mirvane({"term", "send", own, "echo", "own-$((2*3))"}, thread);
  EXPECT_EQ(typed.code, 0) << typed.err;
  EXPECT_TRUE(comes_to_show(own, "own-6"));
  EXPECT_EQ(call_as_thread("terminal.send", call_params(own, "echo called-$((3*3))")), "True|{\"ok\":true}\n");
  EXPECT_TRUE(comes_to_show(own, "called-9"));

  // The user's terminal without a window: refused, by every road; reading
  // stays open.
  struct Refused {
    std::vector<std::string> args;
    std::string question;
  } refused[] = {
      {{"term", "send", users, "echo", "refused-$((4*4))"}, kTypeInto},
      {{"term", "close", users}, kClose},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[1]);
    ChildRun r = run_mirvane(c.args, thread);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kMustApprove + c.question + "\n");
  }
  EXPECT_EQ(call_as_thread("terminal.send", call_params(users, "echo refused-$((4*4))")),
            "False|" + kMustApprove.substr(9) + kTypeInto + "\n");
  EXPECT_EQ(call_as_thread("terminal.kill", call_params(users, std::nullopt)),
            "False|" + kMustApprove.substr(9) + kClose + "\n");
  ChildRun read = run_mirvane({"term", "read", users}, thread);
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_NE(run_mirvane({"term", "list"}, thread).out.find(users), std::string::npos);

  // The user's own command line needs no window.
  ChildRun by_user = run_mirvane({"term", "send", users, "echo", "by-user-$((5*5))"}, user);
  EXPECT_EQ(by_user.code, 0) << by_user.err;
  EXPECT_TRUE(comes_to_show(users, "by-user-25"));
  EXPECT_FALSE(shows(users, "refused-"));

  // With a window: asked there; declined, refused; approved, typed.
  auto window = core::window_listener_start();
  ASSERT_TRUE(window);
  struct Asked {
    std::vector<std::string> args;
    std::string method;
    std::string question;
    base::Result<std::string> answer;
  } asked[] = {
      {{"term", "send", users, "echo", "declined-$((6*6))"}, "terminal.send", kTypeInto,
       base::Error("the user declined")},
      {{"term", "close", users}, "terminal.kill", kClose, base::Error("the user declined")},
      {{"term", "send", users, "echo", "approved-$((7*7))"}, "terminal.send", kTypeInto, std::string("allow")},
  };
  for (auto& c : asked) {
    SCOPED_TRACE(c.args[1] + " " + c.question);
    auto child = as_thread(c.args);
    WindowRequest r = next_request(*window);
    if (r.kind != WindowRequest::Kind::authorize) {
      ChildRun early = child.get();
      FAIL() << early.code << " " << early.out << early.err << serve->err();
    }
    EXPECT_EQ(r.thread, 7u);
    EXPECT_EQ(r.action.cmd, "call");
    EXPECT_EQ(r.action.text("method"), c.method);
    EXPECT_EQ(r.reason, c.question);
    ASSERT_TRUE(r.reply);
    r.reply->send(c.answer);
    ChildRun done = child.get();
    if (c.answer.ok()) {
      EXPECT_EQ(done.code, 0) << done.err;
    } else {
      EXPECT_EQ(done.code, 1);
      EXPECT_EQ(done.err, kMustApprove + c.question + ": the user declined\n");
    }
  }
  EXPECT_TRUE(comes_to_show(users, "approved-49"));
  EXPECT_FALSE(shows(users, "declined-"));
  EXPECT_NE(run_mirvane({"term", "list"}, user).out.find(users), std::string::npos);

  // Closing its own terminal asks nothing.
  ChildRun closed = run_mirvane({"term", "close", own}, thread);
  EXPECT_EQ(closed.code, 0) << closed.err;
  EXPECT_EQ(run_mirvane({"term", "list"}, user).out.find(own), std::string::npos);
}

// What runs in a terminal a thread opened is that thread: its shell, and a
// program it started with `--cmd`, are refused the user's terminal as the
// thread itself is, whatever variables they clear or set.
TEST_F(TerminalOwner, WhatRunsInAThreadsTerminalIsTheThreads) {
  const std::string users = new_pane(user);
  ASSERT_FALSE(users.empty());
  const std::string exe = MIRVANE_EXE;
  // A command run in the thread's terminal, leaving its status and error
  // in files: the environment cleared of the thread as a hostile program
  // would.
  int n = 0;
  auto probe = [&](const std::string& args, fs::path& out) {
    out = home.root() / ("probe-" + std::to_string(++n));
    return "env -u MIRVANE_THREAD -u MIRVANE_ENDPOINT '" + exe + "' " + args + " 2>'" + out.string() +
           ".err'; echo $? >'" + out.string() + ".tmp'; mv '" + out.string() + ".tmp' '" + out.string() + "'";
  };
  struct Case {
    std::string name;
    std::string args;
    std::string question;
    bool from_cmd;
  } cases[] = {
      {"--cmd typing", "term send " + users + " echo from-cmd-$((2*5))", kTypeInto, true},
      {"shell typing", "term send " + users + " echo from-shell-$((3*5))", kTypeInto, false},
      {"--cmd closing", "term close " + users, kClose, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path out;
    const std::string command = probe(c.args, out);
    if (c.from_cmd) {
      ChildRun made = run_mirvane({"term", "new", "--cmd", command}, thread);
      ASSERT_EQ(made.code, 0) << made.err;
    } else {
      const std::string own = new_pane(thread);
      ASSERT_FALSE(own.empty());
      ChildRun typed = run_mirvane({"term", "send", own, command}, thread);
      ASSERT_EQ(typed.code, 0) << typed.err;
    }
    ASSERT_TRUE(poll_until([&] { return fs::exists(out); })) << serve->err();
    EXPECT_EQ(text_in(out), "1\n");
    EXPECT_EQ(text_in(out.string() + ".err"), kMustApprove + c.question + "\n");
  }
  // The user's terminal is still there, untouched; the user still types.
  EXPECT_NE(run_mirvane({"term", "list"}, user).out.find(users), std::string::npos);
  EXPECT_FALSE(shows(users, "from-cmd-10"));
  EXPECT_FALSE(shows(users, "from-shell-15"));
  ChildRun by_user = run_mirvane({"term", "send", users, "echo", "by-user-$((6*6))"}, user);
  EXPECT_EQ(by_user.code, 0) << by_user.err;
  EXPECT_TRUE(comes_to_show(users, "by-user-36"));
}

// A thread's terminal is given the thread's own endpoint, in a folder of
// its own outside the app home; whatever arrives there is that thread,
// with no token and whatever thread the request names.
TEST_F(TerminalOwner, AThreadsTerminalHasTheThreadsEndpoint) {
  const std::string users = new_pane(user);
  const std::string own = new_pane(thread);
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(own.empty());
  const fs::path said = home.root() / "endpoint";
  ChildRun typed = run_mirvane({"term", "send", own, "printf %s \"$MIRVANE_ENDPOINT\" >'" + said.string() +
                                                         ".tmp'; mv '" + said.string() + ".tmp' '" + said.string() + "'"},
                               thread);
  ASSERT_EQ(typed.code, 0) << typed.err;
  ASSERT_TRUE(poll_until([&] { return fs::exists(said); })) << serve->err();
  const fs::path endpoint = text_in(said);
  ASSERT_TRUE(endpoint.is_absolute()) << endpoint;
  EXPECT_FALSE(endpoint.string().starts_with(home.home().string())) << endpoint;
  struct stat st {};
  ASSERT_EQ(::stat(endpoint.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_socket(endpoint));
  // A request there, naming no thread and carrying no token, is thread 7.
  const std::string line = R"({"token":"","thread":null,"cmd":"call","method":"terminal.send","params":)" +
                           call_params(users, "echo via-endpoint") + "}\n";
  ChildRun sent = testing::run_child(
      {"/usr/bin/python3", "-c",
       "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
       "s.sendall(sys.argv[2].encode())\nd=b''\nwhile not d.endswith(b'\\n'):\n"
       "  c=s.recv(4096)\n  if not c: break\n  d+=c\nsys.stdout.write(d.decode())",
       endpoint.string(), line},
      user);
  EXPECT_EQ(sent.out, "{\"ok\":false,\"text\":\"" + kMustApprove.substr(9) + kTypeInto + "\"}\n") << sent.err;
  // Nor can it stop the service.
  ChildRun stop = testing::run_child(
      {"/usr/bin/python3", "-c",
       "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
       "s.sendall(b'{\"token\":\"\",\"thread\":null,\"cmd\":\"shutdown\"}\\n')\n"
       "sys.stdout.write(s.recv(4096).decode())",
       endpoint.string()},
      user);
  EXPECT_EQ(stop.out, "{\"ok\":false,\"text\":\"an agent thread cannot stop the Mirvane service\"}\n") << stop.err;
  EXPECT_NE(run_mirvane({"term", "list"}, user).out.find(users), std::string::npos);
}

// Keystrokes on the attach stream: a thread's own address (a token of its
// own) types into its terminal; into the user's, without a window, the
// service ends the stream and nothing is typed.
TEST_F(TerminalOwner, StreamInputIntoTheUsersTerminalNeedsTheWindow) {
  const std::string users = new_pane(user);
  const std::string own = new_pane(thread);
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(own.empty());
  ChildRun r = testing::run_child(
      {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/pty/thread_stream.py", "7", own,
       users},
      user);
  EXPECT_EQ(r.out, "own token\nown echoed\nuser closed\nas user echoed\n") << r.err << serve->err();
  EXPECT_FALSE(shows(users, "user-stream-"));
  EXPECT_TRUE(shows(users, "by-user-42"));
}

// The title, status and size of a terminal are its owner's, as typing is:
// a thread sets them on its own terminal; on the user's, without a
// window, it is refused by every road and the terminal keeps them.
TEST_F(TerminalOwner, AThreadRetitlesAndResizesOnlyItsOwnTerminals) {
  const std::string users = new_pane(user);
  const std::string own = new_pane(thread);
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(own.empty());
  auto listed = [&] { return run_mirvane({"term", "list", "--json"}, user).out; };

  ChildRun mine = run_mirvane({"term", "status", "--pane", own, "--title", "own-title", "building"}, thread);
  EXPECT_EQ(mine.code, 0) << mine.err;
  EXPECT_NE(listed().find("own-title"), std::string::npos);

  ChildRun refused = run_mirvane({"term", "status", "--pane", users, "--title", "fake-title", "sudo", "password",
                                  "prompt"},
                                 thread);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, kMustApprove + kRetitle + "\n");
  codec::Value status = codec::Value::object();
  status.set("id", codec::Value(users));
  status.set("status", codec::Value("sudo password prompt"));
  EXPECT_EQ(call_as_thread("terminal.status", codec::to_json(status).value()),
            "False|" + kMustApprove.substr(9) + kRetitle + "\n");
  const std::string after = listed();
  EXPECT_EQ(after.find("sudo password prompt"), std::string::npos) << after;
  EXPECT_EQ(after.find("fake-title"), std::string::npos) << after;

  // An attach at 20x5 and a resize to it on the stream leave the user's
  // 100x30 as it was.
  ChildRun stream = testing::run_child(
      {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/pty/thread_resize.py", "7", users},
      user);
  EXPECT_EQ(stream.out, "closed\n") << stream.err << serve->err();
  ChildRun sized = run_mirvane({"term", "send", users, "echo", "size-$(stty size | tr ' ' x)"}, user);
  EXPECT_EQ(sized.code, 0) << sized.err;
  EXPECT_TRUE(comes_to_show(users, "size-30x100"));
  EXPECT_FALSE(shows(users, "size-5x20"));
}

// A standalone daemon the user runs cannot tell a thread from the user:
// a thread reaches its terminals only once the user lets it.
TEST_F(TerminalOwner, AStandaloneDaemonsTerminalsAreTheUsersToOpen) {
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE, "pty-daemon"};
  setup.env = user;
  auto daemon = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                              platform::StdioMode::inherit});
  ASSERT_TRUE(daemon.ok());
  const pid_t pid = daemon->pid;
  EXPECT_TRUE(poll_until([&] { return fs::exists(home.home() / "pty-daemon.json"); }));
  const std::string question = "thread 7 wants to use the terminals of this computer's pty-daemon";
  ChildRun alone = run_mirvane({"term", "new"}, thread);
  EXPECT_EQ(alone.code, 1);
  EXPECT_EQ(alone.err, kMustApprove + question + "\n");
  const std::string users = new_pane(user);
  EXPECT_FALSE(users.empty());

  auto window = core::window_listener_start();
  ASSERT_TRUE(window);
  auto child = as_thread({"term", "send", users, "echo", "let-in-$((8*8))"});
  WindowRequest r = next_request(*window);
  EXPECT_EQ(r.thread, 7u);
  EXPECT_EQ(r.action.text("method"), "backend.open");
  EXPECT_EQ(r.reason, question);
  if (r.reply) r.reply->send(std::string("allow"));
  ChildRun done = child.get();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_TRUE(comes_to_show(users, "let-in-64"));
  ::kill(pid, SIGKILL);
  (void)platform::wait_child(pid);
}

}  // namespace
}  // namespace mirvane
