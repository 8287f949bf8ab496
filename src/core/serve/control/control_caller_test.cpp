// The caller of a request as the service judges it, from real unix socket
// connections of real processes: child processes of this test stand for the
// agents the service starts and for what they run.
#include "core/serve/control/control_caller.h"

#include "core/links/agents/agent_processes.h"
#include "eventually.h"
#include "killed_child.h"
#include "platform/peer_credentials.h"
#include "platform/process.h"
#include "platform/process_tree.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

// A listening unix socket in a fresh folder.
struct Listening {
  testing::TempDir dir;
  std::string path = (dir.path() / "s").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Listening() {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 128), 0);
  }
  ~Listening() { ::close(fd); }
  // The next connection, waited for within the usual generous limit.
  int next() {
    int c = -1;
    EXPECT_TRUE(testing::eventually([&] {
      c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      return c >= 0;
    }));
    return c;
  }
};

// A child of this test (its errors shown), killed and reaped at the end.
struct Child : testing::KilledChild {
  Child(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env)
      : KilledChild(std::move(argv), std::move(env), platform::StdioMode::inherit) {}
};

// Python that connects to argv[1] and sends a line; `then` is what it does
// next.
std::string connect_and(const std::string& then) {
  return "import socket,sys,time,os\n"
         "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\ns.sendall(b'{}\\n')\n" +
         then;
}

TEST(ControlCaller, ALiveCallerIsTracedThroughItsTree) {
  Listening l;
  enum class Recorded { no, agent, users_terminal };
  struct Case {
    const char* name;
    std::optional<std::string> env_thread;
    Recorded record;
    std::optional<uint64_t> claim;
    // None: refused.
    std::optional<HubCaller> want;
  } cases[] = {
      // Under an agent the service recorded: that thread, whatever is claimed.
      {"recorded agent", std::nullopt, Recorded::agent, 3, HubCaller{11, true}},
      // Under a process the service started for a thread.
      {"started for a thread", "12", Recorded::no, std::nullopt, HubCaller{12, true}},
      // Under a terminal the service started for the user: the user,
      // narrowed by a claim.
      {"user's terminal, claim", std::nullopt, Recorded::users_terminal, 4, HubCaller{4, false}},
      {"user's terminal", std::nullopt, Recorded::users_terminal, std::nullopt, HubCaller{std::nullopt, false}},
      // Under a process of the service's that works for no one it knows:
      // nobody, whatever is claimed.
      {"unplaced, claim", std::nullopt, Recorded::no, 4, std::nullopt},
      {"unplaced", std::nullopt, Recorded::no, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The connecting program sits under a shell, as an agent's tool does.
    Child agent({"/bin/sh", "-c", "python3 -c \"$0\" \"$1\" & wait", connect_and("time.sleep(300)"), l.path},
                {{"MIRVANE_THREAD", c.env_thread}});
    if (c.record == Recorded::agent) agent_process_record(agent.pid, 11);
    if (c.record == Recorded::users_terminal) agent_process_record_user(agent.pid);
    const int conn = l.next();
    ASSERT_GE(conn, 0);
    auto peer = platform::socket_peer_credentials(conn);
    ASSERT_TRUE(peer.ok()) << peer.error().full();
    auto caller = control_caller(*peer, c.claim);
    if (!c.want) {
      EXPECT_FALSE(caller.ok()) << "taken for " << (caller.ok() && caller->thread ? *caller->thread : 0);
    } else {
      ASSERT_TRUE(caller.ok()) << caller.error().full();
      EXPECT_EQ(caller->thread, c.want->thread);
      EXPECT_EQ(caller->verified, c.want->verified);
    }
    ::close(conn);
    agent_process_forget(agent.pid);
  }
}

// A request whose sender has ended before it is judged is refused, never
// taken for the user: 50 times over, each sender a process under an agent
// that sends and ends at once.
TEST(ControlCaller, ASenderThatHasEndedIsNobody) {
  Listening l;
  constexpr int kRounds = 50;
  Child agent({"/usr/bin/python3", "-c",
               "import os,socket,sys\n"
               "for _ in range(int(sys.argv[2])):\n"
               "  p=os.fork()\n"
               "  if p==0:\n"
               "    s=socket.socket(socket.AF_UNIX)\n"
               "    s.connect(sys.argv[1])\n"
               "    s.sendall(b'{}\\n')\n"
               "    os._exit(0)\n"
               "  os.waitpid(p,0)\n",
               l.path, std::to_string(kRounds)},
              {{"MIRVANE_THREAD", std::nullopt}});
  agent_process_record(agent.pid, 21);
  int judged = 0;
  for (int i = 0; i < kRounds; ++i) {
    const int conn = l.next();
    ASSERT_GE(conn, 0) << i;
    // Judged only once its sender has surely ended and been reaped.
    pollfd hup{conn, POLLRDHUP, 0};
    ASSERT_TRUE(testing::eventually([&] { return ::poll(&hup, 1, 0) == 1; }));
    auto peer = platform::socket_peer_credentials(conn);
    if (peer.ok()) {
      ASSERT_TRUE(testing::eventually([&] { return !peer->running(); })) << i;
      auto caller = control_caller(*peer, std::nullopt);
      EXPECT_FALSE(caller.ok()) << i << ": taken for thread "
                                << (caller.ok() && caller->thread ? *caller->thread : 0);
      ++judged;
    }
    ::close(conn);
  }
  agent_process_forget(agent.pid);
  RecordProperty("judged", judged);
}

}  // namespace
}  // namespace mirvane::core
