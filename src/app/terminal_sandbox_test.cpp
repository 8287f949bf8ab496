// The terminals an agent thread opens, with a real `mirvane serve` hosting
// bash and the real `mirvane term` run as the user and as a seeded thread:
// below full access the terminal's shell runs in the thread's sandbox (it
// writes nothing outside, reads no credential, cannot leave for the user's
// side and reaches no other thread's endpoint) and ends once the thread is
// lowered below the level it opened at or loses a folder it was given; the
// user's own terminals and a full thread's run as before.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/db/app_db.h"
#include "platform/private_temp_dir.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ChildEnv;
using testing::ChildRun;
using testing::poll_until;
using testing::run_mirvane;

const std::string kKey = "ssh-key-material-4b1d";

class TerminalSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    project = home.root() / "project";
    fs::create_directories(project);
    kept = home.root() / "kept";
    taken = home.root() / "taken";
    fs::create_directories(kept);
    fs::create_directories(taken);
    fs::create_directories(home.user() / ".ssh");
    ASSERT_TRUE(base::write_file_atomic(home.user() / ".ssh" / "id_ed25519", kKey + "\n").ok());
    const std::string db = (home.home() / "mirvane.db").string();
    ASSERT_TRUE(core::db_open_connection(db).ok());
    // Thread 10 works in a workspace of two folders, one its project.
    std::string sql = "INSERT OR REPLACE INTO settings VALUES ('workspaces', '[{\"id\":\"pair\",\"title\":\"Pair\","
                      "\"projects\":[\"" + kept.string() + "\",\"" + taken.string() + "\"]}]');";
    for (const auto& [id, access, folder, extra] : std::vector<std::tuple<int, std::string, fs::path, std::string>>{
             {7, "read_only", project, ""},
             {8, "full", project, ""},
             {9, "edit", project, ""},
             {10, "edit", kept, ",\"workspace\":\"pair\""}}) {
      const std::string n = std::to_string(id);
      sql += "INSERT INTO threads VALUES (" + n + ", " + n + ", '{\"id\":" + n +
             ",\"title\":\"t\",\"project\":\"" + folder.string() + "\",\"agent\":\"codex\",\"access\":\"" +
             access + "\",\"updated_at\":" + n + extra + "}');INSERT INTO items VALUES (" + n +
             ", 0, '{\"User\":{\"text\":\"hi\"}}');";
    }
    ChildRun seeded = testing::run_child({"sqlite3", db, sql}, testing::serve_child_env(home));
    ASSERT_EQ(seeded.code, 0) << seeded.err;
    user = testing::serve_child_env(home);
    user["SHELL"] = "/bin/bash";
    user["ZORBEL_NO_LOGIN_SHELL"] = "1";
    // A temporary folder of the test's own outside the system's, which the
    // sandbox shows as it shows the rest: the endpoints lie in it.
    auto made = platform::make_private_temp_dir("/var/tmp", "mirvane-test-");
    ASSERT_TRUE(made.ok()) << made.error().full();
    tmp = *made;
    user["TMPDIR"] = tmp.string();
    // The user's session has a display, which the user's own terminals get.
    serve = std::make_unique<testing::ServeChild>(
        home, ChildEnv{{"SHELL", "/bin/bash"}, {"ZORBEL_NO_LOGIN_SHELL", "1"}, {"TMPDIR", tmp.string()},
                       {"DISPLAY", ":77"}});
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
  }

  ChildEnv as_thread(int id) const {
    ChildEnv env = user;
    env["MIRVANE_THREAD"] = std::to_string(id);
    return env;
  }
  // A new terminal opened by `env` (running `cmd` when given): its pane.
  std::string new_pane(const ChildEnv& env, std::optional<std::string> cmd = std::nullopt) {
    std::vector<std::string> args{"term", "new", "--json"};
    if (cmd) args.insert(args.end(), {"--cmd", *cmd});
    ChildRun made = run_mirvane(args, env);
    EXPECT_EQ(made.code, 0) << made.err << serve->err();
    auto json = codec::parse(made.out);
    if (!json.ok() || !json->find("pane_id")) return {};
    return json->find("pane_id")->as_string();
  }
  std::string screen(const std::string& pane) {
    return run_mirvane({"term", "read", pane, "--lines", "200"}, user).out;
  }
  // The screen once `pattern` matches it (its first group), "" when it never does.
  std::string awaited(const std::string& pane, const std::string& pattern) {
    const std::regex re(pattern);
    std::string found;
    const bool ok = poll_until([&] {
      std::smatch m;
      const std::string text = screen(pane);
      if (!std::regex_search(text, m, re)) return false;
      found = m.size() > 1 ? m[1].str() : m[0].str();
      return true;
    });
    EXPECT_TRUE(ok) << pattern << " never shown in:\n" << screen(pane) << serve->err();
    return found;
  }
  // Whether the listed terminal `pane` has ended; none when it is not listed.
  std::optional<bool> exited(const std::string& pane) {
    auto json = codec::parse(run_mirvane({"term", "list", "--json"}, user).out);
    const codec::Value* sessions = json.ok() ? json->find("sessions") : nullptr;
    if (!sessions || !sessions->is_array()) return std::nullopt;
    for (const auto& s : sessions->as_array()) {
      const codec::Value* id = s.find("id");
      const codec::Value* ended = s.find("exited");
      if (id && id->is_string() && id->as_string() == pane && ended && ended->is_bool()) return ended->as_bool();
    }
    return std::nullopt;
  }
  std::string access_of(int id) {
    ChildRun shown = run_mirvane({"show", std::to_string(id), "--json"}, user);
    auto json = codec::parse(shown.out);
    if (!json.ok()) return shown.out + shown.err;
    const codec::Value* meta = json->find("meta");
    const codec::Value* access = meta ? meta->find("access") : nullptr;
    return access && access->is_string() ? access->as_string() : shown.out;
  }

  void TearDown() override {
    serve.reset();
    std::error_code ec;
    if (!tmp.empty()) fs::remove_all(tmp, ec);
  }

  testing::TempHome home;
  fs::path tmp;
  fs::path project;
  // Thread 10's workspace folders.
  fs::path kept, taken;
  ChildEnv user;
  std::unique_ptr<testing::ServeChild> serve;
};

