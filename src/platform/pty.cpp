#include "platform/pty.h"

#include "platform/child_descriptors.h"
#include "platform/env/env.h"
#include "platform/ipc_scope.h"
#include "platform/spawn_hold.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace mirvane::platform {

namespace {

// The program's path: as given when it holds a slash, else the first
// executable of that name on PATH (looked up before the fork, so the child
// only calls what is safe after forking a threaded process).
std::string resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string dirs = env("PATH", Empty::kept).value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

}  // namespace

base::Result<PtyChild> pty_spawn(const PtySetup& setup) {
  if (setup.argv.empty()) return base::Error("no program to run");
  const std::string program = resolve_program(setup.program);
  std::vector<char*> argv;
  for (const auto& a : setup.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : setup.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string cwd = setup.cwd ? setup.cwd->string() : std::string();

  // The child reports a failed start through this pipe (close-on-exec: a
  // successful exec closes it unwritten).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return base::make_error("pipe: {}", std::strerror(errno));
  // The child waits on this before its exec while on_spawned runs here.
  auto held = spawn_hold_open(static_cast<bool>(setup.on_spawned));
  if (!held.ok()) {
    ::close(report[0]);
    ::close(report[1]);
    return std::move(held).error();
  }
  SpawnHold hold = *held;

  struct winsize ws {};
  ws.ws_col = setup.cols;
  ws.ws_row = setup.rows;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    spawn_hold_close(hold);
    return base::make_error("cannot open a pseudo terminal: {}", std::strerror(err));
  }
  if (pid == 0) {
    ::close(report[0]);
    spawn_hold_child_begin(hold);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    // Nothing of this process but the terminal and the report pipe goes
    // on to the program (sockets and pipes are not all close-on-exec); the
    // hold is close-on-exec too.
    const int keep[2] = {report[1], hold.wait_fd};
    close_descriptors_except(keep, hold.wait_fd >= 0 ? 2 : 1);
    if (setup.adopt_orphans) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (setup.scope_ipc) apply_ipc_scope_in_child();
    int stage = 0;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      stage = 1;
    } else {
      spawn_hold_child_wait(hold.wait_fd);
      ::execve(program.c_str(), argv.data(), envp.data());
      stage = 2;
    }
    const int err[2] = {stage, errno};
    ssize_t ignored = ::write(report[1], err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  base::Status released = spawn_hold_release(hold, setup.on_spawned, pid);
  int err[2] = {0, 0};
  ssize_t n;
  do {
    n = ::read(report[0], err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (err[0] == 1) return base::make_error("cannot enter {}: {}", cwd, std::strerror(err[1]));
    return base::make_error("cannot run {}: {}", program, std::strerror(err[1]));
  }
  if (!released.ok()) {
    // Ended unreleased, having run nothing.
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::move(released).error();
  }
  return PtyChild{pid, master};
}

base::Status pty_resize(int master_fd, uint16_t cols, uint16_t rows) {
  struct winsize ws {};
  ws.ws_col = cols;
  ws.ws_row = rows;
  if (::ioctl(master_fd, TIOCSWINSZ, &ws) != 0) return base::make_error("resize: {}", std::strerror(errno));
  return base::ok_status();
}

void pty_read_ready(int master_fd, char* buf, size_t cap, size_t* used) {
  while (*used < cap) {
    struct pollfd p {master_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return;
    const ssize_t n = ::read(master_fd, buf + *used, cap - *used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    *used += static_cast<size_t>(n);
  }
}

std::string user_login_shell() {
  if (auto s = env("SHELL")) return *s;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      *found->pw_shell)
    return found->pw_shell;
  return "/bin/sh";
}

}  // namespace mirvane::platform
