// Test support: a real `mirvane serve` whose agent daemon finds the test
// agent CLIs (Claude Code and Codex, and Gemini CLI when asked for) on its
// PATH, all pointed at the scripted model server, and the real `mirvane` command line run against
// it from the test's own shell. The service's agents are the ones it
// detects by itself, as on a user's machine: no agent is defined for it.
// The test target defines MIRVANE_EXE.
#pragma once

#include "base/codec/codec.h"
#include "base/files.h"
#include "offline_agents.h"
#include "platform/process.h"
#include "serve_child.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::testing {

// `text` as a JSON string, for a model server script or an action.
inline std::string json_text(const std::string& text) {
  std::string out;
  base::codec::append_json_string(out, text);
  return out;
}

// A script's shell step that waits until the file `gate` is made, then
// prints "gate-open": a turn held until the test lets it go on.
inline std::string wait_for_gate(const std::filesystem::path& gate) {
  return "until [ -e '" + gate.string() + "' ]; do sleep 0.2; done; echo gate-open";
}

// One `mirvane <args>` left running, its output in files (read while it
// runs, collected at its end). Killed and reaped if the test ends first.
class MirvaneBackground {
 public:
  MirvaneBackground(const std::filesystem::path& dir, std::string_view name,
                    const std::vector<std::string>& args, const ChildEnv& env,
                    const std::filesystem::path& cwd)
      : out_(dir / (std::string(name) + "-out")), err_(dir / (std::string(name) + "-err")) {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$@\" >\"$BG_OUT\" 2>\"$BG_ERR\"", "sh", MIRVANE_EXE};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.env = env;
    setup.env["BG_OUT"] = out_.string();
    setup.env["BG_ERR"] = err_.string();
    setup.cwd = cwd;
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    if (child.ok()) pid_ = child->pid;
  }
  ~MirvaneBackground() {
    if (pid_ > 0 && !ended()) ::kill(pid_, SIGKILL);
    if (pid_ > 0 && !code_) (void)platform::wait_child(pid_);
  }
  MirvaneBackground(const MirvaneBackground&) = delete;
  MirvaneBackground& operator=(const MirvaneBackground&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return read(out_); }
  std::string err() const { return read(err_); }
  bool ended() {
    if (code_) return true;
    auto r = platform::try_reap(pid_);
    if (r.ok() && r.value()) code_ = r.value()->code;
    return code_.has_value();
  }
  // Waits for its end (bounded only to end a hung test): status and output.
  ChildRun finish(std::chrono::seconds limit = std::chrono::seconds(240)) {
    EXPECT_TRUE(poll_until([&] { return ended(); }, limit)) << "still running: " << out() << err();
    return {code_.value_or(-1), out(), err()};
  }

 private:
  static std::string read(const std::filesystem::path& p) {
    auto r = base::read_file(p);
    return r.ok() ? r.value() : std::string();
  }
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

class AgentServeTest : public OfflineAgentTest {
 protected:
  std::unique_ptr<TempHome> app;
  std::unique_ptr<ServeChild> serve;

  // Call from SetUp inside ASSERT_NO_FATAL_FAILURE: the model server with
  // `script`, the agents' configuration, the service up with both agents
  // (and Gemini CLI with `with_gemini`) installed in its catalogue.
  void start_agent_serve(std::string_view script, bool with_gemini = false) {
    ASSERT_NO_FATAL_FAILURE(start_offline("claude", script));
    ASSERT_TRUE(std::filesystem::exists(test_agent_bin("codex")))
        << "scripts/install-deps installs the test agents";
    ASSERT_NO_FATAL_FAILURE(write_codex_config());
    if (with_gemini) {
      ASSERT_TRUE(std::filesystem::exists(test_agent_bin("gemini")))
          << "scripts/install-deps installs the test agents";
      ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
    }
    app = std::make_unique<TempHome>();
    serve = std::make_unique<ServeChild>(*app, serve_env(with_gemini));
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
    ASSERT_TRUE(poll_until([&] {
      return agent_status("claude") == "ready" && agent_status("codex") == "ready" &&
             (!with_gemini || agent_status("gemini") == "ready");
    })) << mirvane({"agents", "list", "--json"}).out << serve->err();
  }
  void TearDown() override {
    serve.reset();
    app.reset();
    OfflineAgentTest::TearDown();
  }

  // The environment of the command line: the app home, nothing of a
  // calling thread.
  ChildEnv cli_env() const { return child_env(*app); }

  // `mirvane <args>` from the work folder, to its end.
  ChildRun mirvane(std::vector<std::string> args, ChildEnv env = {}) const {
    ChildEnv all = cli_env();
    for (auto& [k, v] : env) all[k] = v;
    return run_mirvane(std::move(args), all, work);
  }
  // `mirvane <args>` started from the work folder and left running.
  std::unique_ptr<MirvaneBackground> mirvane_background(std::string_view name,
                                                        const std::vector<std::string>& args) const {
    return std::make_unique<MirvaneBackground>(root.path(), name, args, cli_env(), work);
  }

  // `mirvane show --json <id>` read back (null when it failed).
  base::codec::Value shown(std::uint64_t id) const {
    ChildRun r = mirvane({"show", "--json", std::to_string(id)});
    if (r.code != 0) return {};
    auto v = base::codec::parse_value(r.out);
    return v.ok() ? std::move(v).value() : base::codec::Value();
  }

  // A text member, "" when it is missing or not a text.
  static std::string text_of(const base::codec::Value& v, std::string_view key) {
    const base::codec::Value* m = v.is_object() ? v.find(key) : nullptr;
    return m && m->is_string() ? m->as_string() : std::string();
  }

  // The items of `show --json` of kind `kind` (User, Assistant, Approval, …).
  static std::vector<base::codec::Value> items_of(const base::codec::Value& shown,
                                                  std::string_view kind) {
    std::vector<base::codec::Value> out;
    const base::codec::Value* items = shown.is_object() ? shown.find("items") : nullptr;
    if (!items || !items->is_array()) return out;
    for (const auto& item : items->as_array())
      if (const base::codec::Value* body = item.is_object() ? item.find(kind) : nullptr)
        out.push_back(*body);
    return out;
  }

  // The status the service's catalogue gives `agent` ("" when not listed).
  std::string agent_status(std::string_view agent) const {
    ChildRun r = mirvane({"agents", "list", "--json"});
    auto list = base::codec::parse_value(r.out);
    if (r.code != 0 || !list.ok() || !list->is_array()) return {};
    for (const auto& a : list->as_array()) {
      const auto* id = a.find("id");
      const auto* status = a.find("status");
      if (id && id->is_string() && id->as_string() == agent && status && status->is_string())
        return status->as_string();
    }
    return {};
  }

 protected:
  // The agents' variables (their homes and the model server), the test
  // agents first on PATH, no login shell's PATH before it. As root, Claude
  // Code runs with its checks skipped only in a sandbox.
  ChildEnv serve_env(bool with_gemini = false) const {
    ChildEnv env;
    for (const auto& [k, v] : claude_env()) env[k] = v;
    for (const auto& [k, v] : codex_env()) env[k] = v;
    if (with_gemini)
      for (const auto& [k, v] : gemini_env()) env[k] = v;
    const auto path = platform::get_env("PATH");
    env["PATH"] = (test_agents_dir() / "node_modules/.bin").string() + ":" +
                  path.value_or("/usr/local/bin:/usr/bin:/bin");
    env["ZORBEL_NO_LOGIN_SHELL"] = "1";
    env["IS_SANDBOX"] = "1";
    return env;
  }
};

}  // namespace mirvane::testing