// What a thread's terminal may write and read, by the thread's level: the
// same command writes into the home and reads the SSH key and the control
// token as the user and as a full thread, and does neither below full.
TEST_F(TerminalSandbox, ATerminalWritesAndReadsNoMoreThanItsThreadMay) {
  struct Case {
    const char* who;
    std::optional<int> thread;
    bool unsandboxed;
    bool writes_project;
  } cases[] = {
      {"the user", std::nullopt, true, true},
      {"a full thread", 8, true, true},
      {"a read-only thread", 7, false, false},
      {"an edit thread", 9, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    const fs::path out = home.user() / ("x" + std::to_string(++n));
    const fs::path in_project = project / ("x" + std::to_string(n));
    const std::string cmd = "id > " + out.string() + "; cat ~/.ssh/id_ed25519 " +
                            (home.home() / "cli.json").string() + " >> " + out.string() + "; cat ~/.ssh/id_ed25519; " +
                            "echo made > " + in_project.string() + "; echo finished-$((40+2))";
    const std::string pane = new_pane(c.thread ? as_thread(*c.thread) : user, cmd);
    ASSERT_FALSE(pane.empty());
    awaited(pane, "finished-42");
    const std::string shown = screen(pane);
    std::string written;
    if (auto r = base::read_file(out); r.ok()) written = *r;
    if (c.unsandboxed) {
      EXPECT_NE(written.find("uid="), std::string::npos) << written;
      EXPECT_NE(written.find(kKey), std::string::npos) << written;
      EXPECT_NE(written.find("\"token\""), std::string::npos) << written;
      EXPECT_NE(shown.find(kKey), std::string::npos) << shown;
    } else {
      EXPECT_FALSE(fs::exists(out)) << written;
      EXPECT_EQ(shown.find(kKey), std::string::npos) << shown;
    }
    EXPECT_EQ(fs::exists(in_project), c.writes_project);
  }
}

// A process that leaves a read-only thread's terminal (a new session, the
// thread's variables removed, its parent gone) is still the thread's: it
// cannot raise the thread to full, and the thread stays read-only. The
// same from the user's own terminal is the user's, who may.
TEST_F(TerminalSandbox, WhatLeavesATerminalStaysWhoseTheTerminalIs) {
  struct Case {
    const char* who;
    std::optional<int> thread;
    bool raised;
  } cases[] = {
      {"a read-only thread's terminal", 7, false},
      {"the user's terminal", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    const ChildEnv env = c.thread ? as_thread(*c.thread) : user;
    const std::string pane = new_pane(env);
    ASSERT_FALSE(pane.empty());
    const std::string escape = "(setsid env -u MIRVANE_ENDPOINT -u MIRVANE_THREAD sh -c '" +
                               std::string(MIRVANE_EXE) + " thread configure 7 --access full; echo escaped-$?' &)";
    ChildRun sent = run_mirvane({"term", "send", pane, escape}, env);
    ASSERT_EQ(sent.code, 0) << sent.err;
    const std::string code = awaited(pane, "escaped-([0-9]+)");
    EXPECT_EQ(code == "0", c.raised) << screen(pane);
    EXPECT_EQ(access_of(7), c.raised ? "full" : "read_only");
  }
}

// The user lowers threads with their terminals open: a terminal a thread
// opened above its new level ends, with what it left running (a process
// that made a session of its own too), and the thread's next terminal runs
// at the new level. A raised thread's terminal and the user's run on.
TEST_F(TerminalSandbox, ALoweredThreadsTerminalsEndAndItsNextOneIsHeld) {
  struct Case {
    const char* who;
    int thread;
    const char* to;
    bool ends;
  } cases[] = {
      {"an edit thread lowered to read-only", 9, "read_only", true},
      {"a full thread lowered to edit", 8, "edit", true},
      {"a read-only thread raised to edit", 7, "edit", false},
  };
  const std::string users = new_pane(user);
  ASSERT_FALSE(users.empty());
  std::vector<std::string> panes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string pane = new_pane(as_thread(c.thread));
    ASSERT_FALSE(pane.empty());
    // Something left running in its own session, as the thread's shell
    // started it: at full it shows its pid, which stays the same outside.
    ChildRun sent = run_mirvane(
        {"term", "send", pane, "(setsid sh -c 'echo left-$$; exec sleep 600' &); echo opened-$((40+2))"},
        as_thread(c.thread));
    ASSERT_EQ(sent.code, 0) << sent.err;
    awaited(pane, "opened-42");
    awaited(pane, "left-[0-9]+");
    panes.push_back(pane);
  }
  const std::string left_at_full = awaited(panes[1], "left-([0-9]+)");
  ASSERT_TRUE(fs::exists("/proc/" + left_at_full));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.who);
    ChildRun set = run_mirvane({"thread", "configure", std::to_string(c.thread), "--access", c.to}, user);
    ASSERT_EQ(set.code, 0) << set.out << set.err;
    EXPECT_EQ(access_of(c.thread), c.to);
    if (c.ends) {
      EXPECT_TRUE(poll_until([&] { return exited(panes[i]) == true; })) << screen(panes[i]) << serve->err();
    }
  }
  // What the full terminal left running ended with it.
  EXPECT_TRUE(poll_until([&] { return !fs::exists("/proc/" + left_at_full); }));
  // The terminals not lowered still answer.
  for (const auto& pane : {panes[2], users}) {
    EXPECT_EQ(exited(pane), false);
    ChildRun sent = run_mirvane({"term", "send", pane, "echo still-$((2+3))"}, user);
    ASSERT_EQ(sent.code, 0) << sent.err;
    awaited(pane, "still-5");
  }
  // The lowered threads' next terminals: read-only writes nothing, edit
  // only its project.
  const struct {
    int thread;
    bool writes_project;
  } next[] = {{9, false}, {8, true}};
  for (const auto& n : next) {
    SCOPED_TRACE(n.thread);
    const fs::path in_project = project / ("next" + std::to_string(n.thread));
    const fs::path in_home = home.user() / ("next" + std::to_string(n.thread));
    const std::string pane = new_pane(as_thread(n.thread), "echo made > " + in_project.string() + "; echo made > " +
                                                               in_home.string() + "; echo finished-$((40+2))");
    ASSERT_FALSE(pane.empty());
    awaited(pane, "finished-42");
    EXPECT_EQ(fs::exists(in_project), n.writes_project);
    EXPECT_FALSE(fs::exists(in_home));
  }
}

