// The usage commands of Antigravity and Zari Build as real child processes:
// stand-in scripts of `agy` and `zari` with the outputs, exit codes and
// hangs the refresh must survive, none left running afterwards.
#include "core/links/usage/usage_command.h"

#include "base/files.h"
#include "core/links/usage/agent_tool_lookup.h"
#include "core/links/usage/live_limits.h"
#include "base/codec/codec.h"
#include "eventually.h"
#include "run_async.h"
#include "scoped_env.h"
#include "stand_in.h"
#include "temp_home.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::run_async;

// True once the process named in the file is gone or a zombie. A missing or empty file gives
// false, so this can be polled before the script has written its pid.
bool pid_gone(const fs::path& pid_file) {
  auto text = base::read_file(pid_file);
  if (!text.ok() || text->empty()) return false;
  pid_t pid = std::stoi(*text);
  // Signal 0 delivers nothing and only asks whether the process exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // Killed and waiting for whoever adopted it to reap it.
  auto stat = base::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The process may vanish between the two checks, which also means it is gone.
  if (!stat.ok()) return true;
  // The state letter follows the command name, which stands in parentheses and may hold a `)`
  // itself, hence the search from the end: "123 (sleep) Z 1" gives ") Z".
  auto close = stat->rfind(')');
  return close != std::string::npos && stat->compare(close, 3, ") Z") == 0;
}

