#include "core/links/pty_host/pty_session.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/links/agents/agent_processes.h"
#include "core/links/pty_host/child_env.h"
#include "core/links/pty_host/terminal_sandbox.h"
#include "core/model/terminal_model/terminal_screen.h"
#include "core/model/threads/text.h"
#include "platform/process.h"
#include "platform/process_tree.h"
#include "platform/pty.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <csignal>
#include <unistd.h>

namespace mirvane::core {

namespace {

uint64_t unix_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string meta_message(const MuxMeta& m) {
  base::codec::Value v = base::codec::Value::object();
  v.set("meta", m.to_json_value());
  auto t = base::codec::to_json(v);
  return t.ok() ? std::move(*t) : std::string("{}");
}

// The last `lines` lines of `text`, a final line break not counting as one.
std::string last_lines(std::string_view text, size_t lines) {
  size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  size_t start = end;
  size_t seen = 0;
  while (start > 0) {
    if (text[start - 1] == '\n' && ++seen == lines) break;
    --start;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace

struct PtySession::Io {
  Io(asio::any_io_executor ex, uint16_t cols, uint16_t rows)
      : strand(std::move(ex)), master(strand), pidfd(strand), timer(strand), screen(cols, rows) {}
  asio::any_io_executor strand;
  asio::posix::stream_descriptor master;
  asio::posix::stream_descriptor pidfd;
  asio::steady_timer timer;
  TerminalScreen screen;
  pid_t pid = -1;
};

// ---- viewer ----

PtyViewer::PtyViewer(std::shared_ptr<PtySession> session, asio::any_io_executor ex, bool one_off)
    : session_(std::move(session)), bell_(std::move(ex), 1), one_off_(one_off) {}

void PtyViewer::ring() { bell_.try_send(boost::system::error_code{}); }

void PtyViewer::push(ViewerMessage m) {
  if (closed_) return;
  if (!m.text) {
    // Output behind a due replay is in the replay made when it is taken.
    if (replay_due_) return;
    if (queued_ + m.data.size() > kMaxQueued) {
      std::erase_if(queue_, [](const ViewerMessage& q) { return !q.text; });
      queued_ = 0;
      replay_due_ = true;
      ring();
      return;
    }
    queued_ += m.data.size();
  }
  queue_.push_back(std::move(m));
  ring();
}

asio::awaitable<std::optional<ViewerMessage>> PtyViewer::next() {
  for (;;) {
    {
      std::lock_guard lock(session_->mu_);
      if (replay_due_) {
        replay_due_ = false;
        // The reports queued meanwhile (meta, the end) follow the redraw.
        co_return ViewerMessage{false, session_->io_->screen.replay()};
      }
      if (!queue_.empty()) {
        ViewerMessage m = std::move(queue_.front());
        queue_.pop_front();
        if (!m.text) queued_ -= m.data.size();
        co_return m;
      }
      if (closed_) co_return std::nullopt;
    }
    auto [ec] = co_await bell_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
  }
}

void PtyViewer::close() {
  {
    std::lock_guard lock(session_->mu_);
    closed_ = true;
    queue_.clear();
  }
  session_->detach(this);
  ring();
}

// ---- session ----

PtySession::PtySession(SessionStart start, asio::any_io_executor strand)
    : start_(std::move(start)), io_(std::make_unique<Io>(std::move(strand), start_.cols, start_.rows)) {}

PtySession::~PtySession() {
  if (io_->pid > 0 && !reaped_) platform::signal_process_group(io_->pid, SIGKILL);
}

base::Result<std::shared_ptr<PtySession>> PtySession::start(SessionStart start, asio::any_io_executor ex) {
  platform::PtySetup program = terminal_program(start);
  // What double-forks away in the terminal stays below its shell, and so
  // stays whose the shell is.
  program.adopt_orphans = true;
  std::optional<TerminalReach> reach;
  if (start.opener) {
    // A thread's terminal runs where its agent does: never with more than
    // the thread's access.
    MIRVANE_TRY(held, terminal_in_thread_sandbox(std::move(program), *start.opener));
    program = std::move(held.setup);
    reach = std::move(held.reach);
  }
  // The shell of a thread's terminal is that thread's, as an agent is, and
  // the shell of the user's terminal is the user's: so is everything started
  // below it. Recorded before the shell runs, so that a command it runs at
  // once (one given to the terminal, or its start-up files') is placed when
  // it calls this service.
  pid_t recorded = -1;
  program.on_spawned = [&recorded, opener = start.opener](pid_t pid) {
    if (opener) agent_process_record(pid, *opener);
    else agent_process_record_user(pid);
    recorded = pid;
  };
  auto spawned = platform::pty_spawn(program);
  if (!spawned.ok()) {
    if (recorded > 0) agent_process_forget(recorded);
    return std::move(spawned).error();
  }
  const platform::PtyChild child = *spawned;
  auto pidfd = platform::open_pidfd(child.pid);
  if (!pidfd.ok()) {
    agent_process_forget(child.pid);
    ::close(child.master_fd);
    platform::signal_process_group(child.pid, SIGKILL);
    (void)platform::wait_child(child.pid);
    return std::move(pidfd).error();
  }
  std::shared_ptr<PtySession> s(new PtySession(std::move(start), asio::make_strand(ex)));
  s->reach_ = std::move(reach);
  s->io_->pid = child.pid;
  s->io_->master.assign(child.master_fd);
  s->io_->pidfd.assign(*pidfd);
  const uint64_t now = unix_ms();
  s->meta_.id = s->start_.id;
  if (s->start_.cwd) s->meta_.cwd = path_lossy(*s->start_.cwd);
  s->meta_.pid = static_cast<uint32_t>(child.pid);
  s->meta_.created_at = now;
  s->meta_.last_output_at = now;
  asio::co_spawn(s->io_->strand, s->read_loop(), asio::detached);
  asio::co_spawn(s->io_->strand, s->wait_exit(), asio::detached);
  return s;
}

MuxMeta PtySession::meta() const {
  std::lock_guard lock(mu_);
  return meta_;
}

bool PtySession::exited() const {
  std::lock_guard lock(mu_);
  return finished_;
}

asio::awaitable<void> PtySession::read_loop() {
  auto self = shared_from_this();
  // What the terminal holds is taken in one piece (up to 256 KiB): the
  // emulator core does fewer, larger steps.
  std::string buf(256 * 1024, '\0');
  boost::system::error_code nb;
  io_->master.non_blocking(true, nb);
  for (;;) {
    auto [ec, n] = co_await io_->master.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    while (!ec && n > 0 && n < buf.size()) {
      boost::system::error_code more_ec;
      const size_t more = io_->master.read_some(asio::buffer(buf.data() + n, buf.size() - n), more_ec);
      if (more_ec || more == 0) break;
      n += more;
    }
    if (n > 0) on_output(buf.data(), n);
    if (ec) break;
  }
  reader_done_ = true;
  maybe_finish();
}

asio::awaitable<void> PtySession::wait_exit() {
  auto self = shared_from_this();
  auto [ec] = co_await io_->pidfd.async_wait(asio::posix::stream_descriptor::wait_read,
                                             asio::as_tuple(asio::use_awaitable));
  (void)ec;
  auto status = platform::wait_child(io_->pid);
  agent_process_forget(io_->pid);
  reaped_ = true;
  exit_code_ = status.ok() ? status->code : -1;
  boost::system::error_code ignored;
  io_->pidfd.close(ignored);
  if (reader_done_) {
    maybe_finish();
    co_return;
  }
  // Output still in the terminal is read first, unless something the
  // program left behind keeps the terminal open.
  io_->timer.expires_after(std::chrono::milliseconds(500));
  auto [tec] = co_await io_->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)tec;
  reader_done_ = true;
  maybe_finish();
}

void PtySession::maybe_finish() {
  if (reaped_ && reader_done_ && !finished_) finish();
}

void PtySession::finish() {
  boost::system::error_code ignored;
  io_->master.close(ignored);
  io_->timer.cancel();
  std::lock_guard lock(mu_);
  finished_ = true;
  meta_.exited = true;
  const std::string meta_text = meta_message(meta_);
  const std::string success = exit_code_ == 0 ? R"({"success":true})" : R"({"success":false})";
  for (auto& w : viewers_) {
    auto v = w.lock();
    if (!v) continue;
    if (v->one_off_) {
      v->push({true, success});
    } else {
      v->push({true, meta_text});
      v->push({true, R"({"exit":true})"});
    }
  }
}

void PtySession::on_output(const char* data, size_t n) {
  std::string answers;
  {
    std::lock_guard lock(mu_);
    io_->screen.feed(std::string_view(data, n));
    // Trimmed to the last 256 KiB once it holds twice that, not at every
    // read.
    raw_.append(data, n);
    if (raw_.size() > 2 * kRawRing) raw_.erase(0, raw_.size() - kRawRing);
    meta_.last_output_at = unix_ms();
    bool live_viewers = false;
    for (auto& w : viewers_) {
      if (auto v = w.lock()) {
        live_viewers = true;
        v->push({false, std::string(data, n)});
      }
    }
    if (io_->screen.take_title_changed()) {
      meta_.title = io_->screen.title();
      broadcast_meta();
    }
    // With a viewer attached its terminal answers the program's queries;
    // without one the session does.
    answers = io_->screen.take_answers();
    const std::vector<ScreenEvent> events = io_->screen.take_events();
    if (live_viewers) answers.clear();
    else answers += answers_without_view(io_->screen, events);
  }
  if (!answers.empty()) write_input(std::move(answers));
}

void PtySession::broadcast_meta() {
  const std::string text = meta_message(meta_);
  for (auto& w : viewers_)
    if (auto v = w.lock(); v && !v->one_off_) v->push({true, text});
}

std::shared_ptr<PtyViewer> PtySession::attach(asio::any_io_executor ex, bool one_off) {
  auto v = std::make_shared<PtyViewer>(shared_from_this(), std::move(ex), one_off);
  std::lock_guard lock(mu_);
  if (!one_off) v->push({false, io_->screen.replay()});
  if (finished_) v->push({true, one_off ? (exit_code_ == 0 ? R"({"success":true})" : R"({"success":false})")
                                        : R"({"exit":true})"});
  std::erase_if(viewers_, [](const std::weak_ptr<PtyViewer>& w) { return w.expired(); });
  viewers_.push_back(v);
  return v;
}

void PtySession::detach(PtyViewer* viewer) {
  std::lock_guard lock(mu_);
  std::erase_if(viewers_, [viewer](const std::weak_ptr<PtyViewer>& w) {
    auto v = w.lock();
    return !v || v.get() == viewer;
  });
}

bool PtySession::write_input(std::string bytes) {
  {
    std::lock_guard lock(mu_);
    if (finished_) return false;
    if (input_.size() + bytes.size() > kMaxInput) return false;
    input_ += bytes;
    if (writing_) return true;
    writing_ = true;
  }
  asio::co_spawn(io_->strand, write_loop(), asio::detached);
  return true;
}

asio::awaitable<void> PtySession::write_loop() {
  auto self = shared_from_this();
  for (;;) {
    std::string chunk;
    {
      std::lock_guard lock(mu_);
      if (input_.empty() || finished_) {
        input_.clear();
        writing_ = false;
        co_return;
      }
      chunk = std::move(input_);
      input_.clear();
    }
    auto [ec, n] = co_await asio::async_write(io_->master, asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) {
      std::lock_guard lock(mu_);
      input_.clear();
      writing_ = false;
      co_return;
    }
  }
}

void PtySession::resize(uint16_t cols, uint16_t rows) {
  std::lock_guard lock(mu_);
  if (finished_) return;
  if (cols == io_->screen.cols() && rows == io_->screen.rows()) return;
  io_->screen.resize(cols, rows);
  (void)platform::pty_resize(io_->master.native_handle(), cols, rows);
}

std::string PtySession::read(size_t lines, bool raw) const {
  std::lock_guard lock(mu_);
  if (raw) {
    const std::string_view ring =
        std::string_view(raw_).substr(raw_.size() > kRawRing ? raw_.size() - kRawRing : 0);
    return utf8_lossy(last_lines(ring, lines));
  }
  return io_->screen.text(lines);
}

MuxMeta PtySession::set_status(const base::codec::Value& params) {
  std::lock_guard lock(mu_);
  auto field = [&](std::string_view key, std::optional<std::string>& slot) {
    const base::codec::Value* v = params.is_object() ? params.find(key) : nullptr;
    if (!v || !v->is_string()) return;
    if (v->as_string().empty()) slot.reset();
    else slot = v->as_string();
  };
  field("title", meta_.title);
  field("agent", meta_.agent);
  field("status", meta_.status);
  field("kind", meta_.status_kind);
  broadcast_meta();
  return meta_;
}

void PtySession::kill() {
  auto self = shared_from_this();
  asio::dispatch(io_->strand, [self] {
    // On the strand that reaps it: the pid is still the shell's.
    if (!self->reaped_) (void)platform::kill_process_tree(self->io_->pid);
  });
}

void PtySession::hang_up() {
  auto self = shared_from_this();
  asio::dispatch(io_->strand, [self] {
    if (self->reaped_) return;
    platform::signal_process_group(self->io_->pid, SIGHUP);
    platform::signal_process_group(self->io_->pid, SIGCONT);
    auto timer = std::make_shared<asio::steady_timer>(self->io_->strand, std::chrono::seconds(2));
    timer->async_wait([self, timer](boost::system::error_code) {
      if (!self->reaped_) platform::signal_process_group(self->io_->pid, SIGKILL);
    });
  });
}

}  // namespace mirvane::core
