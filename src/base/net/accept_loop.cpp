#include "base/net/accept_loop.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/net/refusal_log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace mirvane::base::net {

namespace {

constexpr auto kFirstPause = std::chrono::milliseconds(10);
constexpr auto kLongestPause = std::chrono::seconds(1);

bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory;
}

}  // namespace

void set_close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

Status open_listening(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool reuse_address) {
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) set_close_on_exec(acceptor.native_handle());
  if (!ec && reuse_address) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return ok_status();
  boost::system::error_code ignored;
  acceptor.close(ignored);
  return Error(ec.message());
}

Result<std::shared_ptr<tcp::acceptor>> listen_on(const asio::any_io_executor& ex, const tcp::endpoint& endpoint,
                                                 bool reuse_address) {
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  auto st = open_listening(*acceptor, endpoint, reuse_address);
  if (!st) return std::move(st).error().context(fmt::format("listen on {}:{}", endpoint.address().to_string(),
                                                            endpoint.port()));
  return acceptor;
}

namespace {

// Where a connection comes from, for the per-source count: its address over
// TCP; a unix-domain peer has none, so all count as one.
asio::ip::address source_of(const tcp::endpoint& remote) { return remote.address(); }
asio::ip::address source_of(const asio::local::stream_protocol::endpoint&) { return {}; }

std::string source_text(const tcp::endpoint& remote) { return remote.address().to_string(); }
std::string source_text(const asio::local::stream_protocol::endpoint&) { return {}; }

// The small backlog in front of the early drop: while the pending places
// are crowded, the arrival in hand waits up to the admission's queue_wait
// for one to free (the arrivals after it wait in the listen backlog), so a
// burst is served in turn instead of cut. A wait that ran out marks the
// places as held for good (a flood): the arrivals after it go through the
// early drop at once, until the places are no longer crowded.
asio::awaitable<void> wait_for_place(Admission& admission, const asio::any_io_executor& ex, bool& gave_up) {
  const auto patience = admission.limits().queue_wait;
  if (patience <= std::chrono::steady_clock::duration::zero() || !admission.crowded()) {
    gave_up = false;
    co_return;
  }
  if (gave_up) co_return;
  auto timer = std::make_shared<asio::steady_timer>(ex, patience);
  admission.when_place_frees([ex, weak = std::weak_ptr<asio::steady_timer>(timer)] {
    asio::post(ex, [weak] {
      if (auto t = weak.lock()) t->cancel();
    });
  });
  (void)co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  gave_up = admission.crowded();
}

template <typename Protocol>
asio::awaitable<void> run_accept_loop(std::shared_ptr<typename Protocol::acceptor> acceptor,
                                      std::shared_ptr<Admission> admission,
                                      BasicConnectionHandler<Protocol> handler, AcceptOptions options) {
  auto log = options.log ? options.log : [](std::string_view text) { diag(text); };
  auto next_executor = options.connection_executor;
  if (!next_executor) {
    next_executor = [ex = acceptor->get_executor()]() -> asio::any_io_executor { return asio::make_strand(ex); };
  }
  auto refusals = RefusalLog::make(acceptor->get_executor(), options.name, log, options.refusal_timing);
  struct CloseRefusals {
    std::shared_ptr<RefusalLog> log;
    ~CloseRefusals() { log->close(); }
  } close_refusals{refusals};
  asio::steady_timer pause(acceptor->get_executor());
  auto wait = std::chrono::steady_clock::duration(kFirstPause);
  bool failing = false;
  bool queue_gave_up = false;
  for (;;) {
    auto ex = next_executor();
    auto [accept_ec, socket] = co_await acceptor->async_accept(ex, asio::as_tuple(asio::use_awaitable));
    if (!acceptor->is_open() || accept_ec == asio::error::operation_aborted) co_return;
    auto ec = accept_ec;
    std::shared_ptr<Ticket> ticket;
    if (!ec) {
      set_close_on_exec(socket.native_handle());
      boost::system::error_code rec;
      const auto remote = socket.remote_endpoint(rec);
      if (rec) continue;
      co_await wait_for_place(*admission, acceptor->get_executor(), queue_gave_up);
      bool no_descriptors = false;
      ticket = admission->admit(source_of(remote), socket.native_handle(), ex, &no_descriptors);
      // Admitting needs a descriptor of its own: without one, this is the
      // same streak as a failed accept, and dropping the connection frees
      // the descriptor the next accept takes at once.
      if (no_descriptors) ec = asio::error::no_descriptors;
      else if (!ticket) {
        refusals->refused(source_text(remote));
        continue;  // the socket closes here
      }
    }
    if (ec) {
      boost::system::error_code ignored;
      socket.close(ignored);
      // One line for the whole streak; the pause grows while it lasts so a
      // listener out of descriptors costs no processor time.
      if (!failing) log(fmt::format("{}: cannot accept connections: {}; retrying", options.name, ec.message()));
      failing = true;
      pause.expires_after(wait);
      (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      if (!acceptor->is_open()) co_return;
      wait = out_of_descriptors(ec) ? std::min<std::chrono::steady_clock::duration>(wait * 2, kLongestPause)
                                    : std::chrono::steady_clock::duration(kFirstPause);
      continue;
    }
    failing = false;
    wait = kFirstPause;
    asio::co_spawn(ex, handler(std::move(socket), std::move(ticket)), asio::detached);
  }
}

}  // namespace

asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<Admission> admission,
                                  ConnectionHandler handler, AcceptOptions options) {
  return run_accept_loop<tcp>(std::move(acceptor), std::move(admission), std::move(handler), std::move(options));
}

asio::awaitable<void> accept_loop(std::shared_ptr<asio::local::stream_protocol::acceptor> acceptor,
                                  std::shared_ptr<Admission> admission, LocalConnectionHandler handler,
                                  AcceptOptions options) {
  return run_accept_loop<asio::local::stream_protocol>(std::move(acceptor), std::move(admission),
                                                       std::move(handler), std::move(options));
}

}  // namespace mirvane::base::net
