#include "platform/process.h"

#include "platform/child_descriptors.h"
#include "platform/ipc_scope.h"
#include "platform/proc_stat.h"
#include "platform/process_tree.h"
#include "platform/spawn_hold.h"
#include "platform/spawner_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace mirvane::platform {
namespace {

using base::Error;
using base::make_error;

std::vector<std::string> build_env(const ProcessSetup& setup) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  for (const auto& [k, v] : setup.env) {
    if (v) vars[k] = *v; else vars.erase(k);
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

ExitStatus decode_status(int status) {
  ExitStatus st;
  if (WIFEXITED(status)) {
    st.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    st.signal = WTERMSIG(status);
    st.code = 128 + WTERMSIG(status);
  }
  return st;
}

// A copy of `fd` at `floor` or above, close-on-exec (in a child before
// exec); -1 when it cannot be made.
int move_above(int fd, int floor) { return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, floor) : -1; }

bool valid_inherited(const std::vector<ProcessSetup::InheritedFd>& fds) {
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].from < 0 || fds[i].to < 3) return false;
    for (size_t j = 0; j < i; ++j)
      if (fds[j].to == fds[i].to) return false;
  }
  return true;
}

// Forks and execs. `child_fds` are dup2'ed onto 0, 1, 2 where not -1. On
// exec failure the child reports errno through a close-on-exec pipe.
base::Result<pid_t> start(const ProcessSetup& setup, int in_fd, int out_fd, int err_fd) {
  if (setup.argv.empty()) return Error("no program to run");
  if (!valid_inherited(setup.inherit_fds)) return Error("invalid descriptors to pass to the child");
  // Above every number the child is to get: copies parked there survive
  // until they are put in place.
  int floor = 3;
  for (const auto& fd : setup.inherit_fds) floor = std::max(floor, fd.to + 1);
  std::vector<int> parked(setup.inherit_fds.size(), -1);
  // What the child keeps beyond its standard streams: the numbers it is
  // given, the report pipe and the hold (their slots filled in the child).
  std::vector<int> keep;
  for (const auto& fd : setup.inherit_fds) keep.push_back(fd.to);
  const size_t report_slot = keep.size();
  keep.push_back(-1);
  std::vector<std::string> argv = setup.argv;
  std::vector<std::string> envs = build_env(setup);
  std::vector<char*> argv_c = c_strings(argv);
  std::vector<char*> env_c = c_strings(envs);
  // PATH lookup happens in the child via execvpe with the child's PATH.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error(std::strerror(errno));
  // The child waits on this before its exec while on_spawned runs here.
  auto held = spawn_hold_open(static_cast<bool>(setup.on_spawned));
  if (!held) {
    ::close(report[0]);
    ::close(report[1]);
    return std::move(held).error();
  }
  SpawnHold hold = *held;
  const size_t hold_slot = keep.size();
  if (hold.wait_fd >= 0) keep.push_back(-1);
  pid_t parent = ::getpid();
  // What the child does until its exec (it never returns).
  auto in_child = [&] {
    ::close(report[0]);
    spawn_hold_child_begin(hold);
    // The report pipe and the descriptors to pass go above every number the
    // child is to get, before the standard streams are set up, so neither
    // step overwrites what the other still needs.
    int report_fd = report[1] >= floor ? report[1] : move_above(report[1], floor);
    if (report_fd < 0) ::_exit(127);
    const int wait_fd =
        hold.wait_fd < 0 || hold.wait_fd >= floor ? hold.wait_fd : move_above(hold.wait_fd, floor);
    if (hold.wait_fd >= 0 && wait_fd < 0) ::_exit(127);
    for (size_t i = 0; i < parked.size(); ++i) {
      parked[i] = move_above(setup.inherit_fds[i].from, floor);
      if (parked[i] < 0) {
        int e = errno;
        (void)!::write(report_fd, &e, sizeof e);
        ::_exit(127);
      }
    }
    if (setup.new_session) ::setsid();
    else if (setup.new_process_group) ::setpgid(0, 0);
    if (setup.adopt_orphans) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (setup.die_with_parent) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
    }
    if (in_fd >= 0) ::dup2(in_fd, 0);
    if (out_fd >= 0) ::dup2(out_fd, 1);
    if (err_fd >= 0) ::dup2(err_fd, 2);
    // The child gets its standard streams and the descriptors it is passed,
    // nothing else of ours (Asio opens its sockets without close-on-exec).
    // The exec report pipe and the hold are close-on-exec, so they survive
    // this.
    for (size_t i = 0; i < parked.size(); ++i) ::dup2(parked[i], setup.inherit_fds[i].to);
    keep[report_slot] = report_fd;
    if (wait_fd >= 0) keep[hold_slot] = wait_fd;
    close_descriptors_except(keep.data(), keep.size());
    if (setup.cwd && ::chdir(setup.cwd->c_str()) != 0) {
      int e = errno;
      (void)!::write(report_fd, &e, sizeof e);
      ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    if (setup.scope_ipc) apply_ipc_scope_in_child();
    // Apply the child's environment before the PATH lookup.
    environ = env_c.data();
    spawn_hold_child_wait(wait_fd);
    ::execvp(argv_c[0], argv_c.data());
    int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    ::_exit(127);
  };
  // The kernel sends the parent-death signal when the thread that forked
  // ends: a child that is to die with this process is forked on the
  // spawner thread, which never does.
  SpawnerFork forked;
  if (setup.die_with_parent) {
    forked = fork_on_spawner_thread([] { return ::fork(); }, in_child);
  } else {
    forked.pid = ::fork();
    forked.error = errno;
    if (forked.pid == 0) in_child();
  }
  const pid_t pid = forked.pid;
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    spawn_hold_close(hold);
    return Error(std::strerror(forked.error));
  }
  ::close(report[1]);
  // Set the group from this side too: the caller may signal the group as
  // soon as we return, before the child got to its own setpgid.
  if (setup.new_process_group && !setup.new_session) ::setpgid(pid, pid);
  base::Status released = spawn_hold_release(hold, setup.on_spawned, pid);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == sizeof child_errno) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return Error(std::strerror(child_errno));
  }
  if (!released) {
    // Ended unreleased, having run nothing.
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return std::move(released).error();
  }
  return pid;
}