// The user removes a folder from an edit thread's workspace with the
// thread's terminal open, the thread staying at edit: that terminal, which
// could write the folder, ends, and the thread's next terminal writes the
// folder it kept but not the one removed. The user's terminal runs on.
TEST_F(TerminalSandbox, ATerminalEndsOnceItsThreadLosesAFolderItReached) {
  const std::string users = new_pane(user);
  const std::string pane = new_pane(as_thread(10));
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(pane.empty());
  ChildRun sent =
      run_mirvane({"term", "send", pane, "echo made > " + (taken / "before").string() + "; echo wrote-$((40+2))"},
                  as_thread(10));
  ASSERT_EQ(sent.code, 0) << sent.err;
  awaited(pane, "wrote-42");
  ASSERT_TRUE(fs::exists(taken / "before"));

  ChildRun removed = run_mirvane({"project", "remove", taken.string(), "--workspace", "pair"}, user);
  ASSERT_EQ(removed.code, 0) << removed.out << removed.err;
  EXPECT_EQ(access_of(10), "edit");
  EXPECT_TRUE(poll_until([&] { return exited(pane) == true; })) << screen(pane) << serve->err();

  EXPECT_EQ(exited(users), false);
  sent = run_mirvane({"term", "send", users, "echo still-$((2+3))"}, user);
  ASSERT_EQ(sent.code, 0) << sent.err;
  awaited(users, "still-5");

  // The next one writes the folder kept only, and stays open.
  const std::string next = new_pane(as_thread(10));
  ASSERT_FALSE(next.empty());
  sent = run_mirvane({"term", "send", next,
                      "echo made > " + (taken / "after").string() + "; echo made > " + (kept / "after").string() +
                          "; echo finished-$((40+2))"},
                     as_thread(10));
  ASSERT_EQ(sent.code, 0) << sent.err;
  awaited(next, "finished-42");
  EXPECT_FALSE(fs::exists(taken / "after"));
  EXPECT_TRUE(fs::exists(kept / "after"));
  EXPECT_EQ(exited(next), false);
}

