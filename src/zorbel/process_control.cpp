#include "zorbel/process_control.h"

#include "base/files.h"
#include "base/utf8.h"
#include "zorbel/base_names.h"
#include "zorbel/home.h"
#include "platform/proc_stat.h"
#include "platform/process_tree.h"
#include "zorbel/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstring>

namespace zorbel {

namespace fs = std::filesystem;
namespace platform = mirvane::platform;

// ------------------------------------------------------------ AgentChild

Result<std::shared_ptr<AgentChild>> AgentChild::spawn(const AgentCommand& cmd,
                                                      asio::any_io_executor ex,
                                                      platform::StdioSetup stdio) {
  platform::ProcessSetup setup;
  setup.argv.push_back(cmd.program.string());
  setup.argv.insert(setup.argv.end(), cmd.args.begin(), cmd.args.end());
  setup.env = cmd.env;
  setup.env[kAgentOwnerVariable] = agent_owner_mark();
  setup.cwd = cmd.cwd;
  setup.scope_ipc = cmd.scope_ipc;
  setup.on_spawned = cmd.on_spawned;
  setup.new_process_group = true;
  setup.die_with_parent = true;
  // Commands the agent runs may start sessions of their own or double-fork
  // away; as the subreaper of its tree the agent keeps them as descendants,
  // where kill_tree finds them.
  setup.adopt_orphans = true;
  // An agent that exits without reading its input leaves the pipe without a
  // reader: writing to it must fail, not end this process.
  platform::ignore_broken_pipe_signal();
  auto child = platform::spawn_piped(setup, stdio);
  if (!child) return std::move(child).error();
  auto pidfd = platform::open_pidfd(child->pid);
  if (!pidfd) {
    // With SIGCHLD ignored the kernel reaps a child that ends at once, before
    // it can be watched. Its output is still in the pipes; its status is lost
    // as a wait would lose it, and its pid may already be another process's,
    // so nothing is killed or recorded under it.
    auto gone = platform::try_reap(child->pid);
    if (!gone.ok() || gone->has_value()) {
      std::shared_ptr<AgentChild> reaped(new AgentChild(std::move(ex), *child, -1));
      reaped->reaped_ = true;
      if (gone.ok()) reaped->status_ = **gone;
      else reaped->wait_error_ = gone.error().full();
      return reaped;
    }
    platform::kill_process_tree(child->pid);
    (void)platform::wait_child(child->pid);
    for (int fd : {child->stdin_fd, child->stdout_fd, child->stderr_fd})
      if (fd >= 0) ::close(fd);
    return std::move(pidfd).error();
  }
  pid_record_write(child->pid);
  return std::shared_ptr<AgentChild>(new AgentChild(std::move(ex), *child, *pidfd));
}

AgentChild::AgentChild(asio::any_io_executor ex, platform::PipedChild c, int pidfd)
    : ex_(std::move(ex)),
      pid_(c.pid),
      stdin_fd_(c.stdin_fd),
      stdout_fd_(c.stdout_fd),
      stderr_fd_(c.stderr_fd),
      pidfd_(pidfd) {}

AgentChild::~AgentChild() {
  kill_tree();
  for (int fd : {stdin_fd_, stdout_fd_, stderr_fd_, pidfd_})
    if (fd >= 0) ::close(fd);
}

std::optional<pid_t> AgentChild::pid() const {
  std::lock_guard lock(mu_);
  if (reaped_) return std::nullopt;
  return pid_;
}

namespace {
std::optional<asio::posix::stream_descriptor> take_fd(std::mutex& mu, int& fd,
                                                      const asio::any_io_executor& ex) {
  std::lock_guard lock(mu);
  if (fd < 0) return std::nullopt;
  asio::posix::stream_descriptor d(ex, fd);
  fd = -1;
  return d;
}
}  // namespace

std::optional<asio::posix::stream_descriptor> AgentChild::take_stdin() {
  return take_fd(mu_, stdin_fd_, ex_);
}
std::optional<asio::posix::stream_descriptor> AgentChild::take_stdout() {
  return take_fd(mu_, stdout_fd_, ex_);
}
std::optional<asio::posix::stream_descriptor> AgentChild::take_stderr() {
  return take_fd(mu_, stderr_fd_, ex_);
}

bool AgentChild::has_exited() const {
  std::lock_guard lock(mu_);
  if (reaped_) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == pid_;
}

asio::awaitable<Result<platform::ExitStatus>> AgentChild::wait_checked() {
  for (;;) {
    int fd;
    {
      std::lock_guard lock(mu_);
      if (reaped_) {
        if (wait_error_) co_return Error(*wait_error_);
        co_return status_;
      }
      auto st = platform::try_reap(pid_);
      if (!st.ok() || st->has_value()) {
        reaped_ = true;
        if (st.ok()) status_ = **st;
        else wait_error_ = st.error().full();
        pid_record_remove(pid_);
        if (wait_error_) co_return Error(*wait_error_);
        co_return status_;
      }
      fd = ::dup(pidfd_);
      if (fd < 0) {
        const int err = errno;
        co_return Error(std::strerror(err));
      }
    }
    asio::posix::stream_descriptor watch(co_await asio::this_coro::executor, fd);
    co_await watch.async_wait(asio::posix::stream_descriptor::wait_read,
                              asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<platform::ExitStatus> AgentChild::wait() {
  auto st = co_await wait_checked();
  co_return st.ok() ? *st : platform::ExitStatus{};
}

void AgentChild::kill_tree() {
  std::lock_guard lock(mu_);
  if (reaped_) return;
  // Every descendant, not only the agent's group: the commands an agent
  // runs often lead sessions of their own.
  platform::kill_process_tree(pid_);
  pid_record_remove(pid_);
  platform::signal_process(pid_, SIGKILL);
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  auto st = platform::wait_child(pid_);
  if (st.ok()) status_ = *st;
  reaped_ = true;
}

void kill_process_tree(AgentChild& child) { child.kill_tree(); }

// ------------------------------------------------------------ pid records

std::string agent_owner_mark() {
  pid_t self = platform::current_process_id();
  return std::to_string(self) + ":" + platform::process_start_identity(self).value_or("") + ":" +
         zorbel_home_dir().string();
}

namespace {

struct OwnerMark {
  pid_t pid = 0;
  std::string start;
  std::string home;
};

std::optional<OwnerMark> parse_owner_mark(std::string_view mark) {
  auto first = mark.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = mark.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view pid_text = mark.substr(0, first);
  if (pid_text.empty() || pid_text.size() > 10 ||
      pid_text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  OwnerMark m;
  m.pid = static_cast<pid_t>(std::stoll(std::string(pid_text)));
  m.start = std::string(mark.substr(first + 1, second - first - 1));
  m.home = std::string(mark.substr(second + 1));
  return m;
}

// Kills what agents of ended runs of this home left behind.
void reap_orphans_of_ended_runs() {
  const std::string home = zorbel_home_dir().string();
  const pid_t self = platform::current_process_id();
  // A process started from within such an agent (this very program run from
  // an agent's shell) carries that mark itself: its relatives are left alone.
  const auto own = platform::process_start_env(self, kAgentOwnerVariable);
  for (pid_t pid : platform::all_process_ids()) {
    if (pid == self) continue;
    auto mark = platform::process_start_env(pid, kAgentOwnerVariable);
    if (!mark || (own && *mark == *own)) continue;
    auto owner = parse_owner_mark(*mark);
    if (!owner || owner->home != home || owner->start.empty()) continue;
    // The owner still runs: these are its agents, not leftovers.
    if (platform::process_start_identity(owner->pid) == owner->start) continue;
    platform::kill_process_tree(pid);
  }
}

}  // namespace

void pid_record_write(pid_t pid) {
  auto id = platform::process_start_identity(pid);
  if (!id) return;
  fs::path dir = zorbel_home_dir() / "pids";
  if (!mirvane::base::create_private_dir(dir).ok()) return;
  (void)zorbel_write_file_atomic(dir / std::to_string(pid), *id);
}

void pid_record_remove(pid_t pid) {
  std::error_code ec;
  fs::remove(zorbel_home_dir() / "pids" / std::to_string(pid), ec);
}

std::size_t reap_stale_agents() {
  fs::path dir = zorbel_home_dir() / "pids";
  std::error_code ec;
  std::size_t killed = 0;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& p : entries) {
    std::string name = p.filename().string();
    // A leading "+" is accepted, as a number reader would.
    if (!name.empty() && name.front() == '+') name.erase(0, 1);
    bool numeric = !name.empty() && name.size() <= 10 &&
                   std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    unsigned long long n = numeric ? std::stoull(name) : 0;
    if (numeric && n > 1 && n <= 0x7fffffffULL) {
      auto content = mirvane::base::read_file(p);
      if (content.ok() && mirvane::base::is_valid_utf8(*content)) {
        std::string want = *content;
        auto not_space = [](unsigned char c) { return !std::isspace(c); };
        want.erase(want.begin(), std::find_if(want.begin(), want.end(), not_space));
        want.erase(std::find_if(want.rbegin(), want.rend(), not_space).base(), want.end());
        auto pid = static_cast<pid_t>(n);
        auto now = platform::process_start_identity(pid);
        // The same pid with the same start time is the very process we
        // started: an agent that outlived an earlier run of ours.
        if (now && !want.empty() && *now == want) {
          platform::kill_process_tree(pid);
          platform::signal_process(pid, SIGKILL);
          // Counted once it is really gone: its /proc entry has vanished,
          // or it is a zombie left for its (other) parent to collect, or the
          // pid now belongs to another process. A kill the system refuses
          // leaves it running and uncounted.
          auto gone = [&] {
            auto again = platform::process_start_identity(pid);
            if (!again || *again != want) return true;
            auto st = platform::read_proc_stat(pid);
            return st && (st->state == 'Z' || st->state == 'X');
          };
          for (int i = 0; i < 500 && !gone(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          if (gone()) ++killed;
        }
      }
    }
    fs::remove_all(p, ec);
  }
  reap_orphans_of_ended_runs();
  return killed;
}

// ---------------------------------------------------------------- stderr

std::string strip_ansi_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\x1b') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
      i = j;  // past the final letter (or the end)
    }
  }
  return out;
}

asio::awaitable<void> stderr_collect_task(asio::posix::stream_descriptor stream,
                                          StderrLinesPtr lines) {
  std::vector<char> buf(4096);
  std::string pending;
  bool at_end = false;
  // Reading goes on past a line that is not UTF-8: a collector that stopped
  // would leave the agent blocked on a full pipe, or killed by a broken one,
  // the next time it writes an error. Such a line is shown with its bad bytes
  // replaced.
  auto handle = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!mirvane::base::is_valid_utf8(line)) line = utf8_lossy(line);
    std::string clean = strip_ansi_escapes(line);
    // Blank in the Unicode sense: a line of only no-break or ideographic
    // spaces is as empty as one of ASCII blanks.
    if (mirvane::base::trim_unicode_space(clean).empty()) return;
    lines->push(std::string(utf8_prefix_chars(clean, 400)));
  };
  while (!at_end) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(buf),
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec || n == 0) {
      at_end = true;
      if (!ec || ec == asio::error::eof)
        if (!pending.empty()) handle(std::move(pending));
      break;
    }
    pending.append(buf.data(), n);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      handle(pending.substr(start, nl - start));
    }
    pending.erase(0, start);
    // A line that never ends is kept to a bound; only its start is shown.
    if (pending.size() > (1u << 20)) pending.resize(1u << 20);
  }
}

}  // namespace zorbel
