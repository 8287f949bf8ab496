#include "platform/process.h"

#include "eventually.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(Process, CaptureTable) {
  struct Case {
    std::vector<std::string> argv;
    std::string input;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"sh", "-c", "echo out; echo err >&2; exit 4"}, "", 4, "out\n", "err\n"},
      {{"cat"}, "piped input", 0, "piped input", ""},
      {{"sh", "-c", "kill -TERM $$"}, "", 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    ProcessSetup setup;
    setup.argv = c.argv;
    auto r = run_capture(setup, c.input, 120s);
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(r->status.code, c.code);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

TEST(Process, EnvironmentAndFolder) {
  ::setenv("MIRVANE_PROCESS_TEST_DROP", "x", 1);
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "printf '%s|%s|%s' \"$A\" \"${MIRVANE_PROCESS_TEST_DROP-unset}\" \"$PWD\""};
  setup.env = {{"A", "1"}, {"MIRVANE_PROCESS_TEST_DROP", std::nullopt}};
  setup.cwd = "/";
  auto r = run_capture(setup);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "1|unset|/");
  ::unsetenv("MIRVANE_PROCESS_TEST_DROP");
}

TEST(Process, MissingProgramAndTimeout) {
  ProcessSetup missing;
  missing.argv = {"/nonexistent/program"};
  auto r = run_capture(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "No such file or directory");

  ProcessSetup slow;
  slow.argv = {"sh", "-c", "sleep 1000 & echo $!; sleep 1000"};
  slow.new_process_group = true;
  auto s = run_capture(slow, {}, 300ms);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->timed_out);
  EXPECT_EQ(s->status.signal, 9);
  // The whole group went (the pipes would otherwise have held the run), the
  // background sleep with it when the shell got to start it in time.
  if (!s->out.empty()) {
    EXPECT_TRUE(mirvane::testing::wait_process_gone(std::stoi(s->out)));
  }
}

TEST(Process, RunInheritReturnsTheExitCode) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "exit 9"};
  auto r = run_inherit(setup);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->code, 9);
}


// A child started with the IPC scopes reaches no abstract unix socket and
// signals no process made outside it, while a socket by path, the loopback
// network and its own children stay within reach; without them it reaches
// all. Needs python3 and a kernel with Landlock's scopes.
TEST(Process, IpcScopesKeepAbstractSocketsAndSignalsOut) {
  ASSERT_TRUE(landlock_scopes_supported()) << "the test machine's kernel has Landlock's scopes";
  const std::string abstract_name = "mirvane-scope-test-" + std::to_string(::getpid());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("mirvane-scope-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path socket_path = dir / "s";
  auto listen_unix = [](const std::string& address, bool abstract) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::size_t at = abstract ? 1 : 0;
    std::memcpy(sa.sun_path + at, address.data(), address.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + address.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), len), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd, 8), 0);
    return fd;
  };
  int abstract_fd = listen_unix(abstract_name, true);
  int path_fd = listen_unix(socket_path.string(), false);
  int tcp_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(tcp_fd, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::listen(tcp_fd, 8), 0);
  socklen_t in_len = sizeof in;
  ASSERT_EQ(::getsockname(tcp_fd, reinterpret_cast<sockaddr*>(&in), &in_len), 0);

  const std::string probe =
      "import os, socket, subprocess, sys\n"
      "def attempt(f):\n"
      "    try:\n"
      "        f(); return 'y'\n"
      "    except OSError:\n"
      "        return 'n'\n"
      "def unix(a):\n"
      "    s = socket.socket(socket.AF_UNIX); s.connect(a); s.close()\n"
      "def tcp():\n"
      "    s = socket.create_connection(('127.0.0.1', int(sys.argv[3]))); s.close()\n"
      "child = subprocess.Popen(['sleep', '30'])\n"
      "print(attempt(lambda: unix('\\0' + sys.argv[1])), attempt(lambda: unix(sys.argv[2])),\n"
      "      attempt(tcp), attempt(lambda: os.kill(int(sys.argv[4]), 0)),\n"
      "      attempt(lambda: os.kill(child.pid, 9)))\n";
  struct Case {
    bool scoped;
    const char* want;
  };
  // abstract socket, socket by path, loopback, signal outside, own child
  for (const Case& c : {Case{true, "n y y n y\n"}, Case{false, "y y y y y\n"}}) {
    SCOPED_TRACE(c.scoped ? "scoped" : "unscoped");
    ProcessSetup setup;
    setup.argv = {"python3", "-c", probe, abstract_name, socket_path.string(),
                  std::to_string(ntohs(in.sin_port)), std::to_string(::getpid())};
    setup.scope_ipc = c.scoped;
    auto out = run_capture(setup, {}, std::chrono::milliseconds(60'000));
    ASSERT_TRUE(out.ok()) << out.error().full();
    EXPECT_EQ(out->status.code, 0) << out->err;
    EXPECT_EQ(out->out, c.want) << out->err;
  }
  for (int fd : {abstract_fd, path_fd, tcp_fd}) ::close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mirvane::platform

namespace mirvane::platform {
namespace {

TEST(Process, SpawnPipedGroupKillTakesTheGrandchildren) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "sleep 1000 & echo $!; sleep 1000"};
  setup.new_process_group = true;
  setup.die_with_parent = true;
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::pipe, StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  EXPECT_EQ(child->stdin_fd, -1);
  EXPECT_EQ(child->stderr_fd, -1);
  std::string line;
  char c;
  while (::read(child->stdout_fd, &c, 1) == 1 && c != '\n') line += c;
  pid_t grandchild = std::stoi(line);
  auto start = process_start_identity(grandchild);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(process_start_identity(grandchild), start);
  EXPECT_EQ(::getpgid(grandchild), child->pid);

  auto running = try_reap(child->pid);
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value());
  EXPECT_TRUE(signal_process_group(child->pid, SIGKILL));
  auto st = wait_child(child->pid);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->signal, SIGKILL);
  // The grandchild was in the group: it is gone (reaped by init), so its
  // stdout end closes and /proc forgets it shortly.
  EXPECT_TRUE(mirvane::testing::wait_process_gone(grandchild));
  ::close(child->stdout_fd);
  EXPECT_FALSE(try_reap(child->pid).ok());
}

