// Test support: the built `mirvane` as a child process. `mirvane_run` runs
// one command to its end; `CommandServe` keeps a `mirvane serve` running for
// the length of a test. Include only where MIRVANE_EXE names the program.
#pragma once

#include "base/files.h"
#include "eventually.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::testing {

using ChildEnv = std::map<std::string, std::optional<std::string>>;

struct ChildResult {
  int code = -1;
  std::string out, err;
};

// The test's homes, nothing of the real user's, no leak reports from a
// short-lived child, no login shell unless a test asks for one.
inline ChildEnv mirvane_env(const TempHome& home) {
  return {{"MIRVANE_HOME", home.home().string()},
          {"HOME", home.user().string()},
          {"XDG_CONFIG_HOME", (home.root() / "config").string()},
          {"XDG_RUNTIME_DIR", std::nullopt},
          {"MIRVANE_SERVICE_UNIT", std::nullopt},
          {"MIRVANE_ZORBEL_PORT", std::nullopt},
          {"MIRVANE_THREAD", std::nullopt},
          {"ZORBEL_HOME", std::nullopt},
          {"CLAUDE_CONFIG_DIR", std::nullopt},
          {"CODEX_HOME", std::nullopt},
          {"KIRO_HOME", std::nullopt},
          {"ZORBEL_NO_LOGIN_SHELL", "1"},
          {"MIRVANE_SSH_ASKPASS_SECRET", std::nullopt},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
}

inline ChildResult mirvane_run(std::vector<std::string> args, const ChildEnv& env, std::string input = {}) {
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.env = env;
  auto r = platform::run_capture(setup, input, std::chrono::seconds(180));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  if (!r.ok()) return {};
  EXPECT_FALSE(r->timed_out);
  return {r->status.code, r->out, r->err};
}

// Any program, for checks with outside tools (jq, a login shell).
inline ChildResult program_run(std::vector<std::string> argv, const ChildEnv& env, std::string input = {}) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.env = env;
  auto r = platform::run_capture(setup, input, std::chrono::seconds(180));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  if (!r.ok()) return {};
  return {r->status.code, r->out, r->err};
}

// `jq --indent 2 .` of `json`: the reference formatting of our JSON output.
inline std::string jq_indented(const std::string& json) {
  return program_run({"jq", "--indent", "2", "."}, {}, json).out;
}

// One `mirvane serve` child on the test's home, killed and reaped at the end.
class CommandServe {
 public:
  explicit CommandServe(const TempHome& home, ChildEnv extra = {}) : home_(home.home()) {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" serve >\"$SERVE_LOG\" 2>&1", MIRVANE_EXE};
    setup.env = mirvane_env(home);
    for (auto& [k, v] : extra) setup.env[k] = v;
    log_ = home.root() / "serve.log";
    setup.env["SERVE_LOG"] = log_.string();
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    if (child.ok()) pid_ = child->pid;
  }
  ~CommandServe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
  }
  CommandServe(const CommandServe&) = delete;
  CommandServe& operator=(const CommandServe&) = delete;

  pid_t pid() const { return pid_; }
  std::string log() const {
    auto r = base::read_file(log_);
    return r.ok() ? r.value() : std::string();
  }
  // Up: the control endpoint is published and the service said so.
  bool wait_ready() const {
    return eventually([&] {
      std::error_code ec;
      return std::filesystem::exists(home_ / "cli.json", ec) &&
             log().find("Mirvane is running") != std::string::npos;
    });
  }

 private:
  std::filesystem::path home_, log_;
  pid_t pid_ = -1;
};

}  // namespace mirvane::testing
