// `mirvane serve` and `mirvane service` as real processes: start, files and
// their modes, stop causes, a second service, a crash, the database at
// start, the control protocol from a client written apart, the update swap.
#include "base/files.h"
#include "base/lock_file.h"
#include "platform/child_stop.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: these processes run under sanitizers on a loaded machine. The
// limit only bounds a failure.
constexpr auto kLimit = 60s;

// The condition is polled about every 20 ms. It is tried once more after the deadline, so a
// condition that comes true during the last sleep still counts, and a limit of zero still tests it
// once. Callers must pass a condition that can be run repeatedly.
bool wait_until(const std::function<bool()>& cond, std::chrono::seconds limit = kLimit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return cond();
}

// A file that cannot be read gives an empty string, the same as an empty file. Polling callers
// rely on this: a file that is not there yet simply does not match, without a test failure.
std::string read_text(const fs::path& p) {
  auto r = base::read_file(p);
  return r.ok() ? r.value() : std::string();
}

// The mask 07777 drops the file type bits and keeps the permission, setuid, setgid and sticky
// bits, so a folder with mode 040700 comes back as 0700. A path that cannot be examined gives 0,
// which matches none of the modes expected here.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

using Env = std::map<std::string, std::optional<std::string>>;

// The environment of every child: the test's homes, no leak reports from
// processes that are stopped on purpose, no user manager, no askpass.
Env child_env(const testing::TempHome& home) {
  // HOME and MIRVANE_HOME are separate folders on purpose: tests look for the service's files in
  // the second and for agent configurations and the PATH link in the first.
  return {{"MIRVANE_HOME", home.home().string()},
          {"HOME", home.user().string()},
          {"XDG_CONFIG_HOME", (home.root() / "config").string()},
          {"XDG_RUNTIME_DIR", std::nullopt},
          {"MIRVANE_SERVICE_UNIT", std::nullopt},
          {"MIRVANE_ZORBEL_PORT", std::nullopt},
          {"ZORBEL_HOME", std::nullopt},
          {"MIRVANE_SSH_ASKPASS_SECRET", std::nullopt},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// The code stays -1 when the command could not be run, so a comparison with 0, 1 or 2 fails too.
struct ChildRun {
  int code = -1;
  std::string out, err;
};

// Runs a command to its end and returns what it printed. A failed start and a run past 120 seconds
// are recorded as non-fatal failures, so the calling test goes on and must check the returned code
// itself. The limit also bounds a service that starts where the test expected a refusal.
ChildRun run_cmd(std::vector<std::string> argv, const Env& env, std::string input = {}) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.env = env;
  auto r = platform::run_capture(setup, input, std::chrono::seconds(120));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  if (!r.ok()) return {};
  EXPECT_FALSE(r->timed_out);
  return {r->status.code, r->out, r->err};
}

// Callers pass the words after the program name; the built executable is put in front of them.
ChildRun mirvane(std::vector<std::string> args, const Env& env, std::string input = {}) {
  args.insert(args.begin(), MIRVANE_EXE);
  return run_cmd(std::move(args), env, std::move(input));
}

// One `mirvane serve` child, killed and reaped at the end of the test
// whatever happened.
class Serve {
 public:
  // The counter is raised while out_ is set up and reused as it stands for err_, which gives pairs
  // such as serve-out-1 and serve-err-1. That depends on out_ being declared before err_. As the
  // counter is shared by the instances, two services on one home write to different files.
  Serve(const testing::TempHome& home, std::vector<std::string> args = {"serve"},
        Env extra = {})
      : out_(home.root() / ("serve-out-" + std::to_string(++count_))),
        err_(home.root() / ("serve-err-" + std::to_string(count_))) {
    platform::ProcessSetup setup;
    // The shell sends both streams to files and then replaces itself through exec, so the pid that
    // was spawned is the pid of the service. Tests compare that pid with core.json and send
    // signals to it. With sh -c the first word after the script becomes $0, here the executable,
    // and the rest become "$@", which keeps arguments with spaces whole. Files can also be read
    // while the service runs, with no pipe to drain.
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$SERVE_OUT\" 2>\"$SERVE_ERR\"",
                  MIRVANE_EXE};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.env = child_env(home);
    // Extra entries replace those of child_env. The two output paths are set afterwards, so an
    // extra entry cannot redirect them.
    for (auto& [k, v] : extra) setup.env[k] = v;
    setup.env["SERVE_OUT"] = out_.string();
    setup.env["SERVE_ERR"] = err_.string();
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    // After a failed spawn pid_ keeps -1, which the destructor tests for.
    if (child.ok()) pid_ = child->pid;
  }
  ~Serve() {
    // Both conditions matter. kill() with -1 would signal every process this user may signal, and
    // once the exit code has been collected the kernel may give the pid to another process.
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
  }

  pid_t pid() const { return pid_; }
  std::string out() const { return read_text(out_); }
  std::string err() const { return read_text(err_); }

  // Up: core.json names this process and cli.json is there.
  bool wait_ready(const fs::path& home) {
    // Three signs must hold together. The comma after the pid keeps 123 from matching 1234, and a
    // core.json left by a killed service names another pid, so stale files do not count as ready.
    // A service that has ended is not ready even when its files are still there.
    return wait_until([&] {
      if (exited()) return false;
      auto core = read_text(home / "core.json");
      return core.find("\"pid\":" + std::to_string(pid_) + ",") != std::string::npos &&
             fs::exists(home / "cli.json") &&
             out().find("Mirvane is running") != std::string::npos;
    });
  }
  // Collects the child's status without blocking. Reaping works once per child, so the code is
  // kept in code_ and later calls return early instead of asking about a pid that may have been
  // reused. An error from try_reap counts as not ended.
  bool exited() {
    if (code_) return true;
    auto r = platform::try_reap(pid_);
    if (r.ok() && r.value()) code_ = r.value()->code;
    return code_.has_value();
  }
  // Returns no value when the service still runs after the limit. Comparing the result with 0
  // therefore fails both for another exit code and for a service that did not stop.
  std::optional<int> wait_exit() {
    wait_until([&] { return exited(); });
    return code_;
  }
  void signal(int sig) { ::kill(pid_, sig); }

 private:
  static inline int count_ = 0;
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// Test scripts are found from the source folder set at build time, not from the working directory.
std::string fixture(const char* name) {
  return (fs::path(MIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "serve" / name).string();
}

// Every signal gets a home of its own, so the second pass cannot profit from files of the first.
// The files are examined while the service runs, because an orderly stop removes them; then the
// same paths must be gone.
TEST(ServeProcess, PublishesPrivateFilesAndStopsOnEachSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    testing::TempHome home;
    Serve serve(home);
    ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
    const fs::path h = home.home();
    EXPECT_EQ(mode_of(h), 0700u);
    EXPECT_EQ(mode_of(h / "core.json"), 0600u);
    EXPECT_EQ(mode_of(h / "cli.json"), 0600u);
    EXPECT_EQ(mode_of(h / "agent" / "daemon.json"), 0600u);
    // The whole output is compared, so an additional line on stdout fails here, although
    // wait_ready looks for part of this line alone.
    EXPECT_EQ(serve.out(), "Mirvane is running. Ctrl-C stops the service.\n");
    // core.json: compact, members in order, the agent's endpoint last; the
    // executable and start identity say which process wrote it.
    std::regex core(
        R"(\{"pid":(\d+),"port":(\d+),"token":"[0-9a-f-]{36}","version":"0\.1\.44",)"
        R"re("exe":"([^"]+)","start":"(\d+)",)re"
        R"("agent":\{"port":(\d+),"token":"[0-9a-f]{32}"\}\})");
    std::smatch m;
    const std::string core_text = read_text(h / "core.json");
    // regex_match has to cover the whole text, so a trailing newline, an added member or another
    // order fails. The groups are 1 the pid, 2 the control port, 3 the executable, 4 the start
    // identity and 5 the agent's port.
    ASSERT_TRUE(std::regex_match(core_text, m, core)) << core_text;
    EXPECT_EQ(std::stoul(m[1]), static_cast<unsigned long>(serve.pid()));
    // The recorded path is compared with the resolved form of MIRVANE_EXE, so a symbolic link or a
    // ".." in the build path makes no difference.
    EXPECT_EQ(fs::path(m[3].str()), fs::weakly_canonical(MIRVANE_EXE));
    // A pid can be reused after a process ends; the start identity tells the two processes apart.
    // It is read here while the service is still alive.
    EXPECT_EQ(m[4].str(), platform::process_start_identity(serve.pid()));
    EXPECT_EQ(read_text(h / "engine.pid"),
              "{\"pid\":" + std::to_string(serve.pid()) + ",\"version\":\"0.1.44\"}");
    // Tokens are never logged.
    EXPECT_EQ(serve.err().find(core_text.substr(core_text.find("token"), 40)), std::string::npos);

    serve.signal(sig);
    auto code = serve.wait_exit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << serve.err();
    for (const char* f : {"engine.pid", "core.json", "cli.json"}) EXPECT_FALSE(fs::exists(h / f)) << f;
    EXPECT_FALSE(fs::exists(h / "agent" / "daemon.json"));
    // Being able to take the lock shows that the service let go of it. The lock object is a
    // temporary, so it is gone again at the end of the statement.
    EXPECT_TRUE(base::LockFile::try_acquire(h / "engine.lock").ok());
  }
}

TEST(ServeProcess, SecondServiceIsRefusedAndTouchesNothing) {
  testing::TempHome home;
  Serve first(home);
  ASSERT_TRUE(first.wait_ready(home.home())) << first.err();
  // The texts are kept before the second start, so the comparison afterwards shows that the
  // refused process did not rewrite the files with its own pid, port or tokens.
  const std::string core = read_text(home.home() / "core.json");
  const std::string pid = read_text(home.home() / "engine.pid");
  const std::string cli = read_text(home.home() / "cli.json");
  // The refusal must come by itself: run_cmd waits for the process to end, and a second service
  // that stayed up would run into its time limit.
  ChildRun second = mirvane({"serve", "--home", home.home().string()}, child_env(home));
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "mirvane: A Mirvane service already owns " + home.home().string() + "\n");
  EXPECT_EQ(read_text(home.home() / "core.json"), core);
  EXPECT_EQ(read_text(home.home() / "engine.pid"), pid);
  EXPECT_EQ(read_text(home.home() / "cli.json"), cli);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

TEST(ServeProcess, KilledServiceLeavesFilesThatTheNextStartReplaces) {
  testing::TempHome home;
  {
    Serve crashed(home);
    ASSERT_TRUE(crashed.wait_ready(home.home())) << crashed.err();
    // SIGKILL cannot be caught, so the service has no chance to remove what it published. The wait
    // then makes sure the process is gone before the next one starts on the same home.
    crashed.signal(SIGKILL);
    ASSERT_TRUE(crashed.wait_exit().has_value());
  }
  const fs::path h = home.home();
  // Checks the starting point of the test: without leftovers the second start would have nothing
  // to replace.
  ASSERT_TRUE(fs::exists(h / "core.json"));
  ASSERT_TRUE(fs::exists(h / "engine.pid"));
  Serve next(home);
  // This cannot be satisfied by the leftover core.json, since wait_ready asks for the pid of the
  // new process.
  ASSERT_TRUE(next.wait_ready(h)) << next.err();
  EXPECT_EQ(read_text(h / "engine.pid"),
            "{\"pid\":" + std::to_string(next.pid()) + ",\"version\":\"0.1.44\"}");
  next.signal(SIGTERM);
  EXPECT_EQ(next.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(h / "core.json"));
}

// The app home and the threads database are the owner's alone under an
// open umask: on a fresh home, and on one an earlier version left open to
// everyone (the folder 0755, the database and its journals 0644, left by a
// service that was killed).
TEST(ServeProcess, HomeAndDatabaseAreOwnerOnlyWhateverWasThereBefore) {
  // The umask passes to child processes. With 022 a file created as 0666 ends up 0644 and a folder
  // created as 0777 ends up 0755, so the modes 0600 and 0700 expected below must come from the
  // service itself.
  const mode_t old_mask = ::umask(022);
  const char* const kDbFiles[] = {"mirvane.db", "mirvane.db-wal", "mirvane.db-shm"};
  for (bool left_open : {false, true}) {
    SCOPED_TRACE(left_open ? "home left open" : "fresh home");
    testing::TempHome home;
    const fs::path h = home.home();
    // The older state is made by a real service that is killed, so the files are ones a service
    // wrote, and then opened up with chmod. The second service has to tighten what is already
    // there, not just create new files with the right mode.
    if (left_open) {
      Serve crashed(home);
      ASSERT_TRUE(crashed.wait_ready(h)) << crashed.err();
      crashed.signal(SIGKILL);
      ASSERT_TRUE(crashed.wait_exit().has_value());
      ASSERT_EQ(::chmod(h.c_str(), 0755), 0);
      for (const char* f : kDbFiles) {
        // Whether the two journal files exist at this moment depends on SQLite, so a missing one
        // is passed over.
        if (fs::exists(h / f)) {
          ASSERT_EQ(::chmod((h / f).c_str(), 0644), 0) << f;
        }
      }
    }
    Serve serve(home);
    ASSERT_TRUE(serve.wait_ready(h)) << serve.err();
    EXPECT_EQ(mode_of(h), 0700u);
    // The main database must exist; otherwise the loop below could pass without having checked a
    // single file.
    ASSERT_TRUE(fs::exists(h / "mirvane.db"));
    for (const char* f : kDbFiles) {
      if (fs::exists(h / f)) {
        EXPECT_EQ(mode_of(h / f), 0600u) << f;
      }
    }
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait_exit(), 0);
  }
  ::umask(old_mask);
}

TEST(ServeProcess, StopEndsAServiceThatNoLongerAnswers) {
  // A stopped process still has its port open: the requests are accepted by
  // the kernel and never answered, so `service stop` ends it by force.
  testing::TempHome home;
  const fs::path h = home.home();
  Serve hung(home);
  ASSERT_TRUE(hung.wait_ready(h)) << hung.err();
  // The process is halted, not ended: it keeps its port, its lock and its files but runs no code,
  // so it cannot react to the stop request.
  ASSERT_TRUE(platform::stop_child(hung.pid()).ok());
  ChildRun stop = mirvane({"service", "stop"}, child_env(home));
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_EQ(stop.err, "mirvane: background service pid " + std::to_string(hung.pid()) +
                          " did not stop cleanly; terminating it\n");
  // A child ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137. This
  // shows that force was used and not a late orderly exit.
  EXPECT_EQ(hung.wait_exit(), 128 + SIGKILL);
  // A process ended by SIGKILL removes nothing, so the files must have been cleared by the stop
  // command.
  for (const char* f : {"engine.pid", "core.json", "cli.json"}) EXPECT_FALSE(fs::exists(h / f)) << f;
  EXPECT_TRUE(base::LockFile::try_acquire(h / "engine.lock").ok());
}

TEST(ServeProcess, HomeAndBackgroundWordsByPosition) {
  // The home option counts when it stands directly after "serve" and has a value. In the third
  // case "--background" comes first, so the folder given after it is not used; in the fourth the
  // value is missing. Both then run in MIRVANE_HOME instead of failing.
  struct Case {
    std::vector<std::string> args;  // "{D}" is a fresh folder
    bool in_d;                      // else in MIRVANE_HOME
  } cases[] = {
      {{"serve", "--home", "{D}"}, true},
      {{"serve", "--home", "{D}", "--background"}, true},
      {{"serve", "--background", "--home", "{D}"}, false},
      {{"serve", "--home"}, false},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    testing::TempDir d;
    std::vector<std::string> args;
    // The placeholder is replaced for each case, since the folder does not exist before the loop
    // body runs.
    for (const auto& a : c.args) args.push_back(a == "{D}" ? d.path().string() : a);
    SCOPED_TRACE(args.size());
    Serve serve(home, args);
    const fs::path where = c.in_d ? d.path() : home.home();
    // An early exit also ends the wait, so a refused start fails at once and not after the whole
    // limit. The check that follows tells the two outcomes apart.
    ASSERT_TRUE(wait_until([&] { return fs::exists(where / "cli.json") || serve.exited(); }))
        << serve.err();
    ASSERT_FALSE(serve.exited()) << serve.err();
    // The folder that was not chosen must stay without a lock file, which shows that the service
    // did not start there first and then move.
    EXPECT_FALSE(fs::exists((c.in_d ? home.home() : d.path()) / "engine.lock"));
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(where / "engine.pid"));
  }
}

