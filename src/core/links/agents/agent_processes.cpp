#include "core/links/agents/agent_processes.h"

#include "base/ascii.h"
#include "core/links/control_socket/control_client.h"
#include "platform/process.h"
#include "platform/process_tree.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// True for the address field of a /proc/net/tcp or tcp6 row that names a
// loopback address: 127.0.0.0/8 (its first byte is the last of the
// little-endian word), ::1, or ::ffff:127.x.y.z.
bool is_loopback_field(std::string_view hex) {
  if (hex.size() == 8) return base::ascii_lower(std::string(hex.substr(6, 2))) == "7f";
  if (hex.size() != 32) return false;
  const std::string h = base::ascii_lower(std::string(hex));
  if (h == "00000000000000000000000001000000") return true;
  return h.substr(0, 16) == "0000000000000000" && h.substr(16, 8) == "ffff0000" &&
         h.substr(30, 2) == "7f";
}

// The port of an address field ("<address>:<port>", the port in
// hexadecimal), when its address is a loopback one.
std::optional<uint16_t> loopback_port(std::string_view field) {
  auto colon = field.rfind(':');
  if (colon == std::string_view::npos || !is_loopback_field(field.substr(0, colon)))
    return std::nullopt;
  unsigned port = 0;
  std::string_view digits = field.substr(colon + 1);
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  for (char c : digits) {
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
            : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
            : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                        : -1;
    if (v < 0) return std::nullopt;
    port = port * 16 + static_cast<unsigned>(v);
  }
  return static_cast<uint16_t>(port);
}

// The inodes of the loopback sockets whose own port is `port` and whose
// peer port is `peer`, over /proc/net/tcp and tcp6. An inode of 0 (a
// socket already closed on its side) is kept as 0. False when neither
// table can be read.
bool socket_inodes(uint16_t port, uint16_t peer, std::vector<unsigned long>& out) {
  bool read_any = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    if (!in) continue;
    read_any = true;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retr, uid, timeout;
      unsigned long inode = 0;
      if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
            inode))
        continue;
      if (loopback_port(local) == port && loopback_port(remote) == peer) out.push_back(inode);
    }
  }
  return read_any;
}

enum class Holds { yes, no, unreadable };

Holds holds_socket(pid_t pid, const std::string& link) {
  std::error_code ec;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) {
    // A process that ended meanwhile holds nothing; one whose open files
    // are hidden (not dumpable) cannot be vouched for.
    return ec == std::errc::no_such_file_or_directory ? Holds::no : Holds::unreadable;
  }
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code rec;
    if (std::filesystem::read_symlink(it->path(), rec).native() == link) return Holds::yes;
  }
  return Holds::no;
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

LoopbackPeer loopback_peer_process(uint16_t peer_port, uint16_t local_port) {
  using Kind = LoopbackPeer::Kind;
  std::vector<unsigned long> inodes;
  if (!socket_inodes(peer_port, local_port, inodes) || inodes.size() != 1 || inodes[0] == 0)
    return LoopbackPeer{Kind::untraced, 0};
  const std::string link = "socket:[" + std::to_string(inodes[0]) + "]";
  const pid_t self = ::getpid();
  switch (holds_socket(self, link)) {
    case Holds::yes: return LoopbackPeer{Kind::self, self};
    case Holds::unreadable: return LoopbackPeer{Kind::untraced, 0};
    case Holds::no: break;
  }
  bool unsure = false;
  for (pid_t pid : platform::process_descendants(self)) {
    switch (holds_socket(pid, link)) {
      case Holds::yes: return LoopbackPeer{Kind::descendant, pid};
      case Holds::unreadable: unsure = true; break;
      case Holds::no: break;
    }
  }
  return LoopbackPeer{unsure ? Kind::untraced : Kind::outside, 0};
}

}  // namespace mirvane::core
