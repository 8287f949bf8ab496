// Telling agent processes apart through /proc, with real child processes
// of this test standing for the agents a service starts.
#include "core/links/agents/agent_processes.h"

#include "eventually.h"
#include "local_listeners.h"
#include "killed_child.h"
#include "platform/process.h"
#include "platform/process_tree.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace mirvane::core {
namespace {

// A child of this process, killed and reaped at the end.
struct Child : testing::KilledChild {
  using KilledChild::KilledChild;
  // Its one descendant once that runs its own program: until the shell's
  // fork has exec'd, it still shows the shell and the shell's environment.
  pid_t grandchild() const {
    pid_t found = -1;
    EXPECT_TRUE(testing::eventually([&] {
      auto d = platform::process_descendants(pid);
      if (d.empty()) return false;
      std::error_code e1, e2;
      auto exe = std::filesystem::read_symlink(proc(d.front()) / "exe", e1);
      auto shell = std::filesystem::read_symlink(proc(pid) / "exe", e2);
      if (e1 || e2 || exe == shell) return false;
      found = d.front();
      return true;
    }));
    return found;
  }
  static std::filesystem::path proc(pid_t p) { return "/proc/" + std::to_string(p); }
};

TEST(AgentProcesses, ThreadComesFromTheProcessTheServiceStarted) {
  // The agent was started for thread 42; what runs under it cannot change
  // that by setting the variable again.
  Child agent({"/bin/sh", "-c", "MIRVANE_THREAD=99 sleep 300 & wait"}, {{"MIRVANE_THREAD", "42"}});
  const pid_t tool = agent.grandchild();
  ASSERT_GT(tool, 0);
  ASSERT_EQ(platform::process_start_env(tool, "MIRVANE_THREAD"), "99");
  EXPECT_EQ(agent_thread_of_process(agent.pid), 42u);
  EXPECT_EQ(agent_thread_of_process(tool), 42u);
  // A recorded agent counts first, and only while its pid names it.
  Child helper({"/bin/sh", "-c", "sleep 300 & wait"}, {{"MIRVANE_THREAD", "8"}});
  agent_process_record(helper.pid, 7);
  EXPECT_EQ(agent_thread_of_process(helper.grandchild()), 7u);
  agent_process_forget(helper.pid);
  EXPECT_EQ(agent_thread_of_process(helper.grandchild()), 8u);
}

// The command line of process `p`, its arguments joined by spaces.
std::string command_line(pid_t p) {
  std::string text;
  std::FILE* f = std::fopen(("/proc/" + std::to_string(p) + "/cmdline").c_str(), "r");
  if (!f) return text;
  for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(c == 0 ? ' ' : static_cast<char>(c));
  std::fclose(f);
  return text;
}

// A child of this process that adopts the orphans of its tree, as the
// shell of a terminal does: it runs `script`, killed and reaped at the end.
struct AdoptingChild {
  pid_t pid = -1;
  explicit AdoptingChild(const std::string& script) {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", script};
    setup.env = {{"MIRVANE_THREAD", std::nullopt}};
    setup.adopt_orphans = true;
    auto c = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                           platform::StdioMode::null});
    EXPECT_TRUE(c.ok());
    if (c.ok()) pid = c->pid;
  }
  ~AdoptingChild() {
    for (pid_t d : platform::process_descendants(pid)) ::kill(d, SIGKILL);
    ::kill(pid, SIGKILL);
    (void)platform::wait_child(pid);
  }
  // The child of it that runs `command` (an orphan it adopted, say).
  pid_t child_running(const std::string& command) const {
    pid_t found = -1;
    EXPECT_TRUE(testing::eventually([&] {
      for (pid_t d : platform::process_descendants(pid))
        if (command_line(d) == command + " ") {
          found = d;
          return true;
        }
      return false;
    }));
    return found;
  }
};

