// What carries the client's requests (base/http/client.h): libcurl, in the
// library base/http/curl. A program either links that library, or loads it
// from a shared object beside its executable on its first request (the
// `mirvane` program, so that its commands start without libcurl and the
// libraries it brings in). Each program defines `engine()` once, one way
// or the other.
#pragma once

#include "base/http/client.h"
#include "base/result.h"
#include "base/unique_function.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace mirvane::base::http {

// The requests of one client. Called on any thread; `done` is called once
// on the transport's own strand of the client's executor, unless the
// request is cancelled first (then with the fault `cancelled`) or the
// transport goes away (then never).
class Transport {
 public:
  virtual ~Transport() = default;
  // Starts `request` under `id`, unique among this transport's requests.
  virtual void start(std::uint64_t id, Request request, UniqueFunction<void(Outcome)> done) = 0;
  // Ends a running request; unknown or finished ids are ignored.
  virtual void cancel(std::uint64_t id) = 0;
};

// The entry points of the engine.
struct Engine {
  // A transport whose sockets and timers are waited on by `executor`.
  std::shared_ptr<Transport> (*make_transport)(const boost::asio::any_io_executor& executor);
};
static_assert(std::is_trivially_destructible_v<Engine>);  // held in statics: no destructor runs at exit

// The program's engine; fails (with a text saying why) when it cannot be
// loaded. Safe from any thread.
Result<const Engine*> engine();

}  // namespace mirvane::base::http
