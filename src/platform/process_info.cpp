/*
 * Looks a process up by pid through the null signal and /proc, or signals it through a pidfd. No
 * state is kept between calls, so an answer describes the moment it was read.
 */
#include "platform/process_info.h"
#include "platform/proc_file.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace mirvane::platform {

bool signal_pidfd(int pidfd, int sig) {
  return pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

ProcessPresence process_presence(pid_t pid) {
  if (pid <= 0) return ProcessPresence::absent;
  if (::kill(pid, 0) == 0) return ProcessPresence::signallable;
  // Any errno but ESRCH, EPERM included, counts as foreign, so an unclear failure is not taken for
  // a process that is gone.
  return errno == ESRCH ? ProcessPresence::absent : ProcessPresence::foreign;
}

std::optional<std::filesystem::path> process_executable(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::vector<std::string> process_arguments(pid_t pid) {
  if (pid <= 0) return {};
  // A process that ends halfway reads as one with no arguments.
  const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").value_or(std::string());
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    out.emplace_back(text, at, end - at);
    // Steps past the NUL: "sh\0\0x\0" gives "sh", "" and "x", so empty arguments are kept and the
    // last NUL adds none.
    at = end + 1;
  }
  return out;
}

}  // namespace mirvane::platform
