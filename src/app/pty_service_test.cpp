// Persistent terminals for real: `mirvane pty-daemon` and `mirvane serve`
// hosting bash on pseudo terminals, driven by python3-websockets (the
// protocol, bad input, screens compared with tmux and pyte) and by the
// real `mirvane term` commands.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/terminal_model/workspace_store.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ChildEnv;
using testing::poll_until;
using testing::run_child;
using testing::run_mirvane;

const std::string kClient = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/pty/pty_client.py";

ChildEnv env_of(const testing::TempHome& home) {
  ChildEnv env = testing::child_env(home);
  env["SHELL"] = "/bin/bash";
  env["ZORBEL_NO_LOGIN_SHELL"] = "1";
  fs::create_directories(home.user());
  return env;
}

std::optional<codec::Value> json_file(const fs::path& p) {
  auto text = base::read_file(p);
  if (!text.ok()) return std::nullopt;
  auto v = codec::parse(text.value());
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

// A standalone daemon in the test's home, stopped at the end.
class DaemonChild {
 public:
  explicit DaemonChild(const ChildEnv& env) {
    platform::ProcessSetup setup;
    setup.argv = {MIRVANE_EXE, "pty-daemon"};
    setup.env = env;
    auto child = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                               platform::StdioMode::inherit});
    EXPECT_TRUE(child.ok());
    if (child.ok()) pid_ = child->pid;
  }
  ~DaemonChild() {
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
  }
  pid_t pid() const { return pid_; }
  std::optional<int> wait_exit() {
    poll_until([&] {
      auto r = platform::try_reap(pid_);
      if (r.ok() && r.value()) code_ = r.value()->code;
      return code_.has_value();
    });
    return code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

std::string daemon_url(const testing::TempHome& home, pid_t pid) {
  std::string url;
  EXPECT_TRUE(poll_until([&] {
    auto info = json_file(home.home() / "pty-daemon.json");
    if (!info || !info->find("pid") || info->find("pid")->as_u64() != static_cast<uint64_t>(pid)) return false;
    url = "ws://127.0.0.1:" + std::to_string(info->find("port")->as_u64()) +
          "/pty?token=" + info->find("token")->as_string();
    return true;
  }));
  return url;
}

testing::ChildRun client(const std::string& url, const ChildEnv& env, const std::string& scenario) {
  return run_child({"/usr/bin/python3", kClient, url, scenario}, env);
}

TEST(PtyDaemon, ServesEveryRequestWithRealShells) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  DaemonChild daemon(env);
  const std::string url = daemon_url(home, daemon.pid());
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(fs::status(home.home() / "pty-daemon.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const char* scenario : {"requests", "bad_input"}) {
    auto r = client(url, env, scenario);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("ok ") + scenario + "\n"), std::string::npos) << r.out;
  }
}

TEST(PtyDaemon, ScreensMatchTmuxAndTheReplay) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  DaemonChild daemon(env);
  const std::string url = daemon_url(home, daemon.pid());
  ASSERT_FALSE(url.empty());
  for (const std::string scenario : {"tmux", "reattach"}) {
    auto r = client(url, env, scenario);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ok " + scenario + "\n"), std::string::npos) << r.out;
  }
}

TEST(PtyDaemon, OneAtATimeAndStoppedByTheCommandLine) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  DaemonChild daemon(env);
  ASSERT_FALSE(daemon_url(home, daemon.pid()).empty());
  const std::string pid = std::to_string(daemon.pid());
  auto second = run_mirvane({"pty-daemon", "extra"}, env);
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "mirvane: pty-daemon is already running (pid " + pid + ")\n");
  auto status = run_mirvane({"term", "daemon", "status"}, env);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.out.rfind("pty-daemon running (pid " + pid + ", port ", 0), 0u) << status.out;
  EXPECT_NE(status.out.find(", protocol 1, v"), std::string::npos) << status.out;

  auto stop = run_mirvane({"term", "daemon", "stop"}, env);
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_EQ(stop.out, "pty-daemon stopped (pid " + pid + ").\n");
  EXPECT_EQ(daemon.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(home.home() / "pty-daemon.json"));
  EXPECT_EQ(run_mirvane({"term", "daemon", "status"}, env).out, "pty-daemon is not running.\n");
  // A record naming a process of another program is not signalled.
  ASSERT_TRUE(base::write_file_atomic(home.home() / "pty-daemon.json",
                                      R"({"pid":1,"port":4100,"token":"t","protocol":1,"version":"x"})")
                  .ok());
  EXPECT_EQ(run_mirvane({"term", "daemon", "stop"}, env).out, "pty-daemon is not running.\n");
}

