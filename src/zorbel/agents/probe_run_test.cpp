#include "zorbel/agents/probe_run.h"

#include "base/files.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/agents/shell_env.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <signal.h>

namespace zorbel {
namespace {

using namespace std::chrono_literals;
using mirvane::testing::run_async;
namespace fs = std::filesystem;

TEST(AgentRunCapture, OutcomeTable) {
  auto run = [](std::string script, std::chrono::milliseconds limit) {
    return run_async(agent_run_capture(limit, "/bin/sh", {"-c", script}));
  };
  // Limits far past what these take even on a loaded machine, except where
  // the limit is what is tested.
  EXPECT_EQ(run("echo 1.2.3", 90s), std::optional<std::string>("1.2.3\n"));
  EXPECT_EQ(run("", 90s), std::optional<std::string>(""));
  EXPECT_EQ(run("echo 1.2.3; exit 1", 90s), std::nullopt);
  EXPECT_EQ(run("echo early; sleep 1000", 300ms), std::nullopt);
  auto big = run("head -c 3145728 /dev/zero | tr '\\0' a", 90s);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->size(), 2097152u);
  auto cut = run("printf 'ab\\342\\202'", 90s);
  EXPECT_EQ(cut, std::optional<std::string>("ab\xEF\xBF\xBD"));
  EXPECT_EQ(run_async(agent_run_capture(90s, "/nonexistent/x", {})), std::nullopt);
}

TEST(AgentRunCapture, SeesTheAgentSearchFoldersAndKeepsCallerVariables) {
  mirvane::testing::TempDir tools;
  set_extra_paths({tools.path().string()});
  auto out = run_async(agent_run_capture(90s, "/bin/sh", {"-c", "printf '%s|%s' \"$PATH\" \"$PROBE\""},
                                         {{"PROBE", "mine"}}));
  set_extra_paths({});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->substr(0, tools.path().string().size() + 1), tools.path().string() + ":");
  EXPECT_TRUE(out->ends_with("|mine")) << *out;
}

// Gives up on a run of `script` once `ready` exists (the script wrote it).
boost::asio::awaitable<void> give_up_on(std::string script, fs::path ready) {
  namespace asio = boost::asio;
  using namespace asio::experimental::awaitable_operators;
  std::vector<std::string> args{"-c", std::move(script)};
  auto written = [](fs::path file) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!fs::exists(file)) {
      timer.expires_after(10ms);
      co_await timer.async_wait(asio::use_awaitable);
    }
  };
  (void)co_await (agent_run_capture(std::chrono::hours(1), "/bin/sh", std::move(args)) ||
                  written(std::move(ready)));
}

TEST(AgentRunCapture, ARunItsCallerGivesUpOnEndsItsProcess) {
  mirvane::testing::TempDir dir;
  const std::string pid_file = (dir.path() / "pid").string();
  // The file appears whole (renamed into place) once the pid is in it.
  run_async(give_up_on("echo $$ > '" + pid_file + ".tmp'; mv '" + pid_file + ".tmp' '" +
                           pid_file + "'; exec sleep 1000",
                       pid_file));
  auto text = mirvane::base::read_file(pid_file);
  ASSERT_TRUE(text.ok());
  pid_t pid = std::stoi(*text);
  // Killed and reaped: not even a zombie is left.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace zorbel
