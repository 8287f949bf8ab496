/*
 * Keeps this machine's terminal sessions: a table by id for the listed ones, and a count with weak
 * pointers for one-offs, all guarded by mu_. attach and open check the shared limit and take a
 * place under the lock, start the session on the blocking pool with the lock released, then lock
 * again to record it. The other calls copy a session's shared_ptr under the lock and use it
 * afterwards, so a session can be ended or replaced while a caller still holds it. A session
 * opened by a thread is also checked against that thread's scope, once when it starts and again in
 * hold_to_thread_scopes.
 */
#include "core/links/pty_host/pty_host.h"

#include "base/codec/members.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/links/pty_host/terminal_dir.h"
#include "core/links/pty_host/terminal_sandbox.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A command that is missing, not a string or only white space counts as none, which lets a restart
// fall back to the earlier command.
std::optional<std::string> command_of(const codec::Value& params) {
  const codec::Value* c = codec::member(params, "command");
  if (!c || !c->is_string()) return std::nullopt;
  std::string trimmed(base::trim_unicode_space(c->as_string()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

base::Error too_many() { return base::make_error("too many terminal sessions ({})", PtyHost::kMaxSessions); }

base::Error not_found(const std::string& id) { return base::Error("terminal session not found: " + id); }

// A thread's session given more than its thread's scope gives now: a
// higher level or a folder the thread no longer has.
bool beyond_its_thread(const PtySession& s) {
  // Without an opener (the user's own session) or a recorded reach there is nothing to compare, so
  // the session is never beyond.
  const auto opener = s.start_params().opener;
  const auto& reach = s.thread_reach();
  return opener && reach && terminal_beyond_thread(*reach, *opener);
}

// Kills a session whose thread's scope narrowed while it started. Called
// once the session is in the host's table: a change published before is
// seen here, one published after finds the session there.
void hold_to_thread_scope(const std::shared_ptr<PtySession>& s) {
  if (beyond_its_thread(*s)) s->kill();
}

}  // namespace

asio::awaitable<base::Result<std::shared_ptr<PtySession>>> PtyHost::spawn(SessionStart start) {
  // Starting runs a fork and reads the login shell's search path: the
  // blocking pool does it.
  auto [tx, rx] = base::make_oneshot<base::Result<std::shared_ptr<PtySession>>>();
  // The executor is copied into the closure, so the pool thread does not touch the host itself.
  base::agent_runtime().spawn_blocking([tx = std::move(tx), start = std::move(start), ex = ex_]() mutable {
    tx.send(PtySession::start(std::move(start), ex));
  });
  auto started = co_await rx.async_receive(asio::use_awaitable);
  // No result came through the channel at all; a start that failed carries its own error inside
  // *started.
  if (!started) co_return base::Error("the terminal did not start");
  co_return std::move(*started);
}

asio::awaitable<base::Result<std::shared_ptr<PtySession>>> PtyHost::attach(codec::Value params,
                                                                           std::optional<uint64_t> opener) {
  const codec::Value* id = codec::member(params, "id");
  if (!id || !id->is_string() || id->as_string().empty()) co_return base::Error("id is required");
  const std::string sid = id->as_string();
  const codec::Value* restart_v = codec::member(params, "restart");
  const bool restart = restart_v && restart_v->is_bool() && restart_v->as_bool();
  const uint16_t cols = json_u16_clamped(codec::member(params, "cols"), 80);
  const uint16_t rows = json_u16_clamped(codec::member(params, "rows"), 24);

  // Kept through the whole call: its start parameters fill the gaps of a restart, and its identity
  // shows later whether the table changed meanwhile.
  std::shared_ptr<PtySession> old;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(sid);
    if (it != sessions_.end()) old = it->second;
  }
  // `restart` acts only on a session that has ended. A running one is joined all the same, and an
  // ended one without `restart` is returned as it stands.
  if (old && !(restart && old->exited())) {
    // A thread's attach sizes only its own terminal.
    if (!opener || old->start_params().opener == opener) old->resize(cols, rows);
    co_return old;
  }
  SessionStart start;
  start.id = sid;
  start.cols = cols;
  start.rows = rows;
  const codec::Value* cwd = codec::member(params, "cwd");
  const bool cwd_given = cwd && cwd->is_string() && !cwd->as_string().empty();
  auto dir = terminal_dir_for(params);
  if (!dir.ok()) co_return std::move(dir).error();
  start.cwd = *dir;
  start.command = command_of(params);
  start.opener = opener;
  if (old) {
    // A restart keeps the first folder and command unless new ones come,
    // and always its first opener.
    if (!cwd_given) start.cwd = old->start_params().cwd;
    if (!start.command) start.command = old->start_params().command;
    start.opener = old->start_params().opener;
  }
  {
    std::lock_guard lock(mu_);
    const bool replacing = sessions_.count(sid) > 0;
    // A restart reuses its entry, so it passes even at the limit. For a new id, 250 listed, 4
    // one-off and 1 starting make 255 and it may start; the next new one counts 256 and is
    // refused.
    if (!replacing && sessions_.size() + one_offs_ + starting_ >= kMaxSessions) co_return too_many();
    // Holds the place while the lock is released for the start. Without it, several attaches could
    // pass the check on the same count.
    ++starting_;
  }
  auto made = co_await spawn(std::move(start));
  std::lock_guard lock(mu_);
  // Given back before the error check, so a failed start frees its place, and in the same lock
  // hold as the insert below, so no other call sees the place free in between.
  --starting_;
  if (!made.ok()) co_return std::move(made).error();
  auto it = sessions_.find(sid);
  // For a new id `old` is null, so an entry found now came from another attach. On a restart it is
  // another's only if it is no longer `old`; if the id was ended meanwhile, the new session is
  // added under it again.
  if (it != sessions_.end() && it->second != old) {
    // Another attach made it meanwhile: that one is the session.
    (*made)->hang_up();
    co_return it->second;
  }
  sessions_[sid] = *made;
  hold_to_thread_scope(*made);
  co_return std::move(made);
}

asio::awaitable<base::Result<std::shared_ptr<PtySession>>> PtyHost::open(codec::Value params,
                                                                         std::optional<uint64_t> opener) {
  auto dir = terminal_dir_for(params);
  if (!dir.ok()) co_return std::move(dir).error();
  SessionStart start;
  // One-offs never enter sessions_, so they can all share this id.
  start.id = "open";
  start.opener = opener;
  start.cwd = *dir;
  start.cols = json_u16_clamped(codec::member(params, "cols"), 80);
  start.rows = json_u16_clamped(codec::member(params, "rows"), 24);
  start.command = command_of(params);
  {
    std::lock_guard lock(mu_);
    if (sessions_.size() + one_offs_ + starting_ >= kMaxSessions) co_return too_many();
    // Counted as a one-off from before the start until release_one_off: called below when the
    // start fails, otherwise when the connection ends.
    ++one_offs_;
  }
  auto made = co_await spawn(std::move(start));
  if (!made.ok()) {
    release_one_off();
    co_return made;
  }
  {
    std::lock_guard lock(mu_);
    // Drops the entries of sessions already gone, so the list does not grow with each terminal
    // opened.
    std::erase_if(one_off_sessions_, [](const std::weak_ptr<PtySession>& w) { return w.expired(); });
    one_off_sessions_.push_back(*made);
  }
  hold_to_thread_scope(*made);
  co_return made;
}

void PtyHost::release_one_off() {
  std::lock_guard lock(mu_);
  // The check keeps a surplus call from wrapping the unsigned count, which would upset the limit
  // checks.
  if (one_offs_ > 0) --one_offs_;
}

std::vector<MuxMeta> PtyHost::list() const {
  std::vector<std::shared_ptr<PtySession>> all;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, s] : sessions_) all.push_back(s);
  }
  std::vector<MuxMeta> out;
  for (const auto& s : all) out.push_back(s->meta());
  // Oldest first; the id breaks ties, so sessions with equal times keep the same order from call
  // to call.
  std::sort(out.begin(), out.end(), [](const MuxMeta& a, const MuxMeta& b) {
    return a.created_at != b.created_at ? a.created_at < b.created_at : a.id < b.id;
  });
  return out;
}