TEST(ServeProcess, ControlClientWrittenApart) {
  testing::TempHome home;
  Serve serve(home);
  ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
  // The checks below rely on one reply line per request, in the order sent, so reply i belongs to
  // script line i. Adding or removing a request shifts the indexes after it.
  const std::string script =
      "tok {\"cmd\":\"desktop\",\"method\":\"hello\",\"params\":null}\n"
      "tok {\"cmd\":\"call\",\"method\":\"workspaces.list\"}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"hello\"}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"act\",\"params\":{\"Enqueue\":[-1,{\"text\":\"x\"}]}}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"act\",\"params\":{\"Dispatch\":[17]}}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"act\",\"params\":\"Stop\"}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"act\",\"params\":{\"Read\":17}}\n"
      "tok {\"cmd\":\"desktop\",\"method\":\"defer_restart\",\"params\":{\"executable\":\"rel/x\"}}\n"
      "any {\"token\":\"wrong\",\"cmd\":\"shutdown\"}\n"
      "raw [1,2]\n"
      "raw {\"token\":\"x\",\"cmd\":\"shutdown\"} trailing\n"
      "big\n"
      "tok {\"cmd\":\"Shutdown\"}\n"
      "tok {\"cmd\":\"call\",\"method\":\"agents.config_get\",\"params\":{}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"agents.config_get\",\"params\":{\"agent\":\"claude\"}}\n";
  ChildRun r = run_cmd({"python3", fixture("control_client.py")}, child_env(home), script);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  // Splits the output at newlines and drops text after the last one. For "a\nb\n" the pieces start
  // at 0 and 2, and the search from 4 finds nothing, which leaves two lines.
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  // Fatal on purpose: the checks below index into the list and need these entries to exist.
  ASSERT_EQ(lines.size(), 15u) << r.out;
  EXPECT_NE(lines[0].find("True|{\"version\":\"0.1.44\",\"protocol\":1,"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("\"pid\":" + std::to_string(serve.pid()) + ","), std::string::npos);
  EXPECT_NE(lines[0].find("\"local_idle\":true,\"deferred_upgrade\":false}"), std::string::npos);
  EXPECT_TRUE(lines[1].starts_with("True|[{\"id\":\"ws_")) << lines[1];
  // The same answer covers quite different requests, so a caller does not learn from it what was
  // wrong.
  const std::string refused = "False|not a request from this Mirvane";
  // The first request gives params as null and is answered; this one leaves the member out and is
  // refused. A missing member and a null one are thus not the same here.
  EXPECT_EQ(lines[2], refused);  // desktop without params
  // From here to the defer_restart reply the envelope was accepted and the contents are judged: a
  // negative id, one element where two are needed, and a bare string where a variant with a value
  // is expected give their own messages.
  EXPECT_EQ(lines[3], "False|invalid value: integer `-1`, expected u64");
  EXPECT_EQ(lines[4],
            "False|invalid length 1, expected tuple variant Action::Dispatch with 2 elements");
  EXPECT_EQ(lines[5], "False|invalid type: unit variant, expected newtype variant");
  // A number is enough for Read, so this one succeeds between the faulty actions.
  EXPECT_TRUE(lines[6].starts_with("True|{\"instance\":\"")) << lines[6];
  // The path in the request is relative. The test of the deferred restart further down passes an
  // absolute one and is accepted.
  EXPECT_EQ(lines[7], "False|invalid restart target executable");
  // Replies 8, 10 and 12 answer requests that name a shutdown: with a wrong token, with text after
  // the JSON, and with a capital letter in the command. Had one been obeyed, the service would be
  // gone by the check after the agent settings.
  for (int i : {8, 9, 10, 11, 12}) EXPECT_EQ(lines[i], refused) << i;
  // The agent settings methods run on a worker, not in the hub.
  EXPECT_EQ(lines[13], "False|agent is required");
  EXPECT_TRUE(lines[14].starts_with("True|{")) << lines[14];
  EXPECT_NE(lines[14].find("\"builtin\":true"), std::string::npos) << lines[14];
  // Nothing of that stopped the service.
  EXPECT_FALSE(serve.exited());
  // The same service does stop for a proper request, so the refusals above were not due to a
  // service that could not shut down.
  ChildRun stop = mirvane({"service", "stop"}, child_env(home));
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_EQ(serve.wait_exit(), 0);
}

// A request that names a calling thread passes the caller gate, also for the
// agent settings methods that the service runs outside its hub; the hub's
// own settings methods answer the user.
TEST(ServeProcess, CallsForAThreadPassTheCallerGate) {
  testing::TempHome home;
  Serve serve(home);
  ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
  const fs::path project = home.root() / "project";
  fs::create_directories(project);
  // The order carries the test. Three changes are tried for thread 99, which a fresh home does not
  // have; then the arguments are read, set without a thread, and read again. The first read shows
  // whether a refused change got through.
  const std::string script =
      "tok {\"thread\":99,\"cmd\":\"call\",\"method\":\"agents.delete\",\"params\":{\"agent\":\"x\"}}\n"
      "tok {\"thread\":99,\"cmd\":\"call\",\"method\":\"agents.launch_set\","
      "\"params\":{\"agent\":\"codex\",\"args\":[\"--yolo\"]}}\n"
      "tok {\"thread\":99,\"cmd\":\"call\",\"method\":\"agents.args_set\","
      "\"params\":{\"agent\":\"codex\",\"args\":[\"--yolo\"]}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"agents.args_get\",\"params\":{\"agent\":\"codex\"}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"agents.args_set\","
      "\"params\":{\"agent\":\"codex\",\"args\":[\"--search\"]}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"agents.args_get\",\"params\":{\"agent\":\"codex\"}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"workspaces.add_project\",\"params\":{\"path\":\"" +
      project.string() + "\"}}\n";
  ChildRun r = run_cmd({"python3", fixture("control_client.py")}, child_env(home), script);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  // Seven requests, seven replies; the third, fourth and sixth requests are written over two
  // source lines each.
  ASSERT_EQ(lines.size(), 7u) << r.out;
  for (int i : {0, 1, 2}) EXPECT_EQ(lines[i], "False|the calling thread 99 does not exist") << i;
  // Still empty, so neither of the two refused calls stored "--yolo".
  EXPECT_EQ(lines[3], "True|{\"args\":[]}");
  EXPECT_EQ(lines[4], "True|{\"ok\":true}");
  // The list now holds the user's own setting, which also shows that the empty reply before it was
  // not just a reader that returns nothing.
  EXPECT_EQ(lines[5], "True|{\"args\":[\"--search\"]}");
  EXPECT_TRUE(lines[6].starts_with("True|{\"id\":\"ws_")) << lines[6];
  EXPECT_NE(lines[6].find("\"projects\":[\"" + project.string() + "\"]"), std::string::npos)
      << lines[6];
  ChildRun stop = mirvane({"service", "stop"}, child_env(home));
  EXPECT_EQ(stop.code, 0) << stop.err;
  EXPECT_EQ(serve.wait_exit(), 0);
}

// `agents.launch_set` keeps the agent's arguments; the hub, which saves its
// own copy of them with its other settings, sees them too, so a later save of
// the hub's settings keeps them.
TEST(ServeProcess, ArgumentsKeptByALaunchChangeSurviveTheHubsNextSave) {
  testing::TempHome home;
  Serve serve(home);
  ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
  const fs::path project = home.root() / "project";
  fs::create_directories(project);
  // The first call changes the arguments, the second asks for them, and the third adds a project
  // to make the hub save its settings. If the hub still held its older copy, that last save would
  // overwrite the new arguments.
  const std::string script =
      "tok {\"cmd\":\"call\",\"method\":\"agents.launch_set\","
      "\"params\":{\"agent\":\"codex\",\"args\":[\"--fast\"]}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"agents.args_get\",\"params\":{\"agent\":\"codex\"}}\n"
      "tok {\"cmd\":\"call\",\"method\":\"workspaces.add_project\",\"params\":{\"path\":\"" +
      project.string() + "\"}}\n";
  ChildRun r = run_cmd({"python3", fixture("control_client.py")}, child_env(home), script);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // A successful launch_set has no result of its own, hence null, while args_set in the test above
  // answers with an object.
  EXPECT_EQ(lines[0], "True|null");
  EXPECT_EQ(lines[1], "True|{\"args\":[\"--fast\"]}");
  EXPECT_TRUE(lines[2].starts_with("True|{\"id\":\"ws_")) << lines[2];
  ChildRun stop = mirvane({"service", "stop"}, child_env(home));
  EXPECT_EQ(stop.code, 0) << stop.err;
  // The service must have ended before the database is read, so that its last save is included.
  EXPECT_EQ(serve.wait_exit(), 0);
  // What the hub saved last is what the next start reads.
  ChildRun row = run_cmd({"sqlite3", (home.home() / "mirvane.db").string(),
                          "SELECT value FROM settings WHERE key = 'agent_args'"},
                         child_env(home), "");
  // The sqlite3 tool also exits with 0 when no row matches. This line therefore shows that the
  // query ran, and the next one that the value is there.
  ASSERT_EQ(row.code, 0) << row.err;
  EXPECT_NE(row.out.find("--fast"), std::string::npos) << row.out;
}

TEST(ServeProcess, ServiceSubcommandsAgainstARunningService) {
  testing::TempHome home;
  const Env env = child_env(home);
  ChildRun none = mirvane({"service", "status"}, env);
  // Status exits with 0 although nothing runs, because the state is its answer; probe below exits
  // with 1 in the same situation, so a script can test for a running service by the exit code.
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "service: not installed\nMirvane here: not running\n");
  ChildRun probe_none = mirvane({"service", "probe"}, env);
  EXPECT_EQ(probe_none.code, 1);
  EXPECT_EQ(probe_none.err,
            "mirvane: Mirvane is not running here; open the app, or run `mirvane serve`\n");
  // An unknown word and no word at all are treated alike: usage on stderr and exit code 2, which
  // differs from the 1 of a command that was understood but failed.
  for (const auto& args : {std::vector<std::string>{"service", "restart"}, std::vector<std::string>{"service"}}) {
    ChildRun usage = mirvane(args, env);
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.err, "usage: mirvane service install|uninstall|status|stop\n");
  }

  Serve serve(home);
  ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
  ChildRun probe = mirvane({"service", "probe"}, env);
  EXPECT_EQ(probe.code, 0) << probe.err;
  // Probe prints the bare version on stdout, so the output can be used without parsing.
  EXPECT_EQ(probe.out, "0.1.44\n");
  ChildRun running = mirvane({"service", "status"}, env);
  EXPECT_EQ(running.out, "service: not installed\nMirvane here: running\n");
  // With empty input this fails even though a service is running.
  ChildRun enroll = mirvane({"service", "enroll-ssh"}, env, "");
  EXPECT_EQ(enroll.code, 1);

  // An agent configuration that appeared after the service started still
  // holds an automation entry while automation is off; the built-in skill
  // lost a file.
  const fs::path cursor = home.user() / ".cursor" / "mcp.json";
  fs::create_directories(cursor.parent_path());
  // Written after the service is ready, so its start-up cannot have dealt with the entry already.
  // The "mine" entry belongs to the user and must survive the refresh.
  ASSERT_TRUE(base::write_file_atomic(
                  cursor, R"({"mcpServers":{"mirvane_automation":{"command":"/old/mirvane"},"mine":{}}})")
                  .ok());
  const fs::path skill = home.home() / "skills" / "mirvane" / "SKILL.md";
  // The start has to have put the skill there; otherwise finding it after the install would not
  // show that a lost file is restored.
  ASSERT_TRUE(fs::exists(skill));
  fs::remove(skill);

  // Without a user manager the login task is an autostart entry; a running
  // service is left running.
  ChildRun install = mirvane({"service", "install"}, env);
  EXPECT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(install.out, "Mirvane runs at login for this user.\n");
  // Install refreshes the agent integrations as a service start does.
  EXPECT_EQ(read_text(cursor).find("mirvane_automation"), std::string::npos) << read_text(cursor);
  // The stale entry alone is taken out; the rest of the user's file is kept.
  EXPECT_NE(read_text(cursor).find("\"mine\""), std::string::npos);
  EXPECT_TRUE(fs::exists(skill));
  std::vector<fs::path> entries;
  for (auto& e : fs::directory_iterator(home.root() / "config" / "autostart"))
    entries.push_back(e.path());
  // Exactly one entry is expected in the autostart folder under the test's XDG_CONFIG_HOME. Its
  // file name is left open, as the test has no use for it.
  ASSERT_EQ(entries.size(), 1u);
  // The entry names the home on the command line, so it does not need MIRVANE_HOME at login.
  // "--home" stands directly after "serve", the position in which it counts, and the quotes keep a
  // path with spaces together.
  EXPECT_NE(read_text(entries[0]).find(" serve --home \"" + home.home().string() +
                                       "\" --background\n"),
            std::string::npos);
  EXPECT_EQ(mirvane({"service", "status"}, env).out,
            "service: installed\nMirvane here: running\n");
  // Install found this service running and must neither stop nor replace it.
  EXPECT_FALSE(serve.exited());
  // The home is chosen by MIRVANE_HOME: no link on PATH.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.user() / ".local" / "bin" / "mirvane")));

  // Uninstall does more than remove the login entry: it also ends the running service, though that
  // one was started by the test and not by the entry, and it leaves the service-disabled file in
  // the home.
  ChildRun uninstall = mirvane({"service", "uninstall"}, env);
  EXPECT_EQ(uninstall.code, 0) << uninstall.err;
  EXPECT_EQ(serve.wait_exit(), 0);
  EXPECT_FALSE(fs::exists(entries[0]));
  EXPECT_TRUE(fs::exists(home.home() / "service-disabled"));
}

