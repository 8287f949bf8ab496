// Test support: the real `mirvane` executable as child processes: one-shot
// command runs with their exact output, and a `mirvane serve` kept running
// for a test (killed and reaped at the end whatever happened), both in a
// test's temporary homes. The test target defines MIRVANE_EXE.
#pragma once

#include "base/files.h"
#include "eventually.h"
#include "platform/child_stop.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::testing {

using ChildEnv = std::map<std::string, std::optional<std::string>>;

// The environment of every child: the test's homes, no leak reports from
// processes that are stopped on purpose, nothing of the user's session (no
// user manager, no askpass, no calling thread or delegation).
inline ChildEnv child_env(const TempHome& home) {
  return {{"MIRVANE_HOME", home.home().string()},
          {"HOME", home.user().string()},
          {"XDG_CONFIG_HOME", (home.root() / "config").string()},
          {"XDG_RUNTIME_DIR", std::nullopt},
          {"MIRVANE_SERVICE_UNIT", std::nullopt},
          {"MIRVANE_ZORBEL_PORT", std::nullopt},
          {"MIRVANE_THREAD", std::nullopt},
          {"MIRVANE_ENDPOINT", std::nullopt},
          {"KESTUN_FROM_AGENT", std::nullopt},
          {"KESTUN_DELEGATION_DEPTH", std::nullopt},
          {"KESTUN_CALL_CHAIN", std::nullopt},
          {"ZORBEL_HOME", std::nullopt},
          {"MIRVANE_SSH_ASKPASS_SECRET", std::nullopt},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
}
inline ChildEnv serve_child_env(const TempHome& home) { return child_env(home); }

struct ChildRun {
  int code = -1;
  std::string out, err;
};

// Runs `argv` to its end (bounded only to end a hung test).
inline ChildRun run_child(std::vector<std::string> argv, const ChildEnv& env,
                          std::string input = {}, const std::filesystem::path& cwd = {}) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.env = env;
  if (!cwd.empty()) setup.cwd = cwd;
  auto r = platform::run_capture(setup, input, std::chrono::seconds(300));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  if (!r.ok()) return {};
  EXPECT_FALSE(r->timed_out);
  return {r->status.code, r->out, r->err};
}

// Runs `mirvane <args>`.
inline ChildRun run_mirvane(std::vector<std::string> args, const ChildEnv& env,
                            std::optional<std::filesystem::path> cwd = std::nullopt) {
  args.insert(args.begin(), MIRVANE_EXE);
  return run_child(std::move(args), env, {}, cwd.value_or(std::filesystem::path()));
}

// Polls `cond` every 20 ms for up to `limit` (generous: these processes run
// under sanitizers on a loaded machine; the limit only bounds a failure).
template <typename F>
bool poll_until(F&& cond, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// One `mirvane serve`. Its output goes to files under the test's root.
// Lets the service of `follower` take the one of `other` as the SSH server
// "b" that runs Mirvane, reached over a link on this machine: writes the
// server into the follower's ssh.json and gives the environment its
// `mirvane serve` starts with.
inline ChildEnv follow_as_server_b(const TempHome& follower, const TempHome& other) {
  std::filesystem::create_directories(follower.home());
  EXPECT_TRUE(base::write_file_atomic(
                  follower.home() / "ssh.json",
                  R"({"servers":[{"id":"b","name":"b","host":"127.0.0.1","user":"u","port":22,)"
                  R"("auth":"default","core":true}],"removed":[]})")
                  .ok());
  return {{"MIRVANE_DEVICE_LINKS", "ssh:b=" + other.home().string()}};
}

class ServeChild {
 public:
  // `exe`: the program to run (by default the build's `mirvane`).
  explicit ServeChild(const TempHome& home, ChildEnv extra = {}, std::string exe = MIRVANE_EXE)
      : home_(home.home()), out_(home.root() / "serve-out"), err_(home.root() / "serve-err") {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" serve >\"$SERVE_OUT\" 2>\"$SERVE_ERR\"",
                  std::move(exe)};
    setup.env = child_env(home);
    for (auto& [k, v] : extra) setup.env[k] = v;
    setup.env["SERVE_OUT"] = out_.string();
    setup.env["SERVE_ERR"] = err_.string();
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    if (child.ok()) pid_ = child->pid;
  }
  ~ServeChild() {
    if (pid_ > 0 && !exited()) ::kill(pid_, SIGKILL);
    if (pid_ > 0 && !code_) (void)platform::wait_child(pid_);
  }
  ServeChild(const ServeChild&) = delete;
  ServeChild& operator=(const ServeChild&) = delete;

  pid_t pid() const { return pid_; }
  // Stops the service (SIGSTOP) and returns once all of it has stopped, so
  // nothing of it answers any more; SIGCONT resumes it.
  bool stop() {
    auto stopped = platform::stop_child(pid_);
    EXPECT_TRUE(stopped.ok()) << stopped.error().full();
    return stopped.ok();
  }
  std::string err() const {
    auto r = base::read_file(err_);
    return r.ok() ? r.value() : std::string();
  }
  // Up: core.json names this process and cli.json is published.
  bool wait_ready() {
    return poll_until([&] {
      if (exited()) return false;
      auto core = base::read_file(home_ / "core.json");
      return core.ok() &&
             core.value().find("\"pid\":" + std::to_string(pid_) + ",") != std::string::npos &&
             std::filesystem::exists(home_ / "cli.json");
    });
  }
  bool exited() {
    if (code_) return true;
    auto r = platform::try_reap(pid_);
    if (r.ok() && r.value()) code_ = r.value()->code;
    return code_.has_value();
  }
  std::optional<int> wait_exit() {
    poll_until([&] { return exited(); });
    return code_;
  }

 private:
  std::filesystem::path home_, out_, err_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

}  // namespace mirvane::testing