base::Result<ExitStatus> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) return decode_status(status);
    if (errno != EINTR) return Error(std::strerror(errno));
  }
}

}  // namespace

base::Result<pid_t> spawn_to_fd(const ProcessSetup& setup, int out_fd) {
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) return Error(std::strerror(errno));
  auto pid = start(setup, null_fd, out_fd, out_fd);
  ::close(null_fd);
  return pid;
}

base::Result<ExitStatus> run_inherit(const ProcessSetup& setup) {
  auto pid = start(setup, -1, -1, -1);
  if (!pid) return std::move(pid).error();
  return wait_for(*pid);
}

base::Result<Captured> run_capture(const ProcessSetup& setup, std::string_view input,
                                   std::optional<std::chrono::milliseconds> timeout) {
  int in_p[2], out_p[2], err_p[2];
  if (::pipe2(in_p, O_CLOEXEC) != 0) return Error(std::strerror(errno));
  if (::pipe2(out_p, O_CLOEXEC) != 0) {
    ::close(in_p[0]); ::close(in_p[1]);
    return Error(std::strerror(errno));
  }
  if (::pipe2(err_p, O_CLOEXEC) != 0) {
    ::close(in_p[0]); ::close(in_p[1]); ::close(out_p[0]); ::close(out_p[1]);
    return Error(std::strerror(errno));
  }
  auto pid = start(setup, in_p[0], out_p[1], err_p[1]);
  ::close(in_p[0]);
  ::close(out_p[1]);
  ::close(err_p[1]);
  if (!pid) {
    ::close(in_p[1]); ::close(out_p[0]); ::close(err_p[0]);
    return std::move(pid).error();
  }
  Captured cap;
  int in_fd = in_p[1];
  ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  size_t in_off = 0;
  if (input.empty()) { ::close(in_fd); in_fd = -1; }
  int fds[2] = {out_p[0], err_p[0]};
  std::string* sinks[2] = {&cap.out, &cap.err};
  const bool has_deadline = timeout.has_value();
  const auto deadline = std::chrono::steady_clock::now() +
                        (has_deadline ? *timeout : std::chrono::milliseconds(0));
  bool killed = false;
  auto drain_deadline = deadline;
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3];
    int np = 0;
    int idx[3];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) { p[np] = {fds[i], POLLIN, 0}; idx[np++] = i; }
    if (in_fd >= 0) { p[np] = {in_fd, POLLOUT, 0}; idx[np++] = 2; }
    int wait_ms = -1;
    if (has_deadline || killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          (killed ? drain_deadline : deadline) - std::chrono::steady_clock::now()).count();
      wait_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    int r = ::poll(p, static_cast<nfds_t>(np), wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && killed) {
      // Something outside the tree still holds the pipes open: what it
      // writes later is not this run's output.
      break;
    }
    if (r == 0 && has_deadline) {
      cap.timed_out = true;
      killed = true;
      // Every process the child started goes, whatever its group or
      // session: one that kept the pipes open would hold us here.
      kill_process_tree(*pid);
      ::kill(*pid, SIGKILL);
      drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      continue;
    }
    for (int k = 0; k < np; ++k) {
      if (!p[k].revents) continue;
      int i = idx[k];
      if (i == 2) {
        ssize_t n = ::write(in_fd, input.data() + in_off, input.size() - in_off);
        if (n > 0) in_off += static_cast<size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || in_off >= input.size() ||
            (p[k].revents & (POLLERR | POLLHUP))) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = ::read(fds[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  for (int& fd : fds)
    if (fd >= 0) ::close(fd);
  auto st = wait_for(*pid);
  if (!st) return std::move(st).error();
  cap.status = *st;
  return cap;
}

base::Result<PipedChild> spawn_piped(const ProcessSetup& setup, StdioSetup stdio) {
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  StdioMode modes[3] = {stdio.in, stdio.out, stdio.err};
  int null_fd = -1;
  auto close_all = [&] {
    for (auto& p : fds)
      for (int& fd : p)
        if (fd >= 0) { ::close(fd); fd = -1; }
    if (null_fd >= 0) ::close(null_fd);
  };
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == StdioMode::pipe) {
      if (::pipe2(fds[i], O_CLOEXEC) != 0) {
        int e = errno;
        close_all();
        return Error(std::strerror(e));
      }
    } else if (modes[i] == StdioMode::null && null_fd < 0) {
      null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null_fd < 0) {
        int e = errno;
        close_all();
        return Error(std::strerror(e));
      }
    }
  }
  auto child_end = [&](int i) {
    if (modes[i] == StdioMode::pipe) return i == 0 ? fds[0][0] : fds[i][1];
    if (modes[i] == StdioMode::null) return null_fd;
    return -1;
  };
  auto pid = start(setup, child_end(0), child_end(1), child_end(2));
  PipedChild child;
  if (pid) {
    child.pid = *pid;
    if (modes[0] == StdioMode::pipe) { child.stdin_fd = fds[0][1]; fds[0][1] = -1; }
    if (modes[1] == StdioMode::pipe) { child.stdout_fd = fds[1][0]; fds[1][0] = -1; }
    if (modes[2] == StdioMode::pipe) { child.stderr_fd = fds[2][0]; fds[2][0] = -1; }
  }
  close_all();
  if (!pid) return std::move(pid).error();
  return child;
}