// A service the login task starts has no stream held open: its lines go
// to serve.log in its home, where the desktop's messages point.
TEST(ServeProcess, ALoginStartedServiceKeepsItsLinesInServeLog) {
  testing::TempHome home;
  const Env env = child_env(home);
  // No service runs yet, so install also starts one. It is not a child of this process, which is
  // why the test follows it through its files and not through a Serve object.
  ChildRun install = mirvane({"service", "install"}, env);
  ASSERT_EQ(install.code, 0) << install.err;
  const fs::path log = home.home() / "serve.log";
  // The service comes up on its own time after install has returned, so the log is polled; until
  // the file exists it reads as empty.
  EXPECT_TRUE(wait_until([&] { return read_text(log).find("Mirvane is running.") != std::string::npos; }))
      << read_text(log);
  ChildRun uninstall = mirvane({"service", "uninstall"}, env);
  EXPECT_EQ(uninstall.code, 0) << uninstall.err;
  // Without a child to wait for, the removal of engine.pid is the sign that the service has
  // stopped.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(home.home() / "engine.pid"); }));
}

TEST(ServeProcess, UnopenableDatabaseStopsTheStartAndKeepsTheFile) {
  testing::TempHome home;
  fs::create_directories(home.home());
  // These 4096 bytes do not begin with the header of an SQLite file, so SQLite will not accept
  // them as a database.
  const std::string junk(4096, 'x');
  ASSERT_TRUE(base::write_file_atomic(home.home() / "mirvane.db", junk).ok());
  Serve serve(home);
  // wait_ready would be of no use here, as the service is expected to end before it is ready.
  auto code = serve.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_NE(serve.err().find("ERROR mirvane: cannot open the database: "), std::string::npos)
      << serve.err();
  // The file is compared byte for byte: the failed start must not replace it with a new database,
  // since a user may still want to rescue its contents.
  EXPECT_EQ(read_text(home.home() / "mirvane.db"), junk);
  // Nothing may be published for a service that did not come up, or other commands would look for
  // it.
  EXPECT_FALSE(fs::exists(home.home() / "engine.pid"));
  EXPECT_FALSE(fs::exists(home.home() / "core.json"));
  EXPECT_EQ(serve.out().find("Mirvane is running"), std::string::npos);
}

