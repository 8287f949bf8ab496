#include "core/serve/dispatch/device_dispatch.h"

#include "base/codec/codec.h"
#include "core/links/pty_host/pty_client.h"
#include "core/serve/dispatch/file_upload.h"
#include "core/links/sync/sync_state.h"
#include "core/model/terminal_model/terminal_pages.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/threads/thread_scopes.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

codec::Value json(std::string_view t) { return *codec::parse(t, codec::Keys::keep_repeated); }

// The reply as compact JSON, or "error: " and the error with its causes.
std::string call(std::string method, std::string_view params, bool from_device = true) {
  auto r = testing::run_async(handle_device_method(std::move(method), json(params),
                                                   DeviceCaller{from_device, {}}));
  if (!r.ok()) return "error: " + r.error().full();
  return *codec::to_json(*r);
}

class DeviceDispatch : public ::testing::Test {
 protected:
  void SetUp() override { sync_state_reset_for_tests(); }
  void TearDown() override { sync_state_reset_for_tests(); }
  testing::TempHome home_;
};

TEST_F(DeviceDispatch, RoutesNamesAndAnswersWhatThisBuildCannotServe) {
  struct Case {
    std::string method;
    std::string params;
    std::string reply;
  };
  const std::vector<Case> cases = {
      // Names nothing serves, however close to a served one.
      {"", "{}", "error: unknown method ''"},
      {"fs.readx", "{}", "error: unknown method 'fs.readx'"},
      {"Terminal.send", "{}", "error: unknown method 'Terminal.send'"},
      {"threads.deletex", "{}", "error: unknown method 'threads.deletex'"},
      {"git.status", "{}", "error: unknown method 'git.status'"},
      {" bots.list", "{}", "error: unknown method ' bots.list'"},
      // The hub's methods without a hub.
      {"agents.args_get", "{}", "error: Mirvane is not ready on that device"},
      {"bots.create", "{}", "error: Mirvane is not ready on that device"},
      // The IM channel methods check their parameters first.
      {"jovix.admin_telegram_connect", R"({"botToken":"  "})", "error: botToken is required"},
      {"jovix.admin_Overview", "{}", "error: unknown desktop jovix method 'jovix.admin_Overview'"},
      // Other devices reach them by their admin_ names only.
      {"jovix.overview", "{}", "error: unknown jovix sync method 'jovix.overview'"},
      {"brindlow.save", "{}", "error: unknown brindlow sync method 'brindlow.save'"},
      // Plain connector names are the agent methods, behind their guard.
      {"connectors.save", "{}", "error: Pelluro is not connected. Sign in with account.mirvane.app in Settings \u2192 Cloud account."},
      {"connectors.admin_Save", "{}", "error: unknown desktop connector method 'connectors.admin_Save'"},
      // Params that are no object read as having no keys.
      {"browser.call", "null", "error: action is required"},
      {"browser.call", R"({"action":7,"tool":"shot","mode":"Auto"})",
       "error: unknown browser mode `Auto` (expected: auto, user, headless)"},
      {"browser.call", R"({"tool":"click","mode":"user"})",
       "error: extension_not_connected: Mirvane Browser Extension is not connected. Install the extension in "
       "Chrome and check Settings → Automation."},
      {"browser.stop", R"({"session":"  "})", R"({"ok":true,"session":"default"})"},
      {"browser.stop", R"({"session":" t9 "})", R"({"ok":true,"session":"t9"})"},
      {"computer.call", "[1]", "error: action is required"},
      {"computer.call", R"({"action":"click"})", "error: Computer Use requires macOS"},
      {"computer.stop", "null", R"({"ok":true,"supported":false})"},
      // The terminal methods check their id before asking the PTY service.
      {"terminal.send", R"({"id":5})", "error: id is required"},
      {"terminal.read", "{}", "error: id is required"},
      {"terminal.kill", "{}", "error: id is required"},
      {"core.update", "{}", "error: This device runs the desktop app; update it in Settings → About."},
      {"projects.logo", R"({"path":"relative/dir"})", "null"},
      {"projects.logo", "{}", "error: path is required"},
      // The sync handlers' parameter rules.
      {"threads.get", R"({"id":"7"})", "error: id is required"},
      {"threads.get", R"({"id":-1})", "error: id is required"},
      {"threads.get", R"({"id":1.5})", "error: id is required"},
      {"threads.get", R"({"id":7})", "null"},
      {"threads.list", "{}", "[]"},
      {"workspaces.delete", R"({"id":3})", "error: id is required"},
      {"git.project", "{}", "error: path is required"},
      {"bots.memory_get", R"({"id":".."})", "error: invalid bot or group ID"},
      {"machine.info", "null", ""},
  };
  for (const auto& c : cases) {
    std::string got = call(c.method, c.params);
    if (c.method == "machine.info") {
      EXPECT_TRUE(got.ends_with(R"(,"threads":2,"version":"0.1.44","self_update":false})")) << got;
      continue;
    }
    EXPECT_EQ(got, c.reply) << c.method << " " << c.params;
  }
}

