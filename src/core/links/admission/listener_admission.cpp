/*
 * Takes loopback connections from the accept loop to their opening request, or to a refusal.
 * Errors of the read and of the refusal come back as values rather than exceptions: the read hands
 * its error to the caller, the refusal drops it. Both set their own deadline on the stream.
 */
#include "core/links/admission/listener_admission.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace mirvane::core {

base::net::AdmissionLimits loopback_limits(std::size_t max_open) {
  base::net::AdmissionLimits l;
  l.max_open = max_open;
  l.max_pending = 64;
  l.drop_from = 32;
  l.per_source = 0;
  l.deadline = std::chrono::seconds(5);
  l.preauth_bytes = 8192;
  return l;
}

asio::awaitable<boost::system::error_code> read_opening_request(beast::tcp_stream& stream,
                                                                http::request<http::string_body>& req,
                                                                const base::net::AdmissionLimits& limits) {
  // The buffer cannot grow past the limit, nor the body the parser keeps.
  beast::flat_buffer buffer(limits.preauth_bytes);
  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.preauth_bytes));
  parser.body_limit(limits.preauth_bytes);
  // One deadline covers head and body together, so a client sending a byte at a time gains no
  // extra time.
  stream.expires_after(limits.deadline);
  auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
  // On an error `req` stays as it was, so the caller must check the code before using it.
  if (!ec) req = parser.release();
  co_return ec;
}

asio::awaitable<void> refuse_request(beast::tcp_stream& stream, http::status status, std::string body,
                                     std::chrono::seconds limit) {
  http::response<http::string_body> res{status, 11};
  res.keep_alive(false);
  if (!body.empty()) {
    res.set(http::field::content_type, "text/plain");
    res.body() = std::move(body);
  }
  // Derives Content-Length from the body, so it has to come after the body is set.
  res.prepare_payload();
  stream.expires_after(limit);
  // The result is dropped because the client may already be gone; the shutdown below runs either
  // way.
  co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> loopback_accept_loop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor, const char* name,
                                           std::size_t max_open, base::net::ConnectionHandler handler) {
  base::net::AcceptOptions options;
  options.name = name;
  // Called for a new strand each time: one connection's handlers never overlap, while separate
  // connections stay independent.
  options.connection_executor = [] { return asio::any_io_executor(asio::make_strand(base::agent_runtime().executor())); };
  // Named, not temporaries of the awaited call (g++ 12 destroys those
  // twice).
  auto admission = base::net::Admission::make(loopback_limits(max_open));
  co_await base::net::accept_loop(std::move(acceptor), std::move(admission), std::move(handler), std::move(options));
}

}  // namespace mirvane::core