// `mirvane term` against a real service hosting the terminals itself.
TEST(PtyServe, TermCommandsDriveARealShell) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  testing::ServeChild serve(home, {{"SHELL", "/bin/bash"}, {"ZORBEL_NO_LOGIN_SHELL", "1"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const fs::path work = home.root() / "work";
  fs::create_directories(work);

  auto made = run_mirvane({"term", "new", "--cwd", work.string(), "--json"}, env);
  ASSERT_EQ(made.code, 0) << made.err;
  auto made_json = codec::parse(made.out);
  ASSERT_TRUE(made_json.ok());
  const std::string pane = made_json->find("pane_id")->as_string();

  // The terminal outlives the command that made it.
  auto sent = run_mirvane({"term", "send", pane, "echo", "from-cli-$((3*5))", "\"$PWD\""}, env);
  EXPECT_EQ(sent.code, 0) << sent.err;
  std::string text;
  EXPECT_TRUE(poll_until([&] {
    text = run_mirvane({"term", "read", pane, "--lines", "20"}, env).out;
    return text.find("from-cli-15 " + work.string() + "\n") != std::string::npos;
  })) << text;

  auto status = run_mirvane({"term", "status", "--pane", pane, "--kind", "working", "running", "tests"}, env);
  EXPECT_EQ(status.code, 0) << status.err;
  auto listed = run_mirvane({"term", "list"}, env);
  EXPECT_NE(listed.out.find(pane + "\t[working: running tests]\t-\tTerminal\t" + work.string() + "\n"),
            std::string::npos)
      << listed.out;

  // The sync listener's /pty route reaches the same terminals.
  auto core = json_file(home.home() / "core.json");
  ASSERT_TRUE(core);
  const std::string route = "ws://127.0.0.1:" + std::to_string(core->find("port")->as_u64()) +
                            "/pty?token=" + core->find("token")->as_string();
  auto via_route = run_child(
      {"/usr/bin/python3", "-c",
       "import asyncio, json, sys, websockets\n"
       "async def main():\n"
       "  async with websockets.connect(sys.argv[1]) as ws:\n"
       "    assert ws.response_headers['x-mirvane-service'] == 'pty'\n"
       "    await ws.send(json.dumps({'list': True}))\n"
       "    print(' '.join(s['id'] for s in json.loads(await ws.recv())['sessions']))\n"
       "asyncio.run(main())\n",
       route},
      env);
  EXPECT_EQ(via_route.out, pane + "\n") << via_route.err;

  auto closed = run_mirvane({"term", "close", pane, "--json"}, env);
  EXPECT_EQ(closed.code, 0) << closed.err;
  EXPECT_EQ(closed.out, "{\n  \"ok\": true,\n  \"killed\": true\n}\n");
  EXPECT_EQ(run_mirvane({"term", "list"}, env).out, "No active terminal sessions.\n");
  auto gone = run_mirvane({"term", "read", pane}, env);
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.err, "mirvane: terminal session not found: " + pane + "\n");
}

// Every pane of the stored layout, with its page.
std::vector<std::string> layout_panes() {
  std::vector<std::string> out;
  for (const auto& [id, ws] : core::TerminalWorkspaceStore::load().workspaces)
    for (const auto& page : ws.pages)
      for (const auto& tab : page.tabs)
        for (const auto& pane : tab.pane_ids()) out.push_back(page.id + "/" + pane);
  return out;
}

// `--cwd` names a folder as the caller sees it: a relative one is taken
// from the caller's current folder, not the service's. A terminal that
// does not start leaves no page or pane behind.
TEST(PtyServe, TermTakesTheCallersFolderAndLeavesNoDeadPage) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  testing::ServeChild serve(home, {{"SHELL", "/bin/bash"}, {"ZORBEL_NO_LOGIN_SHELL", "1"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const fs::path caller = home.root() / "caller";
  fs::create_directories(caller / "m" / "sub");

  auto made = run_mirvane({"term", "new", "--cwd", "m", "--json"}, env, caller);
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string pane = codec::parse(made.out).value().find("pane_id")->as_string();
  auto split = run_mirvane({"term", "split", "--pane", pane, "--cwd", "./m/sub/", "--json"}, env, caller);
  ASSERT_EQ(split.code, 0) << split.err;
  const std::string second = codec::parse(split.out).value().find("pane_id")->as_string();
  for (const auto& [id, folder] : {std::pair{pane, caller / "m"}, std::pair{second, caller / "m" / "sub"}}) {
    SCOPED_TRACE(id);
    auto sent = run_mirvane({"term", "send", id, "echo", "at-$((2*4))", "\"$PWD\""}, env);
    EXPECT_EQ(sent.code, 0) << sent.err;
    std::string text;
    EXPECT_TRUE(poll_until([&] {
      text = run_mirvane({"term", "read", id, "--lines", "20"}, env).out;
      return text.find("at-8 " + folder.string() + "\n") != std::string::npos;
    })) << text;
  }

  const std::vector<std::string> before = layout_panes();
  ASSERT_EQ(before.size(), 2u);
  const std::vector<std::vector<std::string>> failing = {
      {"term", "new", "--cwd", "missing"},
      {"term", "new", "--page", "p", "--cwd", (caller / "missing").string()},
      {"term", "split", "--pane", pane, "--cwd", "missing"},
  };
  for (const auto& args : failing) {
    SCOPED_TRACE(args[1] + " " + args.back());
    auto r = run_mirvane(args, env, caller);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "mirvane: Terminal directory is unavailable: " + (caller / "missing").string() + "\n");
    EXPECT_EQ(layout_panes(), before);
  }
}

// While the service is down, the user's `mirvane term` commands reach a
// standalone daemon that runs.
TEST(PtyDaemon, TermCommandsReachTheDaemonWhileTheServiceIsDown) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  DaemonChild daemon(env);
  ASSERT_FALSE(daemon_url(home, daemon.pid()).empty());
  auto made = run_mirvane({"term", "new", "--json"}, env);
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string pane = codec::parse(made.out).value().find("pane_id")->as_string();
  auto sent = run_mirvane({"term", "send", pane, "echo", "alone-$((6*7))"}, env);
  EXPECT_EQ(sent.code, 0) << sent.err;
  EXPECT_TRUE(poll_until([&] {
    return run_mirvane({"term", "read", pane}, env).out.find("alone-42\n") != std::string::npos;
  }));
  EXPECT_NE(run_mirvane({"term", "list"}, env).out.find(pane), std::string::npos);
  auto closed = run_mirvane({"term", "close", pane}, env);
  EXPECT_EQ(closed.code, 0) << closed.err;
  EXPECT_EQ(run_mirvane({"term", "list"}, env).out, "No active terminal sessions.\n");
}

// A killed service hangs its terminals up: no shell is left running, and
// none is left unreaped.
TEST(PtyServe, KilledServiceLeavesNoShell) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  testing::ServeChild serve(home, {{"SHELL", "/bin/bash"}, {"ZORBEL_NO_LOGIN_SHELL", "1"}});
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto made = run_mirvane({"term", "new"}, env);
  ASSERT_EQ(made.code, 0) << made.err;
  auto listed = run_mirvane({"term", "list", "--json"}, env);
  auto sessions = codec::parse(listed.out);
  ASSERT_TRUE(sessions.ok()) << listed.out;
  const auto& all = sessions->find("sessions")->as_array();
  ASSERT_EQ(all.size(), 1u);
  const pid_t shell = static_cast<pid_t>(all[0].find("pid")->as_u64());
  ASSERT_GT(shell, 0);
  ASSERT_EQ(::kill(shell, 0), 0);
  ::kill(serve.pid(), SIGKILL);
  serve.wait_exit();
  EXPECT_TRUE(poll_until([&] {
    std::ifstream stat("/proc/" + std::to_string(shell) + "/stat");
    return !stat.good();
  })) << "the shell " << shell << " is still there";
}

