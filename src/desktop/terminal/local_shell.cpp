/*
 * Runs a program on a local pseudo terminal with two detached threads around one shared PtyIo. The
 * reader feeds output to the terminal, then waits for the child and reports how it ended; the
 * writer takes queued input and may block on it. The backend queues input, passes on sizes and,
 * when destroyed, closes the queue and hangs up the process group. No thread is joined, so the
 * shared PtyIo must outlive the backend until both loops have returned.
 */
#include "desktop/terminal/local_shell.h"

#include "core/links/pty_host/child_env.h"
#include "platform/process.h"
#include "platform/pty.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirvane::desktop {

namespace {

// The "=" is part of the match, so setting TERM leaves TERM_PROGRAM alone. An existing entry is
// replaced in place, which avoids a second one for the same name.
void set_env(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  const std::string prefix = name + "=";
  for (auto& e : env) {
    if (e.rfind(prefix, 0) == 0) {
      e = prefix + value;
      return;
    }
  }
  env.push_back(prefix + value);
}

// The descriptor and the writer's queue, shared by the backend and its two
// threads; the last of them closes the descriptor.
struct PtyIo {
  ~PtyIo() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  pid_t pid = -1;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  // Set by the reader at the program's end or by the backend's destructor; from then on new input
  // is dropped and the writer stops.
  bool closing = false;
};

void reader_loop(std::shared_ptr<PtyIo> io, std::shared_ptr<TerminalShared> shared, NoticeSink notify) {
  pthread_setname_np(pthread_self(), "PTY reader");
  // What the terminal holds is fed in one piece (up to 256 KiB): the
  // emulator core does fewer, larger steps.
  std::vector<char> buf(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(io->fd, buf.data(), buf.size());
    if (n > 0) {
      size_t used = static_cast<size_t>(n);
      // Tops the buffer up with output that is already waiting and raises `used` to match.
      platform::pty_read_ready(io->fd, buf.data(), buf.size(), &used);
      feed_terminal(*shared, std::string_view(buf.data(), used), notify);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the program and everything else on the terminal is gone
  }
  // Waiting comes after the last read, so all output has been fed before the exit notice goes out.
  auto status = platform::wait_child(io->pid);
  {
    std::lock_guard lock(io->mu);
    io->closing = true;
  }
  io->cv.notify_all();
  if (status.ok()) notify(TerminalNotice{TerminalNotice::Kind::ChildExit, status->code});
  else notify(TerminalNotice{TerminalNotice::Kind::Closed, 0});
}

void writer_loop(std::shared_ptr<PtyIo> io) {
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(io->mu);
      io->cv.wait(lock, [&] { return io->closing || !io->queue.empty(); });
      // Checked before the queue, so input still waiting at the close is not written.
      if (io->closing) return;
      // The chunk is taken out under the lock but written without it: a program that does not read
      // blocks this thread, not the caller of write().
      chunk = std::move(io->queue.front());
      io->queue.pop_front();
    }
    size_t done = 0;
    // A terminal may accept part of a chunk, so writing goes on from `done`.
    while (done < chunk.size()) {
      const ssize_t n = ::write(io->fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
}

class LocalShell final : public TerminalBackend {
 public:
  explicit LocalShell(std::shared_ptr<PtyIo> io) : io_(std::move(io)) {}
  ~LocalShell() override {
    {
      std::lock_guard lock(io_->mu);
      io_->closing = true;
    }
    io_->cv.notify_all();
    // Once the program has gone, the reader's read ends and that thread collects the child.
    platform::signal_process_group(io_->pid, SIGHUP);
  }

  void write(std::string bytes) override {
    if (bytes.empty()) return;
    {
      std::lock_guard lock(io_->mu);
      if (io_->closing) return;
      io_->queue.push_back(std::move(bytes));
    }
    io_->cv.notify_all();
  }

  void resize(uint16_t cols, uint16_t rows) override { (void)platform::pty_resize(io_->fd, cols, rows); }

 private:
  std::shared_ptr<PtyIo> io_;
};

}  // namespace

platform::PtySetup local_shell_setup(const LocalShellStart& start, uint16_t cols, uint16_t rows) {
  core::SessionStart s;
  s.cwd = start.folder;
  s.cols = cols;
  s.rows = rows;
  platform::PtySetup setup = core::terminal_program(s);
  if (start.program && !start.program->empty()) {
    setup.program = start.program->front();
    setup.argv = *start.program;
  }
  set_env(setup.env, "TERM", "xterm-256color");
  set_env(setup.env, "COLORTERM", "truecolor");
  set_env(setup.env, "TERM_PROGRAM", "mirvane");
  // Applied last, so an extra pair can replace the three values set above.
  for (const auto& [name, value] : start.extra_env) set_env(setup.env, name, value);
  return setup;
}

base::Result<std::unique_ptr<TerminalBackend>> start_local_shell(const LocalShellStart& start,
                                                                 std::shared_ptr<TerminalShared> shared,
                                                                 NoticeSink notify) {
  // 80 by 24 is just the starting size; resize() sets the real one later.
  MIRVANE_TRY(child, platform::pty_spawn(local_shell_setup(start, 80, 24)));
  auto io = std::make_shared<PtyIo>();
  io->fd = child.master_fd;
  io->pid = child.pid;
  // Both threads end with the program: the reader at the terminal's end,
  // the writer when the reader or the backend closes the queue.
  std::thread(reader_loop, io, std::move(shared), std::move(notify)).detach();
  // Takes its own reference to `io`; the last one is moved into the backend below, so that line
  // has to come after both threads start.
  std::thread(writer_loop, io).detach();
  return std::unique_ptr<TerminalBackend>(std::make_unique<LocalShell>(std::move(io)));
}

}  // namespace mirvane::desktop
