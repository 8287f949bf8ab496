#include "core/control/agent_processes.h"

#include "base/ascii.h"
#include "core/control/control_client.h"
#include "platform/process.h"
#include "platform/process_tree.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace mirvane::core {

namespace {

struct Recorded {
  std::string start;
  uint64_t thread = 0;
};

struct Registry {
  std::mutex mu;
  std::map<pid_t, Recorded> agents;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// The parent of `pid` from /proc/<pid>/stat (the field after the command
// name, which may itself hold spaces and parentheses).
std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  char state = 0;
  long ppid = -1;
  rest >> state >> ppid;
  if (ppid < 0) return std::nullopt;
  return static_cast<pid_t>(ppid);
}

std::optional<uint64_t> recorded_thread(pid_t pid) {
  auto start = platform::process_start_identity(pid);
  if (!start) return std::nullopt;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.agents.find(pid);
  if (it == r.agents.end() || it->second.start != *start) return std::nullopt;
  return it->second.thread;
}

// The inode of the loopback socket whose own port is `port` and whose peer
// port is `peer`, from /proc/net/tcp.
std::optional<unsigned long> socket_inode(uint16_t port, uint16_t peer) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  char want_local[32], want_remote[32];
  std::snprintf(want_local, sizeof want_local, "0100007F:%04X", port);
  std::snprintf(want_remote, sizeof want_remote, "0100007F:%04X", peer);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout;
    unsigned long inode = 0;
    f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (local == want_local && remote == want_remote && inode != 0) return inode;
  }
  return std::nullopt;
}

bool holds_socket(pid_t pid, const std::string& link) {
  std::error_code ec;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rec;
    if (std::filesystem::read_symlink(it->path(), rec).native() == link) return true;
  }
  return false;
}

}  // namespace

void agent_process_record(pid_t pid, uint64_t thread) {
  auto start = platform::process_start_identity(pid);
  if (!start) return;
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.agents[pid] = Recorded{*start, thread};
}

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
  pid_t at = pid;
  // Bounded: a chain of parents is never this long.
  for (int depth = 0; depth < 4096; ++depth) {
    // The top of the tree, or this service itself: not under an agent.
    if (at <= 1 || at == self) return std::optional<uint64_t>();
    if (auto t = recorded_thread(at)) return t;
    auto parent = parent_of(at);
    if (!parent) return base::make_error("process {} has ended", at);
    if (*parent == self) {
      // A process this service started: its thread is the one it was
      // started for, which nothing below it can change. Its environment
      // counts only if it was still there to be read: one that ended
      // meanwhile reads as none.
      const auto before = platform::process_start_identity(at);
      auto env = platform::process_start_env(at, "MIRVANE_THREAD");
      if (!before || platform::process_start_identity(at) != before)
        return base::make_error("process {} has ended", at);
      return env ? base::parse_u64_decimal(*env) : std::nullopt;
    }
    at = *parent;
  }
  return base::make_error("the parents of process {} do not end", pid);
}

std::optional<pid_t> loopback_peer_process(uint16_t peer_port, uint16_t local_port) {
  auto inode = socket_inode(peer_port, local_port);
  if (!inode) return std::nullopt;
  const std::string link = "socket:[" + std::to_string(*inode) + "]";
  for (pid_t pid : platform::process_descendants(::getpid()))
    if (holds_socket(pid, link)) return pid;
  return std::nullopt;
}

}  // namespace mirvane::core