// Whose each shape of process is: a thread, the user, or refused.
TEST(AgentProcesses, EveryShapeOfProcessIsAThreadTheUserOrRefused) {
  constexpr uint64_t kUser = 0;
  constexpr uint64_t kRefused = ~uint64_t{0};
  // An agent the service recorded, with a tool below it.
  Child agent({"/bin/sh", "-c", "sleep 300 & wait"}, {{"MIRVANE_THREAD", std::nullopt}});
  agent_process_record(agent.pid, 31);
  // A thread's terminal: its shell adopts what double-forks away below it.
  AdoptingChild terminal("(sleep 301 &); exec sleep 300");
  agent_process_record(terminal.pid, 32);
  // A process the service started for a thread.
  Child started({"/bin/sh", "-c", "sleep 300 & wait"}, {{"MIRVANE_THREAD", "33"}});
  // A process the service started for nobody and did not record, with what
  // runs below it, and an orphan such a process adopted.
  Child unplaced({"/bin/sh", "-c", "sleep 300 & wait"}, {{"MIRVANE_THREAD", std::nullopt}});
  AdoptingChild adopter("(sleep 302 &); exec sleep 300");
  Child garbage({"/bin/sleep", "300"}, {{"MIRVANE_THREAD", "x1"}});
  // A terminal the service started for the user, and what runs in it.
  Child users_terminal({"/bin/sh", "-c", "sleep 300 & wait"}, {{"MIRVANE_THREAD", std::nullopt}});
  agent_process_record_user(users_terminal.pid);

  struct Case {
    const char* name;
    pid_t pid;
    uint64_t want;
  } cases[] = {
      {"recorded agent", agent.pid, 31},
      {"child of a recorded agent", agent.grandchild(), 31},
      {"orphan adopted by a thread's terminal", terminal.child_running("sleep 301"), 32},
      {"child of a process started for a thread", started.grandchild(), 33},
      {"unrecorded child of the service", unplaced.pid, kRefused},
      {"below an unrecorded child of the service", unplaced.grandchild(), kRefused},
      {"orphan adopted by an unrecorded child of the service", adopter.child_running("sleep 302"), kRefused},
      {"child of the service with garbage for a thread", garbage.pid, kRefused},
      {"the user's terminal", users_terminal.pid, kUser},
      {"child of the user's terminal", users_terminal.grandchild(), kUser},
      {"the user's own process outside", ::getppid(), kUser},
      {"the top of the tree", 1, kUser},
      {"the service itself", ::getpid(), kUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.pid, 0);
    auto traced = agent_process_trace(c.pid);
    if (c.want == kRefused) {
      EXPECT_FALSE(traced.ok()) << "taken for " << (traced.ok() && traced.value() ? *traced.value() : 0);
    } else {
      ASSERT_TRUE(traced.ok()) << traced.error().full();
      EXPECT_EQ(traced.value(), c.want == kUser ? std::nullopt : std::optional<uint64_t>(c.want));
    }
  }
  agent_process_forget(agent.pid);
  agent_process_forget(terminal.pid);
  agent_process_forget(users_terminal.pid);
}

TEST(AgentProcesses, FindsThePeerOfALoopbackConnection) {
  const testing::TcpListener loopback = testing::listen_on_loopback();
  ASSERT_GE(loopback.fd, 0);
  const int listener = loopback.fd;
  const uint16_t port = loopback.port;
  // The connecting process sits under a shell, as a tool of an agent does.
  Child agent({"/bin/sh", "-c",
               "python3 -c 'import socket,sys,time; s=socket.create_connection((\"127.0.0.1\"," +
                   std::to_string(port) + ")); time.sleep(300)' & wait"},
              {{"MIRVANE_THREAD", "5"}});
  sockaddr_in peer{};
  socklen_t plen = sizeof peer;
  int conn = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  auto found = loopback_peer_process(ntohs(peer.sin_port), port);
  ASSERT_EQ(found.kind, LoopbackPeer::Kind::descendant);
  EXPECT_EQ(found.pid, agent.grandchild());
  EXPECT_EQ(agent_thread_of_process(found.pid), 5u);
  // A port pair nobody holds cannot be vouched for.
  EXPECT_EQ(loopback_peer_process(1, port).kind, LoopbackPeer::Kind::untraced);
  ::close(conn);
  ::close(listener);
}