// The app database as an older layout left it, written with the sqlite3
// tool: start-up repairs it once, and a second start finds nothing to do.
TEST(ServeProcess, OlderLayoutDatabaseIsRepairedOnce) {
  testing::TempHome home;
  fs::create_directories(home.home());
  const std::string db = (home.home() / "mirvane.db").string();
  const std::string item = R"([{"User":{"text":"hi"}}])";
  // Builds one row whose id also serves as its update time and in its title. The extra text is
  // placed inside the JSON object after another member, so it has to begin with a comma or be
  // empty.
  auto thread = [&](int id, std::string extra) {
    return "INSERT INTO threads VALUES (" + std::to_string(id) + ", " + std::to_string(id) +
           ", '{\"id\":" + std::to_string(id) + ",\"title\":\"t" + std::to_string(id) +
           "\",\"project\":\"/p\",\"agent\":\"claude\",\"access\":\"full\"" + extra +
           ",\"updated_at\":" + std::to_string(id) + "}');";
  };
  // One message at position 0 is enough to make a thread count as not empty.
  auto items = [&](int id) {
    return "INSERT INTO items VALUES (" + std::to_string(id) + ", 0, '{\"User\":{\"text\":\"hi\"}}');";
  };
  (void)item;
  // Threads 2 and 3 both get this worktree. It has a path but no id, which is what the repair has
  // to supply.
  const std::string wt = R"(,"worktree":{"repo":"/r","path":"/r/wt","branch":"b"})";
  const std::string sql =
      "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE threads (id INTEGER PRIMARY KEY, updated_at INTEGER NOT NULL, meta TEXT NOT NULL);"
      "CREATE TABLE items (thread_id INTEGER NOT NULL, seq INTEGER NOT NULL, data TEXT NOT NULL,"
      " PRIMARY KEY (thread_id, seq)) WITHOUT ROWID;"
      "CREATE TABLE scheduled_tasks (id TEXT PRIMARY KEY, owner TEXT NOT NULL, thread_id INTEGER,"
      " enabled INTEGER NOT NULL, next_run_at INTEGER, updated_at INTEGER NOT NULL, data TEXT NOT NULL);"
      "CREATE TABLE task_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id TEXT NOT NULL,"
      " due_at INTEGER, started_at INTEGER NOT NULL, finished_at INTEGER, status TEXT NOT NULL,"
      " error TEXT, thread_id INTEGER, UNIQUE (task_id, due_at));" +
      // 1: holds nothing; 2 and 3: one worktree path without an id; 4: a
      // member thread that still names a project.
      thread(1, "") + thread(2, wt) + items(2) + thread(3, wt) + items(3) +
      thread(4, ",\"member_of\":2") + items(4) +
      "INSERT INTO scheduled_tasks VALUES ('t1', 'user', 2, 1, NULL, 1, '{\"id\":\"t1\",\"title\":\"T\","
      "\"prompt\":\"p\",\"enabled\":true,\"schedule\":{\"kind\":\"every\",\"expr\":\"1h\"},"
      "\"missed\":\"once\",\"target\":{\"kind\":\"thread\",\"thread\":2},\"created_at\":1,"
      "\"last_status\":\"running\"}');"
      "INSERT INTO task_runs (task_id, due_at, started_at, status) VALUES ('t1', 1, 1, 'running');";
  // The sqlite3 tool creates the database file, so the service meets a file it did not write.
  ChildRun made = run_cmd({"sqlite3", db, sql}, child_env(home));
  ASSERT_EQ(made.code, 0) << made.err;

  auto query = [&](const std::string& q) {
    return run_cmd({"sqlite3", db, q}, child_env(home)).out;
  };
  // The Serve object lives inside this function and has exited before it returns, so the queries
  // that follow read a database with no service writing to it.
  auto start_and_stop = [&] {
    Serve serve(home);
    ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
    serve.signal(SIGTERM);
    ASSERT_EQ(serve.wait_exit(), 0) << serve.err();
  };
  start_and_stop();
  // Thread 1 has no items and is removed. The others each have one item and stay, with their ids
  // unchanged.
  EXPECT_EQ(query("SELECT id FROM threads ORDER BY id;"), "2\n3\n4\n");
  const std::string meta2 = query("SELECT meta FROM threads WHERE id = 2;");
  const std::string meta3 = query("SELECT meta FROM threads WHERE id = 3;");
  std::smatch m2, m3;
  const std::regex wt_id(R"re("worktree":\{"id":"(wt_[0-9a-f-]{36})")re");
  ASSERT_TRUE(std::regex_search(meta2, m2, wt_id)) << meta2;
  ASSERT_TRUE(std::regex_search(meta3, m3, wt_id)) << meta3;
  // The id is made per worktree path and not per thread: both threads name /r/wt, so they must
  // share one id. Two different ids would split a single worktree in two.
  EXPECT_EQ(m2[1], m3[1]);
  // A member thread loses its own project in the repair; the row itself is kept, as the list of
  // ids above shows.
  EXPECT_EQ(query("SELECT meta FROM threads WHERE id = 4;").find("\"project\":\"/p\""),
            std::string::npos);
  // The task was stored as running, but a run cannot outlast the service that started it. Start-up
  // therefore turns it into a failure with a reason.
  EXPECT_NE(query("SELECT data FROM scheduled_tasks WHERE id = 't1';")
                .find("\"last_status\":\"failed\",\"last_error\":\"Mirvane quit before the run "
                      "finished.\""),
            std::string::npos);
  // The time of finishing differs from run to run, so the query asks just whether it is set, which
  // gives 1. The tool separates columns with a vertical bar.
  EXPECT_EQ(query("SELECT status, error, finished_at IS NOT NULL FROM task_runs;"),
            "failed|Mirvane quit before the run finished.|1\n");

  // Nothing left to repair: the second start writes nothing.
  const std::string dump = query(".dump");
  start_and_stop();
  EXPECT_EQ(query(".dump"), dump);
}

