#include "platform/process.h"
#include "platform/pty.h"

#include "eventually.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;

// A program that answers each line read from its standard input with
// "got-" and the line, until its input ends.
const std::vector<std::string> kAnswer = {"sh", "-c", "while read l; do echo got-$l; done"};

// Reads `fd` until what came holds `want`, the stream ends or a minute
// passes; returns what came.
std::string read_until(int fd, std::string_view want) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventually;
  while (got.find(want) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;  // the end, or EIO once a terminal's last program is gone
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Sends `line` and waits for the answer.
bool answers(int in_fd, int out_fd, const std::string& line) {
  return write_all(in_fd, line + "\n") && read_until(out_fd, "got-" + line).find("got-" + line) != std::string::npos;
}

// A child that is to end with this process, started from a thread that
// then ends, still answers once that thread is gone: the kernel ties the
// parent-death signal to the thread that forked, and neither kind of spawn
// may fork on the caller's thread. The terminal's program sets the signal on
// itself once it runs (as bubblewrap's --die-with-parent does), so the
// starting thread waits for a first answer before it ends.
TEST(SpawnerThread, AChildThatDiesWithTheProcessOutlivesTheThreadThatStartedIt) {
  // Piped.
  {
    PipedChild child;
    std::thread([&] {
      ProcessSetup setup;
      setup.argv = kAnswer;
      setup.die_with_parent = true;
      auto made = spawn_piped(setup, {StdioMode::pipe, StdioMode::pipe, StdioMode::null});
      ASSERT_TRUE(made.ok()) << made.error().full();
      child = *made;
      EXPECT_TRUE(answers(child.stdin_fd, child.stdout_fd, "first"));
    }).join();
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(answers(child.stdin_fd, child.stdout_fd, "piped"));
    ::close(child.stdin_fd);
    ::close(child.stdout_fd);
    auto st = wait_child(child.pid);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->code, 0);
  }
  // On a terminal.
  {
    PtyChild child;
    std::thread([&] {
      PtySetup setup;
      setup.program = "setpriv";
      setup.argv = {"setpriv", "--pdeathsig", "KILL"};
      setup.argv.insert(setup.argv.end(), kAnswer.begin(), kAnswer.end());
      for (char** e = environ; *e; ++e) setup.env.emplace_back(*e);
      auto made = pty_spawn(setup);
      ASSERT_TRUE(made.ok()) << made.error().full();
      child = *made;
      EXPECT_TRUE(answers(child.master_fd, child.master_fd, "first"));
    }).join();
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(answers(child.master_fd, child.master_fd, "tty"));
    ::close(child.master_fd);  // hangs the terminal up
    auto st = wait_child(child.pid);
    ASSERT_TRUE(st.ok());
  }
}

// The child gets the signal mask of the thread that asked, not the
// spawner thread's (which blocks every signal): the same as a child forked
// on the caller's own thread.
TEST(SpawnerThread, TheChildGetsTheCallersSignalMask) {
  std::string plain, dying;
  std::thread([&] {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
    for (bool die : {false, true}) {
      ProcessSetup setup;
      setup.argv = {"grep", "SigBlk", "/proc/self/status"};
      setup.die_with_parent = die;
      auto ran = run_capture(setup);
      ASSERT_TRUE(ran.ok()) << ran.error().full();
      (die ? dying : plain) = ran->out;
    }
  }).join();
  EXPECT_EQ(plain, "SigBlk:\t" + std::string(13, '0') + "200\n");  // SIGUSR1 alone
  EXPECT_EQ(dying, plain);
}

// Still it dies with the process that started it: a helper process starts
// it from a thread that ends, it answers, the helper exits, and it goes.
// The helper is a copy of this process made by fork alone, so it also
// starts a spawner thread of its own.
TEST(SpawnerThread, AChildStillDiesWithTheProcessThatStartedIt) {
  // Spawn once here first, so the helper inherits this process's spawner.
  ProcessSetup warm;
  warm.argv = {"true"};
  warm.die_with_parent = true;
  ASSERT_TRUE(run_capture(warm).ok());

  auto to_child = make_pipe(), from_child = make_pipe(), ready = make_pipe(), go = make_pipe();
  ASSERT_TRUE(to_child.ok() && from_child.ok() && ready.ok() && go.ok());
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    pid_t grandchild = -1;
    std::thread([&] {
      ProcessSetup setup;
      setup.argv = {"sh", "-c", "exec 0<&3 1>&4; while read l; do echo got-$l; done"};
      setup.die_with_parent = true;
      setup.inherit_fds = {{to_child->first, 3}, {from_child->second, 4}};
      auto made = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
      if (made.ok()) grandchild = made->pid;
    }).join();
    (void)!::write(ready->second, &grandchild, sizeof grandchild);
    char c;
    (void)!::read(go->first, &c, 1);
    ::_exit(0);
  }
  ::close(to_child->first);
  ::close(from_child->second);
  ::close(ready->second);
  ::close(go->first);
  pid_t grandchild = -1;
  ASSERT_EQ(::read(ready->first, &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ASSERT_GT(grandchild, 0);

  EXPECT_TRUE(answers(to_child->second, from_child->first, "helper"));

  ASSERT_TRUE(write_all(go->second, "x"));
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its input is still open here: only the death signal ends it.
  EXPECT_TRUE(testing::wait_process_gone(grandchild));
  EXPECT_EQ(read_until(from_child->first, "anything"), "");  // its end closed
  for (int fd : {to_child->second, from_child->first, ready->first, go->second}) ::close(fd);
}

}  // namespace
}  // namespace mirvane::platform
