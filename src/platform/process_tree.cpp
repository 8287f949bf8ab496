#include "platform/process_tree.h"

#include "platform/proc_file.h"
#include "platform/proc_stat.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace mirvane::platform {
namespace {

// Every process of the system with its parent and start time.
std::map<pid_t, ProcStat> all_processes() {
  std::map<pid_t, ProcStat> out;
  for (pid_t pid : all_process_ids())
    if (auto st = read_proc_stat(pid)) out.emplace(pid, *st);
  return out;
}

std::vector<pid_t> descendants_in(const std::map<pid_t, ProcStat>& procs, pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, st] : procs) children.emplace(st.ppid, pid);
  std::vector<pid_t> out;
  std::vector<pid_t> todo{root};
  std::set<pid_t> seen{root};
  while (!todo.empty()) {
    pid_t parent = todo.back();
    todo.pop_back();
    auto [lo, hi] = children.equal_range(parent);
    for (auto it = lo; it != hi; ++it) {
      if (!seen.insert(it->second).second) continue;
      out.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return out;
}

bool may_touch(pid_t pid) { return pid > 1 && pid != ::getpid(); }

// A stop signal takes effect when its target next runs: until then it may
// still fork. Waits (a bounded while) until each process has stopped, ended
// or gone.
void wait_stopped(const std::vector<pid_t>& pids) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (pid_t pid : pids) {
    for (;;) {
      auto st = read_proc_stat(pid);
      if (!st || st->state == 'T' || st->state == 't' || st->state == 'Z' || st->state == 'X')
        break;
      if (std::chrono::steady_clock::now() >= deadline) return;
      ::usleep(1000);
    }
  }
}

}  // namespace

std::vector<pid_t> all_process_ids() {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    long pid = std::strtol(name, &end, 10);
    if (!*end && pid > 0) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return out;
}

std::optional<std::string> process_start_env(pid_t pid, std::string_view name) {
  // An environment this large is no agent's we started; the rest is not read.
  const auto env = read_proc_file("/proc/" + std::to_string(pid) + "/environ", std::size_t{8} << 20);
  if (!env) return std::nullopt;
  std::string_view rest = *env;
  while (!rest.empty()) {
    auto nul = rest.find('\0');
    std::string_view entry = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
        entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
  }
  return std::nullopt;
}

pid_t current_process_id() { return ::getpid(); }

std::vector<pid_t> process_descendants(pid_t root) {
  if (root <= 0) return {};
  return descendants_in(all_processes(), root);
}

std::size_t kill_process_tree(pid_t root) {
  if (!may_touch(root)) return 0;
  auto root_stat = read_proc_stat(root);
  if (!root_stat) {
    // Gone already; its group may still hold processes.
    ::kill(-root, SIGKILL);
    return 0;
  }
  // Stop first: a stopped process cannot fork, so once a walk finds nothing
  // new the tree is complete. A process that forked just before it stopped
  // shows its child in the next walk. The bound only guards against a tree
  // that grows faster than we can walk it; whatever was found is killed.
  std::map<pid_t, unsigned long long> found{{root, root_stat->start_time}};
  ::kill(root, SIGSTOP);
  wait_stopped({root});
  for (int round = 0; round < 64; ++round) {
    auto procs = all_processes();
    std::vector<pid_t> fresh;
    for (pid_t pid : descendants_in(procs, root)) {
      if (!may_touch(pid) || found.count(pid)) continue;
      found.emplace(pid, procs.at(pid).start_time);
      ::kill(pid, SIGSTOP);
      fresh.push_back(pid);
    }
    // A walk that finds nothing new while everything found is stopped has
    // seen the whole tree: nothing in it can fork or leave any more.
    if (fresh.empty()) break;
    wait_stopped(fresh);
  }
  std::size_t killed = 0;
  for (const auto& [pid, start] : found) {
    auto now = read_proc_stat(pid);
    if (!now || now->start_time != start) continue;
    if (::kill(pid, SIGKILL) == 0) ++killed;
  }
  ::kill(-root, SIGKILL);
  return killed;
}

}  // namespace mirvane::platform
