// Telling agent processes apart through /proc, with real child processes
// of this test standing for the agents a service starts.
#include "core/control/agent_processes.h"

#include "eventually.h"
#include "platform/process.h"
#include "platform/process_tree.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace mirvane::core {
namespace {

// A child of this process, killed and reaped at the end.
struct Child {
  pid_t pid = -1;
  Child(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env) {
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    setup.env = std::move(env);
    auto c = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(c.ok());
    if (c.ok()) pid = c->pid;
  }
  ~Child() {
    if (pid <= 0) return;
    for (pid_t d : platform::process_descendants(pid)) ::kill(d, SIGKILL);
    ::kill(pid, SIGKILL);
    (void)platform::wait_child(pid);
  }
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
  // A helper started without a thread, a process outside this tree and
  // garbage in the variable give no thread.
  Child helper({"/bin/sh", "-c", "sleep 300 & wait"}, {{"MIRVANE_THREAD", std::nullopt}});
  EXPECT_EQ(agent_thread_of_process(helper.grandchild()), std::nullopt);
  EXPECT_EQ(agent_thread_of_process(1), std::nullopt);
  EXPECT_EQ(agent_thread_of_process(::getppid()), std::nullopt);
  Child odd({"/bin/sleep", "300"}, {{"MIRVANE_THREAD", "x1"}});
  EXPECT_EQ(agent_thread_of_process(odd.pid), std::nullopt);
  // A recorded agent counts first, and only while its pid names it.
  agent_process_record(helper.pid, 7);
  EXPECT_EQ(agent_thread_of_process(helper.grandchild()), 7u);
  agent_process_forget(helper.pid);
  EXPECT_EQ(agent_thread_of_process(helper.grandchild()), std::nullopt);
}

TEST(AgentProcesses, FindsThePeerOfALoopbackConnection) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const uint16_t port = ntohs(addr.sin_port);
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
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, agent.grandchild());
  EXPECT_EQ(agent_thread_of_process(*found), 5u);
  // A port pair nobody holds.
  EXPECT_EQ(loopback_peer_process(1, port), std::nullopt);
  ::close(conn);
  ::close(listener);
}

}  // namespace
}  // namespace mirvane::core