// Polls `get` until `done` holds of its answer, for at most 30 s.
template <typename Get, typename Done>
std::string wait_for(Get get, Done done) {
  std::string got;
  for (int i = 0; i < 300; ++i) {
    got = get();
    if (done(got)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return got;
}

codec::Value attach_request(const std::string& id, const std::filesystem::path& cwd) {
  codec::Value p = codec::Value::object();
  p.set("id", codec::Value(id));
  p.set("cwd", codec::Value(cwd.string()));
  p.set("cols", codec::Value(uint64_t{80}));
  p.set("rows", codec::Value(uint64_t{24}));
  p.set("restart", codec::Value(false));
  p.set("command", codec::Value("cat"));
  codec::Value r = codec::Value::object();
  r.set("attach", std::move(p));
  return r;
}

TEST_F(DeviceDispatch, TerminalMethodsDriveTheMachinesPersistentShells) {
  const auto url = pty_daemon_url();
  ASSERT_TRUE(url);
  ASSERT_TRUE(pty_daemon_request(*url, attach_request("dd-t1", home_.root())).ok());
  EXPECT_NE(call("terminal.sessions", "{}").find(R"({"id":"dd-t1","cwd":)"), std::string::npos);

  // Typed text reaches the program (cat echoes it), Enter pressed by default.
  EXPECT_EQ(call("terminal.send", R"({"id":"dd-t1","text":"ping-42"})"), R"({"ok":true})");
  // The terminal's echo and cat's copy both in before the next text, so a
  // slow cat cannot print its copy after it.
  (void)wait_for([] { return call("terminal.read", R"({"id":"dd-t1","lines":9999})"); },
                 [](const std::string& got) { return got.find("ping-42\\nping-42") != std::string::npos; });
  EXPECT_EQ(call("terminal.send", R"({"id":"dd-t1","text":"-no-enter","enter":false})"), R"({"ok":true})");
  const std::string read = wait_for([] { return call("terminal.read", R"({"id":"dd-t1","lines":9999})"); },
                                    [](const std::string& got) { return got.find("\\n-no-enter") != std::string::npos; });
  EXPECT_TRUE(read.starts_with(R"({"text":")")) << read;
  EXPECT_NE(read.find("ping-42\\nping-42\\n"), std::string::npos) << read;
  EXPECT_NE(read.find(R"("meta":{"id":"dd-t1")"), std::string::npos) << read;

  // The status keys go to the service as they came.
  const std::string status = call("terminal.status", R"({"id":"dd-t1","status":"Working","kind":"busy","x":[1]})");
  EXPECT_TRUE(status.starts_with(R"({"ok":true,"meta":{"id":"dd-t1",)")) << status;
  EXPECT_NE(status.find(R"("status":"Working","status_kind":"busy")"), std::string::npos) << status;

  // The service's own errors come back unchanged.
  for (const char* method : {"terminal.send", "terminal.read", "terminal.status"})
    EXPECT_EQ(call(method, R"({"id":"nope"})"), "error: terminal session not found: nope") << method;

  EXPECT_EQ(call("terminal.kill", R"({"id":"dd-t1"})"), R"({"ok":true,"killed":true})");
  EXPECT_EQ(call("terminal.kill", R"({"id":"dd-t1"})"), R"({"ok":true,"killed":false})");
  EXPECT_EQ(call("terminal.sessions", "{}").find("dd-t1"), std::string::npos);
}

TEST_F(DeviceDispatch, AClosedPanesTerminalIsKilledInTheBackground) {
  const auto url = pty_daemon_url();
  ASSERT_TRUE(url);
  ASSERT_TRUE(pty_daemon_request(*url, attach_request("dd-pane", home_.root())).ok());
  ASSERT_NE(call("terminal.sessions", "{}").find("dd-pane"), std::string::npos);
  kill_pane_terminal(std::nullopt, "dd-pane");
  const std::string listed = wait_for([] { return call("terminal.sessions", "{}"); },
                                      [](const std::string& got) { return got.find("dd-pane") == std::string::npos; });
  EXPECT_EQ(listed.find("dd-pane"), std::string::npos) << listed;
}

TEST_F(DeviceDispatch, BrowserStatusAndTheAutomationPolicy) {
  std::filesystem::create_directories(home_.home());
  const std::string defaults =
      R"({"computer_use_enabled":false,"browser_use_enabled":false,"headless_browser_enabled":false,)"
      R"("browser_auto_allow_sites":false,"computer_auto_allow_apps":false,"allowed_sites":[],"blocked_sites":[],)"
      R"("allowed_apps":[],"blocked_apps":[]})";
  // Reading writes nothing.
  EXPECT_EQ(call("automation.config", "{}"), defaults);
  EXPECT_EQ(call("automation.config", "[1]"), defaults);
  EXPECT_FALSE(std::filesystem::exists(home_.home() / "automation.json"));
  EXPECT_EQ(call("automation.config", R"({"headless_browser_enabled":true,"block_site":"Bad.example/x"})"),
            R"({"computer_use_enabled":false,"browser_use_enabled":false,"headless_browser_enabled":true,)"
            R"("browser_auto_allow_sites":false,"computer_auto_allow_apps":false,"allowed_sites":[],)"
            R"("blocked_sites":["https://bad.example"],"allowed_apps":[],"blocked_apps":[]})");

  // A browser found by MIRVANE_BROWSER makes the headless mode the default.
  const auto browser = home_.root() / "fake-chromium";
  { std::ofstream(browser) << "#!/bin/sh\n"; }
  ::setenv("MIRVANE_BROWSER", browser.c_str(), 1);
  const std::string status = call("browser.status", "null");
  ::unsetenv("MIRVANE_BROWSER");
  EXPECT_EQ(status, R"({"enabled":false,"headless_enabled":true,"default_mode":"headless","extension_connected":false,)"
                    R"("extension":null,"host_name":"com.mirvane.bridge","host_registered":false,)"
                    R"("headless_available":true,"chromium_path":")" + browser.string() +
                        R"(","headless_tabs":0,"is_server_mode":false,"platform":"linux","auto_allow_sites":false,)"
                        R"("allowed_sites":[],"blocked_sites":["https://bad.example"]})");
  // Turned off, with no extension: not installed.
  ASSERT_TRUE(call("automation.config", R"({"headless_browser_enabled":false})").starts_with("{"));
  EXPECT_NE(call("browser.status", "{}").find(R"("default_mode":"not_installed")"), std::string::npos);
}

TEST_F(DeviceDispatch, ThreadCopiesFromOtherDevices) {
  Thread t;
  t.id = 12;
  t.title = "From b";
  t.agent = "codex";
  t.access = AccessLevel::full;
  t.updated_at = 5;
  t.items.push_back(ChatItem(AssistantItem{"one"}));
  const std::string copy = *t.serialize();
  // A copy that does not read fails with the reader's error, storing nothing.
  EXPECT_TRUE(call("threads.put", R"({"thread":{"id":12}})").starts_with("error: ")) ;
  EXPECT_EQ(call("threads.list", "{}"), "[]");
  ASSERT_EQ(call("threads.put", "{\"thread\":" + copy + "}"), R"({"ok":true})");
  const std::string listed = call("threads.list", "{}");
  EXPECT_TRUE(listed.starts_with(R"([{"id":12,"updated_at":5,"items":1,"title":"From b","settled":false,"agent":"codex","last":)"))
      << listed;
  EXPECT_TRUE(call("threads.get", R"({"id":12})").starts_with(R"({"id":12,"title":"From b")"));
  // An empty copy is behind the published one.
  t.items.clear();
  EXPECT_EQ(call("threads.put", "{\"thread\":" + *t.serialize() + "}"),
            "error: this copy of the thread is behind the one here");
  // A bad checkout fails the deletion before anything goes.
  EXPECT_TRUE(call("threads.delete", R"({"id":12,"checkout":[1,2]})").starts_with("error: checkout"));
  EXPECT_TRUE(call("threads.get", R"({"id":12})").starts_with(R"({"id":12)"));
  EXPECT_EQ(call("threads.delete", R"({"id":12})"), R"({"ok":true})");
  EXPECT_EQ(call("threads.get", R"({"id":12})"), "null");
  // An unpublished id is deleted all the same.
  EXPECT_EQ(call("threads.delete", R"({"id":99})"), R"({"ok":true})");
}

TEST_F(DeviceDispatch, UsageSnapshotCountsTheTurnsOfTheSyncStatesThreads) {
  const auto now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  Thread t;
  t.id = 31;
  t.agent = "kimi";
  t.model = "k2";
  TurnEnd end;
  end.at = now - 100;
  end.usage = zorbel::TurnUsage{};
  end.usage->input = 7;
  end.usage->output = 3;
  t.items.emplace_back(end);
  const std::string params = R"({"enabled_agents":["kimi"]})";
  EXPECT_EQ(call("usage.snapshot", params).find("thread-31"), std::string::npos);
  ASSERT_FALSE(sync_store_thread_copy(t).has_value());
  const std::string reply = call("usage.snapshot", params);
  EXPECT_NE(reply.find(R"({"timestamp":)" + std::to_string(now - 100) +
                       R"(,"agent":"kimi","model":"k2","session_id":"thread-31")"),
            std::string::npos)
      << reply;
}

TEST_F(DeviceDispatch, FoldersLayoutsAndGitOfThisDevice) {
  EXPECT_EQ(call("threads.dir", R"({"id":42})"),
            R"({"path":")" + app_threads_dir(42).string() + R"("})");
  EXPECT_TRUE(std::filesystem::is_directory(app_threads_dir(42)));
  EXPECT_EQ(call("terminal.layout.get", R"({"workspace":""})"),
            R"({"workspace":"local","layout":)" + *codec::to_json(WorkspaceTerminals{}) + "}");
  const std::string dir = home_.root().string();
  EXPECT_EQ(call("git.project", R"({"path":")" + dir + R"("})"), "null");
  // A branch that is not text is ignored: no git runs outside a repository.
  EXPECT_EQ(call("git.prepare", R"({"path":")" + dir + R"(","branch":5})"),
            R"({"cwd":")" + dir + R"("})");
  // The credential files stay out of other devices' reach, not of the
  // user's own calls.
  const std::string secret = (home_.user() / ".ssh" / "id_ed25519").string();
  std::filesystem::create_directories(home_.user() / ".ssh");
  { std::ofstream(secret) << "{}"; }
  EXPECT_TRUE(call("fs.read", R"({"path":")" + secret + R"("})").starts_with("error: "));
  EXPECT_FALSE(call("fs.read", R"({"path":")" + secret + R"("})", false).starts_with("error: "));
}

TEST_F(DeviceDispatch, FilesFromOtherDevicesKeepOnlyTheLastPartOfTheirName) {
  for (auto [name, leaf] : std::vector<std::pair<std::string, std::string>>{
           {"a/..", "file"}, {"dir\\ shot 1.png ", "shot 1.png"}, {"c:x.txt", "x.txt"},
           {"   ", "file"}, {"plain", "plain"}, {"a/.", "file"}}) {
    EXPECT_EQ(uploaded_file_name(name), leaf) << name;
  }
  auto path_of = [](const std::string& reply) {
    auto v = codec::parse(reply);
    return v.ok() && v->find("path") ? v->find("path")->as_string() : "no path in " + reply;
  };
  EXPECT_EQ(call("files.put", R"({"data":"eA=="})"), "error: name is required");
  EXPECT_EQ(call("files.put", R"({"name":"x"})"), "error: data is required");
  const std::string one = path_of(call("files.put", R"({"name":"n/x.txt","data":"eA=="})"));
  const std::string two = path_of(call("files.put", R"({"name":"n/x.txt","data":"eA=="})"));
  EXPECT_NE(one, two);
  EXPECT_TRUE(one.ends_with("/x.txt")) << one;
  const std::string asset = path_of(call("ssh.asset", R"({"name":"x.txt","data":"eA=="})"));
  EXPECT_EQ(path_of(call("ssh.asset", R"({"name":"x.txt","data":"eA=="})")), asset);
  // The SHA-256 of "x".
  EXPECT_NE(asset.find("/images/imported/2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881/"),
            std::string::npos)
      << asset;
}

// An agent thread's `mirvane fs` keeps to its access level and workspace as
// the hub published them; the user's own calls are not narrowed.
TEST_F(DeviceDispatch, AgentThreadsWriteOnlyWhatTheirLevelAllows) {
  namespace fs = std::filesystem;
  const fs::path ws = home_.root() / "ws";
  const fs::path outside = home_.root() / "var-tmp";
  fs::create_directories(ws);
  fs::create_directories(outside);
  // The system temporary folder is writable at edit; this test's folders
  // lie in the real one, so it is pointed elsewhere.
  testing::ScopedEnv env;
  env.set("TMPDIR", (home_.root() / "tmp").string());
  fs::create_directories(home_.root() / "tmp");
  auto thread = [](std::uint64_t id, const char* access, std::optional<fs::path> project) {
    Thread t;
    t.id = id;
    t.title = "t";
    t.agent = "codex";
    t.access = stored_access_level(access);
    t.project = std::move(project);
    return t;
  };
  Workspace w;
  w.id = "w1";
  w.title = "W";
  w.projects = {home_.root() / "second"};
  Thread in_workspace = thread(34, "edit", std::nullopt);
  in_workspace.workspace = "w1";
  thread_scopes_publish({thread(31, "edit", ws), thread(32, "read_only", ws), in_workspace}, {w});
  auto write = [&](std::optional<std::uint64_t> t, const fs::path& p) {
    auto r = testing::run_async(handle_device_method(
        "fs.write", json(R"({"path":")" + p.string() + R"(","content":"x"})"),
        DeviceCaller{false, HubCaller{t, t.has_value()}}));
    return r.ok() ? std::string("ok") : r.error().full();
  };
  struct Case {
    std::optional<std::uint64_t> thread;
    fs::path path;
    bool written;
  } cases[] = {
      {31, ws / "in.txt", true},
      {31, outside / "f1", false},
      {32, ws / "ro.txt", false},
      // Not published (yet): nothing.
      {33, ws / "unknown.txt", false},
      {34, home_.root() / "second" / "s.txt", true},
      {34, ws / "not-its.txt", false},
      {std::nullopt, outside / "f2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::string r = write(c.thread, c.path);
    EXPECT_EQ(r == "ok", c.written) << r;
    EXPECT_EQ(fs::exists(c.path), c.written);
  }
  thread_scopes_publish({}, {});
}

// git.prepare runs git as the user: a thread below full access is refused
// wherever it points, inside its own folders too; a full thread, other
// devices and the user are not narrowed. Nor is the refusal a thread hears
// any other than its level's for the synced records.
TEST_F(DeviceDispatch, AThreadsGitAndRecordCallsKeepToItsLevel) {
  namespace fs = std::filesystem;
  const fs::path project = home_.root() / "proj";
  const fs::path outside = home_.root() / "elsewhere";
  fs::create_directories(project / "sub");
  fs::create_directories(outside);
  Thread edit;
  edit.id = 41;
  edit.title = "t";
  edit.agent = "codex";
  edit.access = AccessLevel::edit;
  edit.project = project;
  Thread read_only = edit;
  read_only.id = 42;
  read_only.access = AccessLevel::read_only;
  Thread full = edit;
  full.id = 43;
  full.access = AccessLevel::full;
  thread_scopes_publish({edit, read_only, full}, {});
  auto as = [&](std::optional<std::uint64_t> t, std::string method, const std::string& params) {
    auto r = testing::run_async(
        handle_device_method(std::move(method), json(params), DeviceCaller{false, HubCaller{t, t.has_value()}}));
    return r.ok() ? std::string("ok") : r.error().full();
  };
  auto at = [](const fs::path& p) { return R"({"path":")" + p.string() + R"("})"; };
  const std::string refused = "git.prepare needs a thread with full access";
  for (const fs::path& p : {project / "sub", outside}) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(as(41, "git.prepare", at(p)), refused);
    EXPECT_EQ(as(42, "git.prepare", at(p)), refused);
    // Past the gate (the folder is no repository, so git says so).
    EXPECT_NE(as(43, "git.prepare", at(p)), refused);
    EXPECT_NE(as(std::nullopt, "git.prepare", at(p)), refused);
  }
  for (const char* m : {"threads.put", "threads.delete", "workspaces.put", "workspaces.delete",
                        "terminal.layout.put", "threads.dir", "jovix.admin_overview", "devices.ssh_save"})
    EXPECT_EQ(as(41, m, "{}"), fmt::format("`{}` is not open to agent threads", m));
  thread_scopes_publish({}, {});
}

}  // namespace
}  // namespace mirvane::core