base::Result<std::pair<int, int>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(std::strerror(errno));
  return std::make_pair(fds[0], fds[1]);
}

base::Result<int> open_pidfd(pid_t pid) {
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return make_error("cannot watch process {}: {}", pid, std::strerror(errno));
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

bool signal_process(pid_t pid, int sig) { return pid > 0 && ::kill(pid, sig) == 0; }

bool signal_process_group(pid_t pgid, int sig) { return pgid > 1 && ::kill(-pgid, sig) == 0; }

base::Result<std::optional<ExitStatus>> try_reap(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return std::optional<ExitStatus>(decode_status(status));
    if (r == 0) return std::optional<ExitStatus>();
    if (errno != EINTR) return Error(std::strerror(errno));
  }
}

base::Result<ExitStatus> wait_child(pid_t pid) { return wait_for(pid); }

std::optional<std::string> process_start_identity(pid_t pid) {
  auto st = read_proc_stat(pid);
  if (!st) return std::nullopt;
  return process_start_identity(*st);
}

std::string process_start_identity(const ProcStat& st) { return std::to_string(st.start_time); }

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

bool is_running_executable(pid_t pid) {
  if (pid <= 0) return false;
  std::error_code ec;
  const bool same = std::filesystem::equivalent("/proc/" + std::to_string(pid) + "/exe", "/proc/self/exe", ec);
  return !ec && same;
}

base::Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot locate the running executable: {}", ec.message());
  return p;
}

namespace {

// True when `fd` is the null device.
bool is_null_device(int fd) {
  struct stat at {}, null {};
  return ::fstat(fd, &at) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(at.st_mode) &&
         at.st_rdev == null.st_rdev;
}

}  // namespace

void detach_from_terminal(const std::filesystem::path& log) {
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  if (::isatty(STDIN_FILENO)) ::dup2(null_fd, STDIN_FILENO);
  int log_fd = -1;
  for (int s : {STDOUT_FILENO, STDERR_FILENO}) {
    if (!::isatty(s) && !is_null_device(s)) continue;
    if (log_fd < 0) log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    ::dup2(log_fd >= 0 ? log_fd : null_fd, s);
  }
  if (log_fd > STDERR_FILENO) ::close(log_fd);
  if (null_fd > STDERR_FILENO) ::close(null_fd);
}

}  // namespace mirvane::platform
