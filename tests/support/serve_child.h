// Test support: the real `mirvane` program as a child, and a real
// `mirvane serve` for it to talk to, both in a test's temporary homes.
// Needs MIRVANE_EXE (the program's path) from the test target.
#pragma once

#include "base/files.h"
#include "eventually.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::testing {

using ChildEnv = std::map<std::string, std::optional<std::string>>;

// The environment of every child: the test's homes, no leak reports from
// processes that are stopped on purpose, nothing of the user's session.
inline ChildEnv child_env(const TempHome& home) {
  return {{"MIRVANE_HOME", home.home().string()},
          {"HOME", home.user().string()},
          {"XDG_CONFIG_HOME", (home.root() / "config").string()},
          {"XDG_RUNTIME_DIR", std::nullopt},
          {"MIRVANE_SERVICE_UNIT", std::nullopt},
          {"MIRVANE_ZORBEL_PORT", std::nullopt},
          {"MIRVANE_THREAD", std::nullopt},
          {"KESTUN_FROM_AGENT", std::nullopt},
          {"KESTUN_DELEGATION_DEPTH", std::nullopt},
          {"KESTUN_CALL_CHAIN", std::nullopt},
          {"ZORBEL_HOME", std::nullopt},
          {"MIRVANE_SSH_ASKPASS_SECRET", std::nullopt},
          {"ASAN_OPTIONS", "detect_leaks=0"}};
}

struct ChildRun {
  int code = -1;
  std::string out, err;
};

// Runs `mirvane <args>` to its end (bounded only to end a hung test).
inline ChildRun run_mirvane(std::vector<std::string> args, const ChildEnv& env,
                            std::optional<std::filesystem::path> cwd = std::nullopt) {
  platform::ProcessSetup setup;
  setup.argv = std::move(args);
  setup.argv.insert(setup.argv.begin(), MIRVANE_EXE);
  setup.env = env;
  setup.cwd = std::move(cwd);
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(300));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
  if (!r.ok()) return {};
  EXPECT_FALSE(r->timed_out);
  return {r->status.code, r->out, r->err};
}

// One `mirvane serve`, killed and reaped at the end of the test whatever
// happened. Its output goes to files under the test's root.
class ServeChild {
 public:
  explicit ServeChild(const TempHome& home, ChildEnv extra = {})
      : home_(home.home()), out_(home.root() / "serve-out"), err_(home.root() / "serve-err") {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" serve >\"$SERVE_OUT\" 2>\"$SERVE_ERR\"",
                  MIRVANE_EXE};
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
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
    }
  }
  ServeChild(const ServeChild&) = delete;
  ServeChild& operator=(const ServeChild&) = delete;

  std::string err() const {
    auto r = base::read_file(err_);
    return r.ok() ? r.value() : std::string();
  }
  // Up: cli.json is published and the service said so.
  bool wait_ready() {
    return eventually([&] {
      auto out = base::read_file(out_);
      return std::filesystem::exists(home_ / "cli.json") && out.ok() &&
             out.value().find("Mirvane is running") != std::string::npos;
    });
  }

 private:
  std::filesystem::path home_, out_, err_;
  pid_t pid_ = -1;
};

}  // namespace mirvane::testing
