// Who a listener lets in, and for how long a connection may stay without
// proving who it is. Every listener of both programs admits its connections
// through one Admission (see accept_loop.h, which does it for them).
//
// A connection is "pending" from its accept until its handler calls
// Ticket::authenticated() (a valid token, a known key); pending connections
// are bounded three ways:
// - at most `max_pending` at once, with random early drop from `drop_from`
//   on: a new arrival then makes one connection go with a chance rising
//   linearly to certain at `max_pending`, the one going picked at random
//   among the pending ones and the arrival, so a flood mostly cuts its own
//   connections and cannot keep a real peer out for good;
// - at most `per_source` from one address, where the listener faces the
//   network (0: no such cap, for loopback listeners). An arrival beyond it
//   is refused, or, where `per_source_full` says so, admitted in place of
//   that address's oldest pending connection: then idle connections of one
//   address (a NAT, another user of a shared computer) cannot keep out a
//   newer one that proves itself within its handshake;
// - `deadline` from the accept: a connection still pending then is cut. A
//   handler that serves pending connections request by request (an open
//   route of an HTTP server) starts the deadline again for each request and
//   holds it while the request is worked on, so the deadline bounds every
//   request's arrival, not only the first.
// `max_open` bounds all connections, authenticated or not.
//
// A burst of arrivals is not cut at once: where `queue_wait` is set, the
// accept loop holds an arrival that finds the pending places crowded (at
// `drop_from`) for up to that long, waiting for a place to free, before the
// early drop decides (accept_loop.h).
//
// Cutting shuts the socket down in both directions (through a duplicate of
// its descriptor, so the handler keeps sole ownership of the socket): the
// handler's pending read or write then ends with an error and the handler
// unwinds on its own executor.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace mirvane::base::net {

// What an arrival meets when its address holds `per_source` pending
// connections already.
enum class SourceFull { refuse, cut_oldest };

struct AdmissionLimits {
  std::size_t max_open = 256;
  std::size_t max_pending = 64;
  std::size_t drop_from = 32;
  std::size_t per_source = 0;
  SourceFull per_source_full = SourceFull::refuse;
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(5);
  // What a handler reads before the connection is authenticated: the first
  // line or the upgrade request; its large limits apply only afterwards.
  std::size_t preauth_bytes = 8192;
  // How long an arrival may wait for a pending place before the early drop
  // applies; zero: it applies at once.
  std::chrono::steady_clock::duration queue_wait{};
};

class Admission;

// One admitted connection's place. Dropping the last reference gives the
// place back; the handler holds it for the connection's life.
class Ticket {
 public:
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // The connection proved who it is: it leaves the pending places and the
  // deadline no longer applies. Later calls do nothing. False when it was
  // cut already (the handler then gives up).
  bool authenticated();
  // While pending: the deadline counts again, in full, from now (the
  // connection's next request begins). Call these two on the executor the
  // ticket's deadline is timed on (the connection's own).
  void restart_deadline();
  // While pending: the deadline stops until it is restarted (the request
  // has arrived and is being worked on and answered).
  void hold_deadline();
  // True once the deadline or an early drop cut the connection.
  bool cut() const;
  const AdmissionLimits& limits() const;

 private:
  friend class Admission;
  Ticket(std::shared_ptr<Admission> admission, boost::asio::ip::address source, int watch_fd);

  std::shared_ptr<Admission> admission_;
  boost::asio::ip::address source_;
  // A duplicate of the socket's descriptor while pending, -1 afterwards.
  int watch_fd_;
  bool pending_ = true;
  bool cut_ = false;
  // Counts the deadline's arms: a timer that fired for an earlier arm cuts
  // nothing.
  std::uint64_t armed_ = 0;
  std::weak_ptr<Ticket> self_;
  std::unique_ptr<boost::asio::steady_timer> deadline_;
  void arm();
};

class Admission : public std::enable_shared_from_this<Admission> {
 public:
  static std::shared_ptr<Admission> make(AdmissionLimits limits);

  // A place for a connection from `source` whose socket descriptor is
  // `fd` (left open and owned by the caller), its deadline timed on `ex`;
  // null when refused (the caller closes the socket). May cut another
  // pending connection to make room. `out_of_descriptors`, when given, is
  // set when the refusal came from the process having no descriptor left.
  std::shared_ptr<Ticket> admit(const boost::asio::ip::address& source, int fd,
                                const boost::asio::any_io_executor& ex, bool* out_of_descriptors = nullptr);

  const AdmissionLimits& limits() const { return limits_; }
  std::size_t open() const;
  std::size_t pending() const;
  // Connections cut so far: by the deadline or an early drop.
  std::size_t cut_count() const;
  // Connections refused at the door so far.
  std::size_t refused_count() const;
  // True while an arrival would meet the early drop (pending places held
  // from `drop_from` on).
  bool crowded() const;
  // Calls `wake` once (on the thread that frees it, or at once when not
  // crowded) when a pending place frees; it must not call back into this
  // admission synchronously (post it to an executor).
  void when_place_frees(std::function<void()> wake);

  explicit Admission(AdmissionLimits limits);

 private:
  friend class Ticket;
  void cut_locked(Ticket& t);
  void leave_pending_locked(Ticket& t);
  void expire(const std::weak_ptr<Ticket>& t, std::uint64_t arm);
  // Takes the waiters to wake once a place has freed.
  std::vector<std::function<void()>> freed_locked();

  const AdmissionLimits limits_;
  mutable std::mutex mu_;
  std::size_t open_ = 0;
  std::size_t cut_total_ = 0;
  std::size_t refused_total_ = 0;
  std::vector<Ticket*> pending_;
  std::map<boost::asio::ip::address, std::size_t> by_source_;
  std::minstd_rand rng_;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace mirvane::base::net