// With a standalone daemon running, the service uses it: terminals made
// through the service live in the daemon and survive the service.
TEST(PtyServe, UsesAStandaloneDaemonSoTerminalsOutliveTheService) {
  testing::TempHome home;
  const ChildEnv env = env_of(home);
  DaemonChild daemon(env);
  const std::string url = daemon_url(home, daemon.pid());
  ASSERT_FALSE(url.empty());
  std::string pane;
  {
    testing::ServeChild serve(home, {{"SHELL", "/bin/bash"}, {"ZORBEL_NO_LOGIN_SHELL", "1"}});
    ASSERT_TRUE(serve.wait_ready()) << serve.err();
    auto made = run_mirvane({"term", "new"}, env);
    ASSERT_EQ(made.code, 0) << made.err;
    pane = made.out.substr(0, made.out.find('\n'));
    // The sync listener's /pty route passes each connection on to the
    // standalone daemon; one ended connection leaves the route serving.
    auto core = json_file(home.home() / "core.json");
    ASSERT_TRUE(core);
    const std::string route = "ws://127.0.0.1:" + std::to_string(core->find("port")->as_u64()) +
                              "/pty?token=" + core->find("token")->as_string();
    for (int round = 0; round < 2; ++round) {
      auto via_route = run_child({"/usr/bin/python3", "-c",
                                  "import asyncio, json, sys, websockets\n"
                                  "async def main():\n"
                                  "  async with websockets.connect(sys.argv[1]) as ws:\n"
                                  "    await ws.send(json.dumps({'list': True}))\n"
                                  "    print(' '.join(s['id'] for s in json.loads(await ws.recv())['sessions']))\n"
                                  "asyncio.run(main())\n",
                                  route},
                                 env);
      EXPECT_EQ(via_route.out, pane + "\n") << round << via_route.err << serve.err();
    }
    ::kill(serve.pid(), SIGKILL);
    serve.wait_exit();
  }
  auto listed = run_child({"/usr/bin/python3", "-c",
                           "import asyncio, json, sys, websockets\n"
                           "async def main():\n"
                           "  async with websockets.connect(sys.argv[1]) as ws:\n"
                           "    await ws.send(json.dumps({'list': {}}))\n"
                           "    r = json.loads(await ws.recv())\n"
                           "    print(' '.join(s['id'] + ':' + str(s['exited']) for s in r['sessions']))\n"
                           "asyncio.run(main())\n",
                           url},
                          env);
  EXPECT_EQ(listed.out, pane + ":False\n") << listed.err;
}

}  // namespace
}  // namespace mirvane