// A service killed while it saves a burst of new threads leaves a database
// that opens and holds a whole prefix of them.
TEST(ServeProcess, KilledDuringASaveBurstLeavesAReadableDatabase) {
  testing::TempHome home;
  // 300 saves, each with one new thread and one item. The ids run from 1 upwards, and every thread
  // is sent in a request of its own, so the kill can fall between two saves or inside one.
  std::string script;
  for (int i = 1; i <= 300; ++i)
    script += "tok {\"cmd\":\"desktop\",\"method\":\"act\",\"params\":{\"Save\":{\"prefs\":{},"
              "\"workspaces\":{},\"threads\":{},\"new_threads\":[{\"id\":" +
              std::to_string(i) +
              ",\"title\":\"t\",\"project\":null,\"agent\":\"claude\",\"access\":\"full\","
              "\"items\":[{\"User\":{\"text\":\"hi\"}}],\"updated_at\":1}]}}}\n";
  {
    Serve serve(home);
    ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
    platform::ProcessSetup setup;
    setup.argv = {"python3", fixture("control_client.py")};
    setup.env = child_env(home);
    // The client is started without waiting for it, because the service has to be killed while
    // requests are still under way.
    auto client = platform::spawn_piped(setup, {platform::StdioMode::pipe,
                                                platform::StdioMode::pipe,
                                                platform::StdioMode::null});
    ASSERT_TRUE(client.ok());
    // A line has about 230 characters, so the script comes to some 69,000, more than the 65,536
    // bytes a Linux pipe holds by default. The write blocks until the client has taken the rest
    // and then reports the full size.
    ASSERT_EQ(::write(client->stdin_fd, script.data(), script.size()),
              static_cast<ssize_t>(script.size()));
    ::close(client->stdin_fd);
    // Kill once some saves have been answered, in the middle of the burst.
    std::string got;
    char buf[4096];
    // Waits for 20 * 40 = 800 bytes of replies. This is a measure of progress and not an exact
    // count of saves. An end of the stream or a read error ends the loop, so a client that quits
    // early cannot hang the test.
    while (got.size() < 20 * 40) {
      ssize_t n = ::read(client->stdout_fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    serve.signal(SIGKILL);
    // The service must be gone before the database is opened below, as the check is about what the
    // kill left behind.
    ASSERT_TRUE(serve.wait_exit().has_value());
    ::close(client->stdout_fd);
    (void)platform::wait_child(client->pid);
  }
  const std::string db = (home.home() / "mirvane.db").string();
  // Runs before another service is started, so a problem found here stems from the kill and not
  // from a later start-up. Opening the file lets SQLite do its usual recovery first.
  EXPECT_EQ(run_cmd({"sqlite3", db, "PRAGMA integrity_check;"}, child_env(home)).out, "ok\n");
  Serve again(home);
  ASSERT_TRUE(again.wait_ready(home.home())) << again.err();
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait_exit(), 0) << again.err();
  // Each stored thread is whole: its row and its item.
  EXPECT_EQ(run_cmd({"sqlite3", db,
                     "SELECT COUNT(*) FROM threads WHERE id NOT IN (SELECT thread_id FROM items);"},
                    child_env(home))
                .out,
            "0\n");
}

// `service apply-update` swaps a staged executable and the module beside it
// in once the running copy has ended, keeps the mode, and starts it again
// when asked.
TEST(ServeProcess, ApplyUpdateOnARunningCopy) {
  testing::TempHome home;
  testing::TempDir dir;
  const fs::path target = dir.path() / "prog";
  const fs::path stage = dir.path() / "stage";
  fs::create_directories(stage);
  const fs::path staged = stage / "mirvane";
  const fs::path marker = dir.path() / "started";
  // This script plays the old copy. Through exec the spawned pid becomes that of sleep, so a
  // signal to the pid ends it. Its mode 0750 differs on purpose from the 0644 of the staged file,
  // so the check after the swap shows which of the two was kept.
  ASSERT_TRUE(base::write_file_atomic(target, "#!/bin/sh\nexec sleep 600\n", 0750).ok());
  ASSERT_TRUE(base::write_file_atomic(staged, "#!/bin/sh\necho \"$@\" > \"" + marker.string() +
                                                  "\"\n", 0644)
                  .ok());
  // The server build's modules, staged beside the new executable.
  const std::vector<std::string> modules = {"mirvane-http.so", "mirvane-images.so", "mirvane-secrets.so"};
  // Each module's text contains its own name, so a module installed under the name of another
  // would be noticed.
  for (const auto& module : modules)
    ASSERT_TRUE(base::write_file_atomic(stage / module, "new " + module + "\n", 0755).ok());
  platform::ProcessSetup setup;
  setup.argv = {target.string()};
  auto running = platform::spawn_piped(
      setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
  ASSERT_TRUE(running.ok());
  const std::string pid = std::to_string(running->pid);

  platform::ProcessSetup apply;
  // The words after the staged path are the arguments for the restart.
  apply.argv = {MIRVANE_EXE, "service", "apply-update", pid, target.string(), staged.string(),
                "one", "two"};
  apply.env = child_env(home);
  // Started in the background, because the updater waits for the old copy, which the test has yet
  // to end.
  auto updater = platform::spawn_piped(
      apply, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::pipe});
  ASSERT_TRUE(updater.ok());
  // The old copy still runs: nothing is swapped yet.
  EXPECT_EQ(read_text(target), "#!/bin/sh\nexec sleep 600\n");
  ::kill(running->pid, SIGTERM);
  (void)platform::wait_child(running->pid);
  auto done = platform::wait_child(updater->pid);
  ::close(updater->stderr_fd);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->code, 0);
  // The staged file is still there after the swap, as a missing one would read as empty and not
  // match. The calls further down use it again.
  EXPECT_EQ(read_text(target), read_text(staged));
  EXPECT_EQ(mode_of(target), 0750u);
  for (const auto& module : modules) EXPECT_EQ(read_text(dir.path() / module), "new " + module + "\n");
  // The new copy is started apart from the updater and may write its marker after the updater has
  // ended, so this is polled.
  EXPECT_TRUE(wait_until([&] { return read_text(marker) == "one two\n"; }));
  size_t files = 0;
  // The listing does not go into subfolders, so the stage counts as one entry: 1 target + 3
  // modules + 1 stage + 1 marker = 6.
  for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 6u);  // target, its modules, the stage, marker: no temporary left

  // A process that no longer exists: the swap goes ahead at once; without
  // restart arguments nothing starts.
  fs::remove(marker);
  // The old copy has ended and been reaped, so its pid is used here as one that no longer exists.
  // The call returns when the updater is done, and the missing marker then shows that nothing was
  // started.
  ChildRun again = mirvane({"service", "apply-update", pid, target.string(), staged.string()},
                           child_env(home));
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_FALSE(fs::exists(marker));
  // The pid is parsed as a whole number, so a letter in front of the digits is an error and not a
  // process to wait for.
  ChildRun bad = mirvane({"service", "apply-update", "x1", target.string(), staged.string()},
                         child_env(home));
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "mirvane: invalid PID: invalid digit found in string\n");
  ChildRun usage = mirvane({"service", "apply-update", "1"}, child_env(home));
  EXPECT_EQ(usage.err,
            "mirvane: usage: mirvane service apply-update <pid> <target> <staged> [args...]\n");

  // A staged executable without one of its modules installs nothing.
  for (const auto& left_out : modules) {
    // The full set is staged anew in each round with the text "newer", then one module is removed.
    // The installed modules still say "new", so a partial installation would show up as a changed
    // text.
    for (const auto& module : modules)
      ASSERT_TRUE(base::write_file_atomic(stage / module, "newer " + module + "\n", 0755).ok());
    fs::remove(stage / left_out);
    ASSERT_TRUE(base::write_file_atomic(target, "#!/bin/sh\nexec sleep 600\n", 0750).ok());
    ChildRun lacking = mirvane({"service", "apply-update", pid, target.string(), staged.string()},
                               child_env(home));
    EXPECT_EQ(lacking.code, 1) << left_out;
    EXPECT_NE(lacking.err.find("cannot install updated executable: "), std::string::npos) << lacking.err;
    // Neither the executable nor a module may change, including the modules that were staged. A
    // new executable next to old modules would be a mixed installation.
    EXPECT_EQ(read_text(target), "#!/bin/sh\nexec sleep 600\n") << left_out;
    for (const auto& module : modules)
      EXPECT_EQ(read_text(dir.path() / module), "new " + module + "\n") << left_out << ": " << module;
  }
}