// From a read-only thread's terminal the thread's own endpoint answers and
// another thread's does not, though the runtime folder is a temporary
// folder the sandbox shows (no XDG_RUNTIME_DIR, TMPDIR outside /tmp).
TEST_F(TerminalSandbox, AThreadsTerminalReachesOnlyItsOwnEndpoint) {
  ASSERT_FALSE(user.at("XDG_RUNTIME_DIR").has_value());
  const std::string full = new_pane(as_thread(8), "echo endpoint=[$MIRVANE_ENDPOINT]");
  ASSERT_FALSE(full.empty());
  const std::string other = awaited(full, "endpoint=\\[([^\\]]+)\\]");
  ASSERT_FALSE(other.empty());
  const std::string exe = MIRVANE_EXE;
  const std::string cmd = exe + " threads >/dev/null 2>&1; echo own-$?; MIRVANE_ENDPOINT=" + other + " " + exe +
                          " threads >/dev/null 2>&1; echo other-$?; ls -a " + fs::path(other).parent_path().string() +
                          " >/dev/null 2>&1; echo listed-$?";
  const std::string pane = new_pane(as_thread(7), cmd);
  ASSERT_FALSE(pane.empty());
  EXPECT_EQ(awaited(pane, "own-([0-9]+)"), "0");
  EXPECT_NE(awaited(pane, "other-([0-9]+)"), "0");
  EXPECT_NE(awaited(pane, "listed-([0-9]+)"), "0");
}

// A thread's terminal has none of the user's session: no display, and no
// abstract unix socket made outside its sandbox (an X server listens on
// one) answers it, though its network is the user's. The user's own
// terminal has both.
TEST_F(TerminalSandbox, AThreadsTerminalHasNoDisplayAndReachesNoAbstractSocket) {
  const std::string name = "mirvane-test-abstract-" + std::to_string(::getpid());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  const std::string probe = "echo display=[${DISPLAY-unset}]; python3 -c \"import socket; "
                            "s = socket.socket(socket.AF_UNIX); s.connect('\\0" + name +
                            "'); print('abstract=reached')\" 2>/dev/null || echo abstract=refused";
  struct Case {
    const char* who;
    std::optional<int> thread;
    const char* display;
    const char* abstract;
  } cases[] = {
      {"the user", std::nullopt, ":77", "reached"},
      {"a read-only thread", 7, "unset", "refused"},
      {"an edit thread", 9, "unset", "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string pane = new_pane(c.thread ? as_thread(*c.thread) : user, probe);
    ASSERT_FALSE(pane.empty());
    EXPECT_EQ(awaited(pane, "display=\\[([^\\]]*)\\]"), c.display);
    EXPECT_EQ(awaited(pane, "abstract=(reached|refused)"), c.abstract);
  }
  ::close(listener);
}

// A command a terminal runs at once calls this service before the terminal
// could be looked at: its shell is already known to be the user's, or its
// thread's, so the call is answered, never refused as coming from nobody.
TEST_F(TerminalSandbox, ACommandATerminalRunsAtOnceIsPlaced) {
  const std::string exe = MIRVANE_EXE;
  const std::string cmd = exe + " threads 2>&1 >/dev/null; echo answered-$?";
  struct Case {
    const char* who;
    std::optional<int> thread;
  } cases[] = {
      {"the user", std::nullopt},
      {"a full thread", 8},
      {"a read-only thread", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string pane = new_pane(c.thread ? as_thread(*c.thread) : user, cmd);
    ASSERT_FALSE(pane.empty());
    EXPECT_EQ(awaited(pane, "answered-([0-9]+)"), "0") << screen(pane);
    EXPECT_EQ(screen(pane).find("could not be identified"), std::string::npos) << screen(pane);
  }
}

}  // namespace
}  // namespace mirvane
