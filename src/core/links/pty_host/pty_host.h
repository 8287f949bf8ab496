// The persistent terminals of this machine: the session table behind the
// PTY service's requests. One per process that serves the service.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/pty_host/mux_meta.h"
#include "core/links/pty_host/pty_session.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirvane::core {

class PtyHost {
 public:
  static constexpr size_t kMaxSessions = 256;

  explicit PtyHost(boost::asio::any_io_executor ex) : ex_(std::move(ex)) {}

  // The session of an "attach" object ({id, cwd, cols, rows, restart,
  // command}): joined when it runs, started (again) when it is new, or has
  // ended and `restart` is true. A new session records `opener` as the
  // thread that opened it; a restarted one keeps its first opener. A
  // running session takes the size given unless `opener` is a thread that
  // did not open it.
  boost::asio::awaitable<base::Result<std::shared_ptr<PtySession>>> attach(
      base::codec::Value params, std::optional<uint64_t> opener = std::nullopt);
  // A one-off terminal of an "open" object ({cwd, bot, cols, rows,
  // command}): not listed; it ends with its connection.
  boost::asio::awaitable<base::Result<std::shared_ptr<PtySession>>> open(
      base::codec::Value params, std::optional<uint64_t> opener = std::nullopt);
  // A one-off session's connection ended.
  void release_one_off();

  std::vector<MuxMeta> list() const;
  // The thread that opened session `id` (none: the user's); an error when
  // there is no such session.
  base::Result<std::optional<uint64_t>> opener(const std::string& id) const;
  // Hangs up session `id` and forgets it; false when there is none.
  bool end(const std::string& id);
  base::Status send(const std::string& id, const std::string& text, bool enter);
  base::Result<std::pair<std::string, MuxMeta>> read(const std::string& id, size_t lines, bool raw) const;
  base::Result<MuxMeta> set_status(const base::codec::Value& params);
  // Hangs up every session (the standalone daemon's end).
  void end_all();
  // Kills every session, listed or one-off, that a thread opened with more
  // than its thread's published scope gives now: a level above the
  // thread's, or a folder the thread no longer has (terminal_sandbox.h).
  // The user's sessions and those within their thread's scope run on. A
  // killed listed session stays listed, ended. Returns how many were
  // killed. Blocking (it may resolve folders).
  size_t hold_to_thread_scopes();
  // The listed session `id`.
  base::Result<std::shared_ptr<PtySession>> find(const std::string& id) const;

 private:
  boost::asio::awaitable<base::Result<std::shared_ptr<PtySession>>> spawn(SessionStart start);

  boost::asio::any_io_executor ex_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<PtySession>> sessions_;
  size_t one_offs_ = 0;
  // The one-off sessions, whose connections own them.
  std::vector<std::weak_ptr<PtySession>> one_off_sessions_;
  size_t starting_ = 0;
};

}  // namespace mirvane::core