// The agent daemon runs inside the service: its endpoint from core.json
// answers a WebSocket client written apart (Debian's python3-websockets),
// and it stops with the service.
TEST(ServeProcess, InProcessAgentDaemonAnswersOnItsEndpoint) {
  // The interpreter is named by its full path, both here and for the probe, so the module is
  // looked for in the same Python that will run the client.
  if (::access("/usr/bin/python3", X_OK) != 0 ||
      run_cmd({"/usr/bin/python3", "-c", "import websockets"}, {}).code != 0)
    GTEST_SKIP() << "python3-websockets is not installed (scripts/install-deps installs it)";
  testing::TempHome home;
  Serve serve(home);
  ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
  std::smatch m;
  // The text must outlive the match results: they hold positions in this string and not copies of
  // it.
  const std::string core = read_text(home.home() / "core.json");
  ASSERT_TRUE(std::regex_search(core, m, std::regex(R"re("agent":\{"port":(\d+),"token":"([0-9a-f]{32})"\})re")));
  const std::string daemon = read_text(home.home() / "agent" / "daemon.json");
  // The port is published twice, in core.json and in the daemon's own record, and the two must
  // agree.
  EXPECT_NE(daemon.find("\"port\":" + m[1].str()), std::string::npos) << daemon;
  // The record carries the pid of the service, which shows that the daemon is not a process of its
  // own.
  EXPECT_NE(daemon.find("\"pid\":" + std::to_string(serve.pid())), std::string::npos) << daemon;
  const std::string probe =
      (fs::path(MIRVANE_SOURCE_DIR) / "tests" / "fixtures" / "daemon" / "ws_probe.py").string();
  ChildRun r = run_cmd({"/usr/bin/python3", probe, "auth", m[1].str(), m[2].str()}, child_env(home));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
  // This line in the log shows that the daemon was shut down as a part of the stop and did not
  // just end with the process.
  EXPECT_NE(serve.err().find("Mirvane daemon shutting down\n"), std::string::npos) << serve.err();
  EXPECT_FALSE(fs::exists(home.home() / "agent" / "daemon.json"));
}

