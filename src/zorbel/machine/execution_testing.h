// Test helpers for the executions (included by tests only): a store on the process runtime in a
// fresh home, JSON params from text, blocking calls of the async operations,
// and checks on processes in /proc.
#pragma once

#include "base/codec/parse.h"
#include "base/runtime.h"
#include "platform/proc_stat.h"
#include "platform/process.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/machine/execution_output.h"
#include "zorbel/machine/executions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zorbel::testing {

namespace codec = mirvane::base::codec;

inline codec::Value json(std::string_view text) {
  auto v = codec::parse(text, codec::Keys::keep_repeated);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : codec::Value();
}

inline std::string text_of(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string("<not a string>");
}
inline bool flag_of(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.find(key);
  return m && m->is_bool() && m->as_bool();
}

class ExecFixture : public ::testing::Test {
 protected:
  ExecFixture() : store_(std::make_unique<ExecutionStore>(mirvane::base::agent_runtime().executor())) {}
  ~ExecFixture() override {
    // Nothing a test started may outlive it.
    if (store_) mirvane::testing::run_async(executions_shutdown(*store_));
  }

  mirvane::base::Result<codec::Value> run(std::string_view params,
                                          std::optional<std::string> link = std::nullopt) {
    return mirvane::testing::run_async(exec_run(*store_, json(params), std::nullopt, std::move(link)));
  }
  mirvane::base::Result<codec::Value> read(std::string_view params,
                                           std::optional<std::string> link = std::nullopt) {
    return mirvane::testing::run_async(exec_read(*store_, json(params), std::move(link)));
  }
  mirvane::base::Result<std::shared_ptr<Execution>> start(std::string_view params,
                                                          std::optional<std::string> link = std::nullopt) {
    return executions_start(*store_, json(params), std::nullopt, link);
  }
  void wait_done(const std::shared_ptr<Execution>& e) {
    mirvane::testing::run_async(execution_wait_done(*e));
  }
  // Waits (up to 60 s) until the execution's stdout holds `needle`.
  std::string wait_stdout(const std::shared_ptr<Execution>& e, std::string_view needle) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        std::lock_guard lock(e->mu);
        if (e->state.stdout_text.find(needle) != std::string::npos) return e->state.stdout_text;
        if (e->state.done) return e->state.stdout_text;
      }
      if (std::chrono::steady_clock::now() > until) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  mirvane::testing::TempHome home_;
  std::unique_ptr<ExecutionStore> store_;
};

// A process that is still there and not a zombie, with the start identity
// it had when it was noted.
struct NotedProcess {
  pid_t pid;
  std::string identity;
};

// The state letter of process `pid` (as /proc/<pid>/stat shows it), or 0
// when there is no such process.
inline char process_state(pid_t pid) {
  auto st = mirvane::platform::read_proc_stat(pid);
  return st ? st->state : 0;
}

inline bool still_running(const NotedProcess& p) {
  auto id = mirvane::platform::process_start_identity(p.pid);
  if (!id || *id != p.identity) return false;
  char st = process_state(p.pid);
  return st != 0 && st != 'Z' && st != 'X';
}

// Notes the processes whose ids the command printed, one per line.
inline std::vector<NotedProcess> note_pids(const std::string& lines) {
  std::vector<NotedProcess> out;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(line));
    auto id = mirvane::platform::process_start_identity(pid);
    if (id) out.push_back({pid, *id});
  }
  return out;
}

// True once none of the processes runs any more (waiting up to 60 s: a
// killed process is reaped by whoever inherits it).
inline bool all_gone(const std::vector<NotedProcess>& procs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    bool any = false;
    for (auto& p : procs) any = any || still_running(p);
    if (!any) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace zorbel::testing
