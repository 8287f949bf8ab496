#include "core/serve/listener_admission.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

namespace mirvane::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

ListenerSlot::ListenerSlot(std::atomic<std::size_t>& counter, std::size_t max)
    : counter_(counter), taken_(counter.fetch_add(1) < max) {
  if (!taken_) counter_.fetch_sub(1);
}

void ListenerSlot::release() {
  if (taken_) counter_.fetch_sub(1);
  taken_ = false;
}

asio::awaitable<void> refuse_request(beast::tcp_stream& stream, http::status status, std::string body,
                                     std::chrono::seconds limit) {
  http::response<http::string_body> res{status, 11};
  res.keep_alive(false);
  if (!body.empty()) {
    res.set(http::field::content_type, "text/plain");
    res.body() = std::move(body);
  }
  res.prepare_payload();
  stream.expires_after(limit);
  co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace mirvane::core
