#include "core/links/agents/agent_processes.h"

#include "base/ascii.h"
#include "platform/loopback_peer.h"
#include "platform/proc_stat.h"
#include "platform/process.h"
#include "platform/process_tree.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mirvane::core {

namespace {

struct Recorded {
  std::string start;
  // None: a terminal of the user's.
  std::optional<uint64_t> thread;
};

struct Registry {
  std::mutex mu;
  std::map<pid_t, Recorded> agents;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// The record of `pid` while it names the process running now, whose start
// is `start`: outer none for a process not recorded.
std::optional<std::optional<uint64_t>> recorded_owner(pid_t pid, const std::string& start) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.agents.find(pid);
  if (it == r.agents.end() || it->second.start != start) return std::nullopt;
  return it->second.thread;
}

void record(pid_t pid, std::optional<uint64_t> thread) {
  auto start = platform::process_start_identity(pid);
  if (!start) return;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.agents[pid] = Recorded{*start, thread};
}

}  // namespace

void agent_process_record(pid_t pid, uint64_t thread) { record(pid, thread); }

void agent_process_record_user(pid_t pid) { record(pid, std::nullopt); }

void agent_process_forget(pid_t pid) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.agents.erase(pid);
}

std::optional<uint64_t> agent_thread_of_process(pid_t pid) {
  auto traced = agent_process_trace(pid);
  return traced.ok() ? traced.value() : std::nullopt;
}

base::Result<std::optional<uint64_t>> agent_process_trace(pid_t pid) {
  const pid_t self = ::getpid();
  if (pid <= 0) return base::make_error("no process {} to trace", pid);
  // This service itself (an in-process client) is the user.
  if (pid == self) return std::optional<uint64_t>();
  // Whatever this service started, and so whatever it recorded, started
  // after it, and a parent (an adopting one too) is never younger than its
  // child: above a process older than this service nothing is its own.
  static const unsigned long long self_start = [] {
    auto st = platform::read_proc_stat(::getpid());
    return st ? st->start_time : 0ULL;
  }();
  pid_t at = pid;
  // Bounded: a chain of parents is never this long.
  for (int depth = 0; depth < 4096; ++depth) {
    // The top of the tree reached without passing through this service:
    // the user's own process.
    if (at <= 1) return std::optional<uint64_t>();
    // One read of its record names the process and its parent.
    auto stat = platform::read_proc_stat(at);
    if (!stat) return base::make_error("process {} has ended", at);
    if (auto owner = recorded_owner(at, platform::process_start_identity(*stat))) return *owner;
    if (stat->ppid == self) {
      // A process this service started: its thread is the one it was
      // started for, which nothing below it can change. Its environment
      // counts only if it was still there to be read: one that ended
      // meanwhile reads as none.
      const std::string before = platform::process_start_identity(*stat);
      auto env = platform::process_start_env(at, "MIRVANE_THREAD");
      if (platform::process_start_identity(at) != before)
        return base::make_error("process {} has ended", at);
      if (auto thread = env ? base::parse_u64_decimal(*env) : std::nullopt) return thread;
      // Started without a thread and not recorded, or adopted by this
      // service from a tree that ended under it: nobody it can vouch for.
      return base::make_error("process {} of this service works for no one it knows", at);
    }
    if (stat->start_time < self_start) return std::optional<uint64_t>();
    at = stat->ppid;
  }
  return base::make_error("the parents of process {} do not end", pid);
}

LoopbackPeer loopback_peer_process(uint16_t peer_port, uint16_t local_port) {
  using Kind = LoopbackPeer::Kind;
  const pid_t self = ::getpid();
  const auto peer = platform::loopback_peer_in_tree(peer_port, local_port, self);
  switch (peer.kind) {
    case platform::TreePeer::Kind::inside:
      return LoopbackPeer{peer.pid == self ? Kind::self : Kind::descendant, peer.pid};
    case platform::TreePeer::Kind::outside: return LoopbackPeer{Kind::outside, 0};
    case platform::TreePeer::Kind::untraced: break;
  }
  return LoopbackPeer{Kind::untraced, 0};
}

}  // namespace mirvane::core
