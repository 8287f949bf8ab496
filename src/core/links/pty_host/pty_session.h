// One persistent terminal: a program on a pseudo terminal, the emulator
// core that keeps its screen, and the viewers attached to it. Output goes to
// every viewer, input comes from any; the latest resize wins. Thread-safe:
// one lock guards the state, the reads and writes of the terminal run on
// the session's own strand.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/pty_host/mux_meta.h"
#include "core/links/pty_host/terminal_sandbox.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mirvane::core {

struct SessionStart {
  std::string id;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> command;
  uint16_t cols = 80;
  uint16_t rows = 24;
  // The agent thread that opened the session through its own token; none
  // for the user's sessions.
  std::optional<uint64_t> opener;
};

// One message to a viewer: a text message (JSON) or binary output.
struct ViewerMessage {
  bool text = false;
  std::string data;
};

class PtySession;

// The outgoing queue of one attached connection. Bounded: a viewer that
// falls 4 MiB behind loses its backlog and gets a fresh replay instead.
class PtyViewer {
 public:
  static constexpr size_t kMaxQueued = 4u << 20;

  PtyViewer(std::shared_ptr<PtySession> session, boost::asio::any_io_executor ex, bool one_off);
  // The next message; nothing once the viewer is closed.
  boost::asio::awaitable<std::optional<ViewerMessage>> next();
  // Ends next() (at once) and takes the viewer off its session.
  void close();

 private:
  friend class PtySession;
  void push(ViewerMessage m);  // with the session's lock held
  void ring();

  std::shared_ptr<PtySession> session_;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> bell_;
  std::deque<ViewerMessage> queue_;
  size_t queued_ = 0;  // bytes of output in queue_
  bool replay_due_ = false;
  bool closed_ = false;
  bool one_off_ = false;
};

class PtySession : public std::enable_shared_from_this<PtySession> {
 public:
  static constexpr size_t kMaxInput = 1u << 20;
  static constexpr size_t kRawRing = 256u << 10;

  // Starts the program; the session reads it on `ex` (made a strand).
  static base::Result<std::shared_ptr<PtySession>> start(SessionStart start, boost::asio::any_io_executor ex);
  ~PtySession();

  const SessionStart& start_params() const { return start_; }
  // The level and folders a thread's session was given when it started;
  // none for the user's sessions.
  const std::optional<TerminalReach>& thread_reach() const { return reach_; }
  MuxMeta meta() const;
  bool exited() const;

  // A new viewer on `ex`: its queue starts with the replay of the screen
  // (and the end report when the program has ended). A one-off viewer gets
  // no screen replay or metadata, and {"success":bool} at the end.
  std::shared_ptr<PtyViewer> attach(boost::asio::any_io_executor ex, bool one_off);
  // Input for the program; false when more than 1 MiB waits already.
  bool write_input(std::string bytes);
  void resize(uint16_t cols, uint16_t rows);
  // The last `lines` lines: of the screen (history and screen), or of the
  // output as written (escape sequences kept).
  std::string read(size_t lines, bool raw) const;
  // "title", "agent", "status" and "kind" given as strings set those
  // fields; "" clears one.
  MuxMeta set_status(const base::codec::Value& params);
  // Hangs the program up (its process group), and kills it 2 s later if
  // it is still there.
  void hang_up();
  // Kills the program and everything below it at once, whatever groups or
  // sessions they made; the session then ends as on any exit.
  void kill();

 private:
  friend class PtyViewer;
  PtySession(SessionStart start, boost::asio::any_io_executor strand);
  boost::asio::awaitable<void> read_loop();
  boost::asio::awaitable<void> wait_exit();
  boost::asio::awaitable<void> write_loop();
  void on_output(const char* data, size_t n);
  void maybe_finish();
  void finish();
  void broadcast_meta();  // lock held
  void detach(PtyViewer* viewer);

  struct Io;
  SessionStart start_;
  std::optional<TerminalReach> reach_;
  std::unique_ptr<Io> io_;
  mutable std::mutex mu_;
  MuxMeta meta_;
  std::deque<std::weak_ptr<PtyViewer>> viewers_;
  std::string raw_;
  std::string input_;
  bool writing_ = false;
  bool reader_done_ = false;
  bool reaped_ = false;
  bool finished_ = false;
  int exit_code_ = -1;
};

}  // namespace mirvane::core
