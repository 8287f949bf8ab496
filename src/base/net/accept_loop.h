// The one accept loop of both programs: opens a listening socket, accepts,
// admits each connection through an Admission (admission.h) and runs its
// handler on an executor of its own. It serves TCP listeners and unix-domain
// stream sockets alike; a unix-domain peer has no address, so all of them
// count as one source (give such a listener no per-source cap).
//
// - Every socket is close-on-exec (Asio opens and accepts without it; the
//   flag is set on the native descriptor at once).
// - A failed accept never spins: the loop pauses, 10 ms doubling to 1 s
//   while the failure lasts (out of descriptors: EMFILE, ENFILE), and logs
//   one line per streak of failures, not one per attempt; connections the
//   admission refuses are logged the same way, one streak per source
//   (refusal_log.h).
// - Where the admission has a queue_wait, an arrival that finds the pending
//   places crowded waits for one to free before the early drop applies
//   (the next arrivals wait in the listen backlog meanwhile); once such a
//   wait runs out, arrivals meet the early drop at once until the places
//   are no longer crowded. The acceptor's executor must then run one
//   handler at a time (a strand or a one-thread context).
// - The loop ends when the acceptor is closed (from any thread, through
//   its executor), leaving the connections already admitted to run out.
#pragma once

#include "base/net/admission.h"
#include "base/net/refusal_log.h"
#include "base/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mirvane::base::net {

// Runs one admitted connection; holds the ticket while it lives.
template <typename Protocol>
using BasicConnectionHandler = std::function<boost::asio::awaitable<void>(
    typename Protocol::socket socket, std::shared_ptr<Ticket> ticket)>;
using ConnectionHandler = BasicConnectionHandler<boost::asio::ip::tcp>;
using LocalConnectionHandler = BasicConnectionHandler<boost::asio::local::stream_protocol>;

struct AcceptOptions {
  // Names the listener in log lines ("sync listener").
  std::string name;
  // The executor of each new connection; by default a new strand on the
  // acceptor's executor.
  std::function<boost::asio::any_io_executor()> connection_executor;
  // Where the streak lines go; by default base::diag.
  std::function<void(std::string_view)> log;
  // When a streak of refused connections from one source is told again
  // (refusal_log.h).
  RefusalTiming refusal_timing;
};

// Opens, binds and listens on `endpoint` with close-on-exec set;
// `reuse_address` for ports that are chosen again after a restart.
Result<std::shared_ptr<boost::asio::ip::tcp::acceptor>> listen_on(
    const boost::asio::any_io_executor& ex, const boost::asio::ip::tcp::endpoint& endpoint,
    bool reuse_address = false);

// The same on an acceptor the caller holds; the error's text on failure
// (the acceptor is then closed).
Status open_listening(boost::asio::ip::tcp::acceptor& acceptor,
                      const boost::asio::ip::tcp::endpoint& endpoint, bool reuse_address = false);

// Marks a descriptor close-on-exec.
void set_close_on_exec(int fd);

// Accepts until the acceptor is closed. The acceptor must outlive the loop
// (hold it in the shared pointer the caller passes).
boost::asio::awaitable<void> accept_loop(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                                         std::shared_ptr<Admission> admission,
                                         ConnectionHandler handler, AcceptOptions options);
boost::asio::awaitable<void> accept_loop(
    std::shared_ptr<boost::asio::local::stream_protocol::acceptor> acceptor, std::shared_ptr<Admission> admission,
    LocalConnectionHandler handler, AcceptOptions options);

}  // namespace mirvane::base::net