// `defer_restart` from a control client: once the local work is done the
// service stops and the trusted target starts with the same arguments.
TEST(ServeProcess, DeferredRestartHandsOverToATrustedTarget) {
  testing::TempHome home;
  testing::TempDir d;
  const fs::path marker = d.path() / "marker";
  const fs::path target = d.path() / "next-mirvane";
  // The script stands in for the next executable: it records the arguments it was given and ends,
  // so no second service stays behind.
  ASSERT_TRUE(base::write_file_atomic(target, "#!/bin/sh\necho \"$@\" > \"" + marker.string() +
                                                  "\"\n", 0755)
                  .ok());
  // The home is passed as an argument, although the environment names the same one, so there are
  // arguments for the handover to repeat.
  Serve serve(home, {"serve", "--home", home.home().string()});
  ASSERT_TRUE(serve.wait_ready(home.home())) << serve.err();
  const std::string script = "tok {\"cmd\":\"desktop\",\"method\":\"defer_restart\","
                             "\"params\":{\"executable\":\"" + target.string() + "\"}}\n";
  ChildRun r = run_cmd({"python3", fixture("control_client.py")}, child_env(home), script);
  // With no local work going on, the service is idle already and the handover follows at once.
  EXPECT_EQ(r.out, "True|{\"scheduled\":true,\"local_idle\":true}\n") << r.err;
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
  EXPECT_NE(serve.err().find("mirvane: local work finished; handing off to updated service\n"),
            std::string::npos)
      << serve.err();
  // Waits for content and not just for the file, because the shell creates the file before echo
  // writes into it.
  ASSERT_TRUE(wait_until([&] { return !read_text(marker).empty(); })) << serve.err();
  EXPECT_EQ(read_text(marker), "serve --home " + home.home().string() + "\n");
  EXPECT_FALSE(fs::exists(home.home() / "core.json"));
}

