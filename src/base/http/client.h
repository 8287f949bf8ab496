// The programs' one outbound HTTP client: libcurl's multi interface driven
// by an Asio executor. Every request is a curl transfer whose sockets and
// timers are waited on by the executor, so one thread carries any number of
// waiting long polls; no thread is made per request. The rules every request
// follows live here: http and https only, peers verified against the
// system's authorities (SSL_CERT_FILE and SSL_CERT_DIR, when set, name
// others), the proxy the environment names unless the request says
// otherwise, redirects and reply sizes as the request's options say.
//
// A request has a whole-request deadline (connection, request, reply headers
// and body together), may be cancelled, and reads at most `max_body` bytes of
// the reply body: a longer reply is cut there (`truncated` is set) or fails,
// as the request asks, and the transfer stops, so nothing past the cap is
// kept.
//
// `Client` is a cheap handle; copies share one connection cache. It may be
// used from any thread: every call is carried out on its own strand.
// Completion handlers run on their associated executor (the client's
// executor when they have none). A request still running when the last
// handle goes away is dropped without calling its handler, so keep a handle
// while requests run; the last handle must be dropped while no thread runs
// the executor's work for it, or from within that executor.
//
// `fetch_blocking` runs one request on the calling thread, for callers that
// already run on a blocking pool.
//
// The libcurl side is the engine of base/http/transport.h, made on a
// client's first request: a program that loads its engine from a module
// loads it then, and when it cannot, every request fails with the fault
// `setup` and the words of that failure.
#pragma once

#include "base/result.h"
#include "base/unique_function.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::base::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent when not empty, or always for POST and PUT
  // The whole exchange, from connecting to the last body byte.
  std::chrono::milliseconds deadline{std::chrono::seconds(90)};
  // The most bytes of the reply body that are read.
  std::size_t max_body = 8u << 20;
  // Redirects are followed (at most `max_redirects`, http and https only)
  // when set; one more fails the request with "too many redirects".
  bool follow_redirects = true;
  long max_redirects = 10;
  // Limit of each connection attempt; 0 leaves curl's own.
  std::chrono::milliseconds connect_timeout{0};
  // TCP keep-alive probes after this much idle time; 0 sends none.
  std::chrono::seconds keep_alive{0};
  // Never go through a proxy, whatever the environment says.
  bool direct = false;
  // Go through this proxy ("http://host:port") instead of the one the
  // environment names; `direct` wins over it.
  std::string proxy;
  // Only https, for the request and any redirect.
  bool https_only = false;
  // The authorities that verify https peers, in place of the system's.
  std::string ca_file;
  // Fails the request when less than one byte a second moved for this
  // long ("timed out"); 0 never.
  std::chrono::seconds stall_limit{0};
  // A reply body longer than `max_body` fails the request with the fault
  // `too_large` ("response body too large") instead of being cut; with this
  // set, `max_body` bounds a streamed reply (`on_body`) too.
  bool fail_past_max_body = false;
  // The request body read piece by piece instead of `body`: `body_size`
  // bytes, asked for at most 64 KiB at a time into `buffer` (`room` bytes);
  // the answer is the count written, 0 only at the end. An error ends the
  // request with its message as the failure's detail. Sent as an upload
  // (PUT unless `method` names another), called on the client's strand.
  std::function<mirvane::base::Result<std::size_t>(char* buffer, std::size_t room)> body_source;
  std::uint64_t body_size = 0;
  // Asked right before every connection is made, with the resolved address
  // it is about to connect to (every address tried, redirect targets too):
  // an empty answer lets it go ahead, any other text refuses it and becomes
  // the request's error when no address was let through.
  std::function<std::string(const sockaddr* address, socklen_t length)> admit;
  // No whole-request deadline: `deadline` is not applied, and only
  // `connect_timeout`, `stall_limit` and cancellation end a silent reply.
  bool unlimited = false;
  // A streamed reply: when set, the body is not kept in the response and
  // `max_body` does not apply (unless `fail_past_max_body` is set); instead
  // this is called once with an empty piece when the final reply's head is
  // complete, then with each piece of the body as it arrives, `head` holding
  // the status and headers. Called on the client's strand. Returning false
  // stops reading: the request then ends with the head and `truncated` set.
  std::function<bool(const Response& head, std::string_view piece)> on_body;
};