// Gives each test a home of its own and an environment where no variable or PATH entry leads to a
// tool installed on the machine.
class UsageCommands : public ::testing::Test {
 protected:
  UsageCommands() : cache_(home_.home() / "usage-limits-cache.json") {
    env_.set("ZORBEL_HOME", (home_.root() / "zorbel").string());
    env_.set("ZARI_HOME", std::nullopt);
    env_.set("ZORBEL_ANTIGRAVITY_BIN", std::nullopt);
    env_.set("ZORBEL_ZARI_BIN", std::nullopt);
    env_.set("PATH", std::string("/usr/bin:/bin"));  // python3, sleep; no agy or zari
    fs::create_directories(home_.root() / "bin");
  }
  // The folder is not on PATH, so a script written here is run only when a test names its path.
  fs::path tool(const std::string& name, const std::string& body) {
    return testing::write_stand_in(home_.root() / "bin", name, body);
  }
  // Runs the asynchronous fetch to its end under a fixed clock. Calls within one test share
  // `cache_`.
  ProviderLimits fetch(const std::string& agent) {
    LiveLimitsContext ctx{&cache_, [] { return int64_t{1'800'000'000}; }};
    return run_async(fetch_live_limits(ctx, agent, std::nullopt, true));
  }

  // Must stay declared before `cache_`, whose path the constructor takes from it.
  testing::TempHome home_;
  testing::ScopedEnv env_;
  LiveLimitsCache cache_;
};

// The grandchild inherits the output pipe and would hold it open for 300 seconds. The run has to
// end soon after the script does, well before its own 60 second limit, and count as a normal exit.
TEST_F(UsageCommands, AGrandchildHoldingTheOutputEndsWithTheRun) {
  const fs::path pid_file = home_.root() / "grandchild.pid";
  auto script = tool("holder", "import subprocess\n"
                               "p = subprocess.Popen(['sleep', '300'])\n"
                               "open(sys.argv[1], 'w').write(str(p.pid))\n"
                               "print('done', flush=True)\n");
  auto start = std::chrono::steady_clock::now();
  auto run = run_usage_command(script, {pid_file.string()}, std::chrono::seconds(60));
  ASSERT_TRUE(run.ok()) << run.error().full();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(run->out, "done\n");
  // The orphan is reaped by whichever process adopted it, at a time the run does not control,
  // hence the polling.
  EXPECT_TRUE(testing::eventually([&] { return pid_gone(pid_file); }));
}

// The script writes 3 MiB and then sleeps, so the run can end only at its two second limit, with
// the first 1 MiB kept.
TEST_F(UsageCommands, AHangIsKilledWithItsGroupAndReaped) {
  const fs::path pid_file = home_.root() / "hang.pid";
  auto script = tool("hang", "import subprocess\n"
                             "p = subprocess.Popen(['sleep', '300'])\n"
                             "open(sys.argv[1], 'w').write(str(os.getpid()) if sys.argv[2] == 'self' else str(p.pid))\n"
                             "sys.stdout.write('x' * (3 << 20)); sys.stdout.flush()\n"
                             "time.sleep(300)\n");
  // The pid file names the script itself in the first round and its child in the second, so both
  // are checked to be gone.
  for (const char* who : {"self", "child"}) {
    SCOPED_TRACE(who);
    auto run = run_usage_command(script, {pid_file.string(), who}, std::chrono::seconds(2));
    ASSERT_TRUE(run.ok()) << run.error().full();
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->out.size(), size_t{1} << 20);  // capped at 1 MiB
    EXPECT_TRUE(testing::eventually([&] { return pid_gone(pid_file); }));
  }
  // A program that cannot be started is an error, not a run with an exit code.
  auto missing = run_usage_command(home_.root() / "bin" / "nothing", {}, std::chrono::seconds(2));
  EXPECT_FALSE(missing.ok());
}

// Goes from no program at all, through one found in the home, to failing ones named by the
// variable.
TEST_F(UsageCommands, AntigravityRunsAgyAndReportsItsFailures) {
  EXPECT_EQ(fetch("antigravity").status, LimitStatus::unavailable("Antigravity CLI (agy) not found"));

  // Found under the home's install folders, the exact name only.
  const fs::path installed = home_.user() / ".gemini" / "antigravity" / "bin";
  fs::create_directories(installed);
  fs::create_directories(home_.user() / ".local" / "bin" / "agy");  // a folder does not count
  testing::write_stand_in(home_.user() / ".local" / "bin", "agy.py", "print('wrong')\n");
  // The asserts make the script fail on other arguments or on any standard input. The line printed
  // before the JSON must be skipped, and a remaining fraction of 0.25 in a weekly window becomes
  // 25 left and 75 used over 604800 seconds.
  testing::write_stand_in(
      installed, "agy",
      "assert sys.argv[1:] == ['usage', '--json'], sys.argv\n"
      "assert sys.stdin.read() == ''\n"
      "print('Checking quota...')\n"
      "print(json.dumps({'command': {'data': {'groups': [{'name': 'Gamma Models', 'buckets': "
      "[{'remaining_fraction': 0.25, 'window': 'weekly'}]}]}}}))\n");
  EXPECT_EQ(find_agy_executable(), installed / "agy");
  auto got = fetch("antigravity");
  EXPECT_EQ(got, (ProviderLimits{"antigravity", {{"Weekly \u00B7 Gamma", 25, 75, std::nullopt, 604800, std::nullopt}},
                                 LimitStatus::ok()}));

  // The catalogue's path comes first.
  struct Case {
    std::string body, text;
  };
  // The reason comes from standard error without its blank lines and outer spaces, or is a general
  // text when nothing was written there. Texts are compared by their start, since the JSON error
  // goes on with details.
  const Case cases[] = {
      {"sys.stderr.write('\\n  \\n  quota service down  \\n'); sys.exit(1)\n", "quota service down"},
      {"sys.exit(3)\n", "agy usage failed"},
      {"print('banner')\nprint('{')\nprint('}')\n", "Invalid JSON from agy usage: "},
      {"print(json.dumps({'command': {'data': {'groups': []}}}))\n", "No active Antigravity quota buckets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The working agy is still installed, so a failure here also shows that the variable's path
    // was the one run.
    env_.set("ZORBEL_ANTIGRAVITY_BIN", tool("agy-case", c.body).string());
    // A new cache for each case, its file removed afterwards, keeps one case's answer from
    // reaching the next.
    LiveLimitsCache fresh(home_.root() / "fresh-cache.json");
    LiveLimitsContext ctx{&fresh, [] { return int64_t{1}; }};
    auto r = run_async(fetch_live_limits(ctx, "antigravity", std::nullopt, true));
    EXPECT_TRUE(r.status.reason.starts_with(c.text)) << r.status.reason;
    fs::remove(home_.root() / "fresh-cache.json");
  }
  // A path that is set but absent is reported as a failure to run; the installed agy does not step
  // in.
  env_.set("ZORBEL_ANTIGRAVITY_BIN", (home_.root() / "bin" / "absent").string());
  LiveLimitsCache fresh(home_.root() / "fresh-cache.json");
  LiveLimitsContext ctx{&fresh, [] { return int64_t{1}; }};
  auto failed = run_async(fetch_live_limits(ctx, "antigravity", std::nullopt, true));
  EXPECT_TRUE(failed.status.reason.starts_with("Failed to run agy usage: ")) << failed.status.reason;
}

TEST_F(UsageCommands, ZariFallsBackToItsLogWithoutAWord) {
  // With neither program nor log there is nothing to fall back to, so the status tells the user
  // how to get figures.
  EXPECT_EQ(fetch("zari").status,
            LimitStatus::unavailable("Run Zari once or open /usage in Zari to sync quota"));
  const fs::path log = home_.user() / ".zari" / "logs" / "unified.jsonl";
  fs::create_directories(log.parent_path());
  ASSERT_TRUE(base::write_file_atomic(
                  log, R"({"ts":"2026-01-01T00:00:00Z","msg":"billing: fetched credits config","ctx":{"config":)"
                       R"({"creditUsagePercent":20,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_DAILY"}}}})"
                       "\n")
                  .ok());
  // 20 percent used leaves 80, and the daily period lasts 86400 seconds.
  const LimitWindow logged{"Daily", 80, 20, std::nullopt, 86400, std::nullopt};
  // No program: the log.
  EXPECT_EQ(fetch("zari"), (ProviderLimits{"zari", {logged}, LimitStatus::ok()}));

  // The program's answer wins; its failures fall back to the log.
  fs::create_directories(home_.user() / ".local" / "bin");
  testing::write_stand_in(home_.user() / ".local" / "bin", "zari",
                          "print(json.dumps({'usedPercent': 5, 'prepaidBalance': {'val': 3}}))\n");
  // The answer names no period and is shown as weekly: 5 used leaves 95, and the prepaid balance
  // becomes the window's "$3.00".
  EXPECT_EQ(fetch("zari").windows,
            (std::vector<LimitWindow>{{"Weekly", 95, 5, std::nullopt, 604800, "$3.00"}}));
  const fs::path pid_file = home_.root() / "zari.pid";
  // Four ways to fail: a good answer with exit code 1, text that is not JSON, JSON without usage,
  // and a hang. Writing the path as JSON gives a quoted string that Python can read too.
  const std::vector<std::string> bodies = {"print(json.dumps({'usedPercent': 5})); sys.exit(1)\n", "print('not json')\n",
                                 "print(json.dumps({'nothing': 1}))\n",
                                 "open(" + base::codec::to_json(pid_file.string()).value() +
                                     ", 'w').write(str(os.getpid()))\ntime.sleep(300)\n"};
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    // The zari in `.local/bin` still works and would answer 95 left, so getting the log's 80 shows
    // that it was not tried after the failure.
    env_.set("ZORBEL_ZARI_BIN", tool("zari-case", body).string());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch("zari"), (ProviderLimits{"zari", {logged}, LimitStatus::ok()}));
    // Matters for the last body, which sleeps 300 seconds: the fetch has to cut it off by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
  // No polling needed: this pid is the script's own, and a run reaps its direct child before it
  // returns.
  EXPECT_TRUE(pid_gone(pid_file));
}

}  // namespace
}  // namespace mirvane::core
