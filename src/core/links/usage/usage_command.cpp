/*
 * Starts the program with a pipe on each output, then waits in one poll loop for output, for the
 * child's end (seen through a pidfd) and for the deadline. The loop goes on until both pipes are
 * closed and the child has ended, unless time runs out or poll fails first. Once the child is
 * started, each way out kills its process group, closes the pipes and waits for the child.
 */
#include "core/links/usage/usage_command.h"

#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirvane::core {

namespace {

constexpr size_t kStreamCap = size_t{1} << 20;

// Bytes past the cap are dropped, but the loop goes on reading, so a child that writes more does
// not block on a full pipe.
void keep(std::string& sink, const char* data, size_t n) {
  if (sink.size() < kStreamCap) sink.append(data, std::min(n, kStreamCap - sink.size()));
}

}  // namespace

base::Result<UsageCommandRun> run_usage_command(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  platform::ProcessSetup setup;
  setup.argv.push_back(program.string());
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  // Lets the kills below reach the child's own children without touching this process.
  setup.new_process_group = true;
  auto child = platform::spawn_piped(
      setup, {platform::StdioMode::null, platform::StdioMode::pipe, platform::StdioMode::pipe});
  if (!child.ok()) return std::move(child).error();
  const pid_t pid = child->pid;
  auto pidfd = platform::open_pidfd(pid);
  if (!pidfd.ok()) {
    platform::signal_process_group(pid, SIGKILL);
    (void)platform::wait_child(pid);
    ::close(child->stdout_fd);
    ::close(child->stderr_fd);
    return std::move(pidfd).error();
  }
  UsageCommandRun run;
  int fds[2] = {child->stdout_fd, child->stderr_fd};
  std::string* sinks[2] = {&run.out, &run.err};
  bool ended = false;
  std::string read_error;
  while (fds[0] >= 0 || fds[1] >= 0 || !ended) {
    pollfd p[3];
    int idx[3];
    int np = 0;
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[np] = {fds[i], POLLIN, 0};
        idx[np++] = i;
      }
    // An ended child's pidfd stays readable, so polling it again would make the loop spin while a
    // pipe is still open.
    if (!ended) {
      p[np] = {*pidfd, POLLIN, 0};
      idx[np++] = 2;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    int r = left <= 0 ? 0 : ::poll(p, static_cast<nfds_t>(np), static_cast<int>(left));
    // The time left is worked out anew on the next round, so signals do not stretch the limit.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      read_error = std::strerror(errno);
      break;
    }
    if (r == 0) {
      run.timed_out = true;
      break;
    }
    for (int k = 0; k < np; ++k) {
      // Not only POLLIN counts: a hangup is reported unasked, and the read below then returns 0
      // and closes the pipe.
      if (!p[k].revents) continue;
      if (idx[k] == 2) {
        // Ended but not yet reaped: its group id cannot be reused yet, so
        // whatever it left running (holding our pipes, say) goes with it.
        ended = true;
        platform::signal_process_group(pid, SIGKILL);
        continue;
      }
      int i = idx[k];
      char buf[65536];
      ssize_t n = ::read(fds[i], buf, sizeof buf);
      if (n > 0) {
        keep(*sinks[i], buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (n < 0) read_error = std::strerror(errno);
        ::close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  // Needed after a timeout or a poll error. The child is still unreaped here, so the id still
  // names its group.
  platform::signal_process_group(pid, SIGKILL);
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  ::close(*pidfd);
  auto status = platform::wait_child(pid);
  if (!status.ok()) return std::move(status).error();
  // A timeout outranks a read error: the caller gets `timed_out` with the output so far.
  if (!read_error.empty() && !run.timed_out) return base::Error(read_error);
  run.exit_code = status->code;
  return run;
}

}  // namespace mirvane::core