// A child gets its standard streams and the descriptors it is passed, at
// the numbers asked for (even when they trade places), and nothing else:
// not a listening socket of ours left without close-on-exec, as Asio opens
// them.
TEST(Process, ChildGetsOnlyTheDescriptorsItIsPassed) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  // High numbers that the child is to get swapped.
  ASSERT_EQ(::dup3(to_child[0], 60, O_CLOEXEC), 60);
  ASSERT_EQ(::dup3(from_child[1], 61, O_CLOEXEC), 61);
  struct Case {
    const char* name;
    std::vector<ProcessSetup::InheritedFd> passed;
    std::string in_fd, out_fd;  // where the child reads and writes; empty: none
    std::string listed;
  };
  const Case cases[] = {
      {"nothing passed", {}, "", "", "0\n1\n2\n"},
      {"a command pipe pair", {{to_child[0], 3}, {from_child[1], 4}}, "3", "4", "0\n1\n2\n3\n4\n"},
      {"numbers trading places", {{60, 61}, {61, 60}}, "61", "60", "0\n1\n2\n60\n61\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ls lists the shell's descriptors while the shell only waits for it.
    std::string script = "ls /proc/$$/fd; :";
    if (!c.in_fd.empty()) script += "; read -r line <&" + c.in_fd + "; echo \"got $line\" >&" + c.out_fd;
    ProcessSetup setup;
    setup.argv = {"bash", "-c", script};
    setup.inherit_fds = c.passed;
    if (!c.in_fd.empty()) {
      ASSERT_EQ(::write(to_child[1], "hello\n", 6), 6);
    }
    auto r = run_capture(setup, {}, 120s);
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(r->status.code, 0) << r->err;
    EXPECT_EQ(r->out, c.listed);
    if (!c.in_fd.empty()) {
      char buf[16] = {};
      ASSERT_EQ(::read(from_child[0], buf, sizeof buf), 10);
      EXPECT_EQ(std::string(buf), "got hello\n");
    }
  }
  ProcessSetup twice;
  twice.argv = {"true"};
  twice.inherit_fds = {{to_child[0], 3}, {from_child[1], 3}};
  EXPECT_FALSE(run_capture(twice, {}, 120s).ok());
  for (int fd : {listener, to_child[0], to_child[1], from_child[0], from_child[1], 60, 61}) ::close(fd);
}

TEST(Process, PidfdBecomesReadableAtExit) {
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "exit 3"};
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(child.ok());
  auto fd = open_pidfd(child->pid);
  ASSERT_TRUE(fd.ok()) << fd.error().full();
  pollfd p{*fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  auto st = try_reap(child->pid);
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->has_value());
  EXPECT_EQ((*st)->code, 3);
  ::close(*fd);
  EXPECT_FALSE(process_start_identity(-5).has_value());
}

// A child started onto a descriptor writes both of its output streams
// there, reads nothing, and can run in a session of its own; a program that
// cannot be run is an error value, with no child left behind.
TEST(Process, SpawnToFdInASessionOfItsOwn) {
  auto [rd, wr] = make_pipe().value();
  ProcessSetup setup;
  setup.argv = {"sh", "-c", "read -r line; echo \"out $?\"; echo err >&2; cut -d' ' -f6 /proc/$$/stat"};
  setup.new_session = true;
  auto pid = spawn_to_fd(setup, wr);
  ::close(wr);
  ASSERT_TRUE(pid.ok()) << pid.error().full();
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(rd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(rd);
  auto st = wait_child(*pid);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->code, 0);
  // `read` met the end of /dev/null; the shell leads its own session.
  EXPECT_EQ(got, "out 1\nerr\n" + std::to_string(*pid) + "\n");

  ProcessSetup missing;
  missing.argv = {"/nonexistent/program"};
  missing.new_session = true;
  auto failed = spawn_to_fd(missing, 2);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "No such file or directory");
}

}  // namespace
// A process detached with its output on /dev/null (as a login start
// leaves it) writes to the log it is given; output its starter sent
// elsewhere stays there.
TEST(Process, DetachingSendsOutputThatGoesNowhereToTheLog) {
  char folder_template[] = "/tmp/mirvane-detach-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::filesystem::path folder = folder_template;
  const std::filesystem::path log = folder / "serve.log";
  // Each child: stdout on /dev/null, stderr on /dev/null or on a pipe.
  auto run_child = [&](bool err_to_pipe) -> std::string {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(err_to_pipe ? pipe_fds[1] : null_fd, STDERR_FILENO);
      detach_from_terminal(log);
      (void)!::write(STDOUT_FILENO, "out\n", 4);
      (void)!::write(STDERR_FILENO, "err\n", 4);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string piped;
    char buf[64];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) piped.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return piped;
  };
  auto log_text = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(run_child(false), "");
  EXPECT_EQ(log_text(), "out\nerr\n");
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(run_child(true), "err\n") << "a stream the starter redirected stays where it points";
  EXPECT_EQ(log_text(), "out\nerr\nout\n") << "appended, never replaced";
  std::filesystem::remove_all(folder);
}

}  // namespace mirvane::platform