// `service install` with no service running and no user manager: the
// autostart entry is written and the service is started in the background
// at once; `service stop` ends it.
TEST(ServeProcess, InstallStartsADetachedServiceWhenNoneRuns) {
  testing::TempHome home;
  const Env env = child_env(home);
  // The detached service is no child of ours: whatever happens below, it
  // is ended by the pid it published.
  struct Reaper {
    // Declared after the home, so it is destroyed first, while engine.pid can still be read. After
    // a successful stop the file is gone, the text is empty, the pattern does not match and no
    // signal is sent.
    fs::path home;
    ~Reaper() {
      auto text = read_text(home / "engine.pid");
      std::smatch m;
      if (std::regex_search(text, m, std::regex(R"re("pid":(\d+))re")))
        ::kill(static_cast<pid_t>(std::stol(m[1])), SIGKILL);
    }
  } reaper{home.home()};
  ChildRun install = mirvane({"service", "install"}, env);
  ASSERT_EQ(install.code, 0) << install.err;
  // wait_ready needs the pid of a child, which is not known here, so the appearance of cli.json
  // serves as the sign.
  ASSERT_TRUE(wait_until([&] { return fs::exists(home.home() / "cli.json"); })) << install.err;
  ChildRun status = mirvane({"service", "status"}, env);
  EXPECT_EQ(status.out, "service: installed\nMirvane here: running\n");
  ChildRun stop = mirvane({"service", "stop"}, env);
  EXPECT_EQ(stop.code, 0) << stop.err;
  // The exit status of a process that is not a child cannot be collected. The free lock takes its
  // place as proof that the service has ended.
  EXPECT_TRUE(wait_until([&] { return base::LockFile::try_acquire(home.home() / "engine.lock").ok(); }));
  EXPECT_TRUE(wait_until([&] { return !fs::exists(home.home() / "engine.pid"); }));
}

}  // namespace
}  // namespace mirvane
