// The errors of the relay client. Every relay operation fails with one
// RelayError: the error chain that is shown, plus its kind and, for the two
// kinds that the callers' texts depend on, the HTTP status (an API reply
// outside 200-299, and an HTTP answer to a WebSocket opening).
#pragma once

#include "base/error.h"

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace wumbra {

// The relay's HTTP API answered with an error status.
struct ApiError {
  std::uint16_t status = 0;
  std::string message;

  // "relay returned 404: not found" (the colon stays when the message is
  // empty).
  std::string text() const;
  // For logs: ApiError { status: 404, message: "not found" }.
  std::string debug() const;
  bool operator==(const ApiError&) const = default;
};

enum class RelayErrorKind {
  url,        // the server address or a joined path is not a usable URL
  transport,  // name resolution, connection, TLS or I/O of an HTTP exchange
  decode,     // a 2xx reply whose body is not the expected record
  api,        // ApiError
  websocket,  // a WebSocket opening failed below HTTP, or the stream broke
  ws_status,  // the relay answered a WebSocket opening with an HTTP status
  other,
};

struct RelayError {
  RelayErrorKind kind = RelayErrorKind::other;
  // For api and ws_status.
  std::uint16_t status = 0;
  // For api: the relay's message.
  std::string api_message;
  mirvane::base::Error error;

  static RelayError of(RelayErrorKind kind, mirvane::base::Error e) {
    RelayError r;
    r.kind = kind;
    r.error = std::move(e);
    return r;
  }
  static RelayError api_error(ApiError a) {
    RelayError r;
    r.kind = RelayErrorKind::api;
    r.status = a.status;
    r.error = mirvane::base::Error(a.text());
    r.api_message = std::move(a.message);
    return r;
  }
  static RelayError ws_refused(std::uint16_t status);

  // The error with its causes, each after ": ".
  std::string full() const { return error.full(); }
  ApiError api() const { return {status, api_message}; }
};

template <class T>
class [[nodiscard]] RelayResult {
 public:
  // Empty results exist only as placeholders of the runtime (co_spawn).
  RelayResult() : v_(std::in_place_index<1>) {}
  RelayResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  RelayResult(RelayError e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() & { assert(ok()); return std::get<0>(v_); }
  T&& operator*() && { assert(ok()); return std::get<0>(std::move(v_)); }
  const T& operator*() const& { assert(ok()); return std::get<0>(v_); }
  T* operator->() { assert(ok()); return &std::get<0>(v_); }
  const T* operator->() const { assert(ok()); return &std::get<0>(v_); }
  const RelayError& error() const& { assert(!ok()); return std::get<1>(v_); }
  RelayError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, RelayError> v_;
};

}  // namespace wumbra