// A listening socket on `address` ("127.0.0.1", "::1", "::") and its port.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  explicit Listener(const std::string& address) {
    const bool v6 = address.find(':') != std::string::npos;
    fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (v6) {
      int off = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
      len = sizeof *a;
    }
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&ss), len), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    len = sizeof ss;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len), 0);
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~Listener() { ::close(fd); }
  // Accepts one connection: its descriptor and the peer's port.
  std::pair<int, uint16_t> accept_one() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    EXPECT_GE(conn, 0);
    const uint16_t peer = ntohs(ss.ss_family == AF_INET6
                                    ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return {conn, peer};
  }
};

// Every loopback address is traced, IPv4 and IPv6 alike: a peer that
// connects from 127.0.0.2 is no less the agent's.
TEST(AgentProcesses, TracesThePeerFromEveryLoopbackAddress) {
  struct Case {
    const char* listen;
    const char* connect_to;
    const char* source;
    int family;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.2", AF_INET},
      {"127.0.0.1", "127.0.0.1", "127.1.2.3", AF_INET},
      {"::1", "::1", "::1", AF_INET6},
      // A dual-stack listener sees an IPv4 peer as ::ffff:127.x.y.z.
      {"::", "127.0.0.1", "127.0.0.4", AF_INET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " <- " + c.source);
    Listener l(c.listen);
    const std::string family = c.family == AF_INET6 ? "socket.AF_INET6" : "socket.AF_INET";
    Child agent({"/usr/bin/python3", "-c",
                 "import socket,time\n"
                 "s=socket.socket(" + family + ")\n"
                 "s.bind(('" + c.source + "',0))\n"
                 "s.connect(('" + c.connect_to + "'," + std::to_string(l.port) + "))\n"
                 "time.sleep(300)\n"},
                {{"MIRVANE_THREAD", "6"}});
    auto [conn, peer_port] = l.accept_one();
    const LoopbackPeer found = loopback_peer_process(peer_port, l.port);
    EXPECT_EQ(found.kind, LoopbackPeer::Kind::descendant);
    EXPECT_EQ(found.pid, agent.pid);
    EXPECT_EQ(agent_thread_of_process(found.pid), 6u);
    ::close(conn);
  }
}

// A peer that closes its end at once leaves nothing to trace it by, and is
// told apart from a process outside this service's tree.
TEST(AgentProcesses, APeerGoneAtOnceIsUntracedNotOutside) {
  Listener l("127.0.0.1");
  {
    Child quick({"/usr/bin/python3", "-c",
                 "import socket\ns=socket.create_connection(('127.0.0.1'," +
                     std::to_string(l.port) + "))\ns.sendall(b'x')\ns.close()\n"},
                {{"MIRVANE_THREAD", "6"}});
    (void)platform::wait_child(quick.pid);
    quick.pid = -1;
    auto [conn, peer_port] = l.accept_one();
    EXPECT_EQ(loopback_peer_process(peer_port, l.port).kind, LoopbackPeer::Kind::untraced);
    ::close(conn);
  }
  // This process's own connection.
  int mine = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(l.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(mine, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  auto [conn, peer_port] = l.accept_one();
  const LoopbackPeer self = loopback_peer_process(peer_port, l.port);
  EXPECT_EQ(self.kind, LoopbackPeer::Kind::self);
  EXPECT_EQ(self.pid, ::getpid());
  ::close(conn);
  ::close(mine);
  // A process that left this tree (its parent ended, so it was handed to
  // an ancestor of this one) holds its end outside.
  Child parent({"/bin/sh", "-c",
                "python3 -c \"import socket,time; s=socket.create_connection(('127.0.0.1'," +
                    std::to_string(l.port) + ")); s.settimeout(300); s.recv(1)\" >/dev/null 2>&1 & exit 0"},
               {});
  (void)platform::wait_child(parent.pid);
  parent.pid = -1;
  auto [out_conn, out_port] = l.accept_one();
  const LoopbackPeer outside = loopback_peer_process(out_port, l.port);
  EXPECT_EQ(outside.kind, LoopbackPeer::Kind::outside);
  // The orphan ends once its connection closes.
  ::close(out_conn);
}

}  // namespace
}  // namespace mirvane::core
