#include "platform/child_stop.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace mirvane::platform {

base::Status stop_child(pid_t pid) {
  if (pid <= 0) return base::Error("no such child");
  if (::kill(pid, SIGSTOP) != 0) return base::Error(std::strerror(errno));
  // The kernel reports a stop only once the whole group has stopped;
  // WNOWAIT leaves that report, and an exit, to whoever reaps the child.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0) {
      if (info.si_code == CLD_STOPPED) return base::ok_status();
      return base::Error("the process ended before it stopped");
    }
    if (errno != EINTR) return base::Error(std::strerror(errno));
  }
}

}  // namespace mirvane::platform
