/*
 * Carries each request from a client handle to a transport and words how it ended. Both ways of
 * starting meet in `Impl::start`, which numbers the request, gets the transport the handles share
 * and passes it the request with its handler; `cancel` reaches the same transfer by that number.
 * `start` differs from `start_outcome` only in wrapping the handler, so that an `Outcome` becomes
 * a `Result<Response>`.
 */
#include "base/http/client.h"

#include "base/http/transport.h"

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <mutex>
#include <optional>

namespace mirvane::base::http {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;

// Names are compared exactly, so a caller asking for "Content-Type" misses "content-type". An
// absent header and an empty one look the same.
std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

namespace {

using OutcomeDone = mirvane::base::UniqueFunction<void(Outcome)>;

Result<Response> as_result(Outcome&& o, std::string_view method, std::string_view url) {
  if (o.ok()) return std::move(o.response);
  const std::string_view detail =
      o.fault == Fault::too_many_redirects ? std::string_view("too many redirects") : std::string_view(o.detail);
  return Error(fmt::format("{} {:?}: {}", method, url, detail));
}

Outcome failure(Fault fault, std::string detail) {
  Outcome o;
  o.fault = fault;
  o.detail = std::move(detail);
  return o;
}

}  // namespace

Result<Response> Outcome::result(const Request& request) && {
  return as_result(std::move(*this), request.method, request.url);
}

// A client's transport, made by the engine on the first request, so that a
// client that sends nothing never loads the engine.
class Client::Impl {
 public:
  explicit Impl(asio::any_io_executor ex) : executor_(std::move(ex)) {}

  const asio::any_io_executor& executor() const { return executor_; }

  std::uint64_t start(Request request, OutcomeDone done) {
    // `fetch_add` gives the old value, so ids start at 1 and the 0 that `fetch` holds before
    // `start` returns names no request.
    const auto id = next_id_.fetch_add(1) + 1;
    auto transport = made();
    if (!transport.ok()) {
      // No engine: the request fails as one that could not be made.
      asio::post(executor_, [done = std::move(done), why = transport.error().full()]() mutable {
        done(failure(Fault::setup, why));
      });
      return id;
    }
    (*transport)->start(id, std::move(request), std::move(done));
    return id;
  }

  void cancel(std::uint64_t id) {
    std::shared_ptr<Transport> transport;
    {
      // Held only to copy the pointer: the copy keeps the transport alive while it cancels outside
      // the lock.
      std::lock_guard lock(mutex_);
      transport = transport_;
    }
    if (transport) transport->cancel(id);
  }

 private:
  // The lock spans the making, so simultaneous first requests get one transport. A failure leaves
  // `transport_` empty, and the next request tries again.
  Result<std::shared_ptr<Transport>> made() {
    std::lock_guard lock(mutex_);
    if (!transport_) {
      MIRVANE_TRY(made_by, engine());
      transport_ = made_by->make_transport(executor_);
    }
    return transport_;
  }

  asio::any_io_executor executor_;
  std::atomic<std::uint64_t> next_id_{0};
  std::mutex mutex_;
  std::shared_ptr<Transport> transport_;
};

Client::Client(asio::any_io_executor executor)
    : impl_(std::make_shared<Impl>(std::move(executor))) {}

const asio::any_io_executor& Client::executor() const { return impl_->executor(); }

std::uint64_t Client::start(Request request, Done done) const {
  // Copied because the request is moved away long before an error needs these words.
  std::string method = request.method;
  std::string url = request.url;
  return impl_->start(std::move(request), [done = std::move(done), method = std::move(method),
                                           url = std::move(url)](Outcome o) mutable {
    done(as_result(std::move(o), method, url));
  });
}

std::uint64_t Client::start_outcome(Request request, OutcomeDone done) const {
  return impl_->start(std::move(request), std::move(done));
}

void Client::cancel(std::uint64_t id) const { impl_->cancel(id); }

void Client::cancel_weak(const std::weak_ptr<Impl>& impl, std::uint64_t id) {
  if (auto live = impl.lock()) live->cancel(id);
}

Outcome fetch_blocking(Request request) {
  asio::io_context io(1);
  std::optional<Outcome> out;
  {
    // Declared after `io` and `out`, so it is destroyed while both still exist.
    Client client(io.get_executor());
    client.start_outcome(std::move(request), [&out](Outcome o) { out = std::move(o); });
    // Ends at the answer, even with work still queued; `run_one` gives 0 when no work remains.
    while (!out && io.run_one() > 0) {
    }
  }
  if (!out) return failure(Fault::other, "the request ended without an answer");
  return std::move(*out);
}

}  // namespace mirvane::base::http
