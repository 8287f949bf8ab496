#include "platform/detached.h"

#include "platform/child_descriptors.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirvane::platform {

base::Status spawn_detached(const std::vector<std::string>& argv, bool null_stdio) {
  if (argv.empty()) return base::make_error("no program to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The exec failure travels back through a close-on-exec pipe.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::make_error("{}", std::strerror(errno));
  // Opened before forking: the child only duplicates it.
  int devnull = null_stdio ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  pid_t first = ::fork();
  if (first < 0) {
    int e = errno;
    if (devnull >= 0) ::close(devnull);
    ::close(fds[0]);
    ::close(fds[1]);
    return base::make_error("{}", std::strerror(e));
  }
  if (first == 0) {
    ::close(fds[0]);
    ::setsid();
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    pid_t second = ::fork();
    if (second != 0) ::_exit(second < 0 ? 1 : 0);
    // The grandchild: no parent of ours waits for it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // It outlives us holding none of our files or sockets; the report pipe
    // is close-on-exec and stays for the exec.
    close_descriptors_except(&fds[1], 1);
    ::execvp(args[0], args.data());
    int e = errno;
    (void)!::write(fds[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(fds[1]);
  if (devnull >= 0) ::close(devnull);
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return base::make_error("{}", std::strerror(err));
  return base::ok_status();
}

}  // namespace mirvane::platform