base::Result<std::optional<uint64_t>> PtyHost::opener(const std::string& id) const {
  MIRVANE_TRY(s, find(id));
  return s->start_params().opener;
}

bool PtyHost::end(const std::string& id) {
  std::shared_ptr<PtySession> s;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return false;
    // Moved out before the erase, so the session outlives its entry and is hung up after the lock
    // is released.
    s = std::move(it->second);
    sessions_.erase(it);
  }
  s->hang_up();
  return true;
}

base::Result<std::shared_ptr<PtySession>> PtyHost::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return not_found(id);
  return it->second;
}

base::Status PtyHost::send(const std::string& id, const std::string& text, bool enter) {
  MIRVANE_TRY(s, find(id));
  if (s->exited()) return base::Error("terminal session has exited: " + id);
  std::string bytes = text;
  // Enter is a carriage return, as a terminal's key sends it: "ls" becomes "ls\r".
  if (enter) bytes += '\r';
  if (!s->write_input(std::move(bytes))) return base::Error("terminal input is full: " + id);
  return base::ok_status();
}

base::Result<std::pair<std::string, MuxMeta>> PtyHost::read(const std::string& id, size_t lines, bool raw) const {
  MIRVANE_TRY(s, find(id));
  return std::make_pair(s->read(lines, raw), s->meta());
}

base::Result<MuxMeta> PtyHost::set_status(const codec::Value& params) {
  const codec::Value* id = codec::member(params, "id");
  // A missing or non-string id becomes an empty one, which attach never lets into the table, so
  // the caller gets the not-found error.
  const std::string sid = id && id->is_string() ? id->as_string() : std::string();
  MIRVANE_TRY(s, find(sid));
  return s->set_status(params);
}

size_t PtyHost::hold_to_thread_scopes() {
  std::vector<std::shared_ptr<PtySession>> all;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, s] : sessions_) all.push_back(s);
    // A one-off whose connection has dropped it no longer locks and is skipped; the others are
    // kept alive until this pass ends.
    for (const auto& w : one_off_sessions_)
      if (auto s = w.lock()) all.push_back(std::move(s));
  }
  size_t killed = 0;
  for (const auto& s : all) {
    // Killed listed sessions stay in the table, so without the exited check a later pass would
    // kill and count them again.
    if (s->exited() || !beyond_its_thread(*s)) continue;
    s->kill();
    ++killed;
  }
  return killed;
}

void PtyHost::end_all() {
  std::map<std::string, std::shared_ptr<PtySession>> all;
  {
    std::lock_guard lock(mu_);
    // Empties the table in one step, so the hang-ups run without the lock and no later find
    // returns these sessions.
    all.swap(sessions_);
  }
  for (auto& [id, s] : all) s->hang_up();
}

}  // namespace mirvane::core