struct Response {
  long status = 0;
  Headers headers;  // names lower-cased, in arrival order, of the last reply
  std::string body;
  bool truncated = false;  // the body went on past `max_body`, or its reader stopped it
  // Where a redirect that was not followed points, resolved against the
  // request's address; empty otherwise.
  std::string redirect_url;

  // The first header of that (lower-case) name, or empty.
  std::string header(std::string_view name) const;
};

// What ended a request that got no usable reply.
enum class Fault {
  none,
  setup,               // the transfer could not be made (no handle, an invalid header)
  cancelled,           // "request cancelled"
  timed_out,           // the deadline, a connection limit or `stall_limit` passed
  no_connection,       // the host was not found or refused, or `admit` refused every address
  too_large,           // past `max_body` with `fail_past_max_body`
  too_many_redirects,  // more than `max_redirects`
  other,               // any other transport failure, or the body source's error
};

// The end of one request: the reply, or what ended it and its words (curl's
// message, a refusal of `admit`, the body source's error).
struct Outcome {
  Response response;  // when `fault` is none
  Fault fault = Fault::none;
  std::string detail;

  bool ok() const { return fault == Fault::none; }
  // The reply, or the error `<METHOD> "<url>": <detail>` (with "too many
  // redirects" as the detail of that fault).
  mirvane::base::Result<Response> result(const Request& request) &&;
};

using Done = mirvane::base::UniqueFunction<void(mirvane::base::Result<Response>)>;

class Client {
 public:
  // A client whose transfers are driven by `executor`.
  explicit Client(boost::asio::any_io_executor executor);

  const boost::asio::any_io_executor& executor() const;

  // Starts a request; `done` is called once with the response or the error,
  // unless the request is cancelled by `cancel` first (then it is called
  // with the cancellation error) or the client goes away. Returns an id for
  // `cancel`.
  std::uint64_t start(Request request, Done done) const;
  // As `start`, handing over how the request ended, for callers that word
  // its failures themselves.
  std::uint64_t start_outcome(Request request,
                              mirvane::base::UniqueFunction<void(Outcome)> done) const;
  // Ends a running request: its handler gets the error "request cancelled".
  // Unknown or finished ids are ignored.
  void cancel(std::uint64_t id) const;

  // The asynchronous form: completes with Result<Response>. A terminal or
  // partial cancellation through the handler's cancellation slot cancels
  // the request (so an awaiting coroutine is cancelled with its group).
  template <typename Token>
  auto fetch(Request request, Token&& token) const {
    return boost::asio::async_initiate<Token, void(mirvane::base::Result<Response>)>(
        [this](auto handler, Request req) {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          auto ex = boost::asio::get_associated_executor(handler, executor());
          auto id = std::make_shared<std::uint64_t>(0);
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          *id = start(std::move(req), [ex, h](mirvane::base::Result<Response> r) mutable {
            boost::asio::post(ex, [h, r = std::move(r)]() mutable {
              auto s = boost::asio::get_associated_cancellation_slot(*h);
              if (s.is_connected()) s.clear();
              (*h)(std::move(r));
            });
          });
          if (slot.is_connected()) {
            // Holds the client weakly: a waiting request must not keep the
            // client alive through its own cancellation slot.
            slot.assign([weak = std::weak_ptr<Impl>(impl_), id](boost::asio::cancellation_type type) {
              if (type != boost::asio::cancellation_type::none) cancel_weak(weak, *id);
            });
          }
        },
        token, std::move(request));
  }

  class Impl;

 private:
  static void cancel_weak(const std::weak_ptr<Impl>& impl, std::uint64_t id);
  std::shared_ptr<Impl> impl_;
};

// Runs `request` to its end on the calling thread (on a client of its own,
// so nothing is shared with other calls) and returns how it ended. Blocks
// for as long as the request's limits allow; call it from a blocking pool,
// never from an executor's thread.
Outcome fetch_blocking(Request request);

}  // namespace mirvane::base::http
