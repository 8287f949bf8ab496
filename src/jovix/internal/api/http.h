// The request and response of one HTTP exchange as the gateway's handlers
// see them, and the answers every route shares: JSON bodies, the error form
// {"error": {"code", "message"}} and the router's plain-text answers.
#pragma once

#include <nlohmann/json.hpp>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jovix::api {

struct Request {
  std::string method;  // as sent: "GET", "POST", ...
  std::string path;    // the target's path, without the query
  std::string query;   // after "?", without it
  // Header fields in arrival order; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // The values of the route pattern's {name} segments.
  std::map<std::string, std::string> params;
  std::string body;  // read only after the route admitted the request
  // What the route's admission step left for its handler (the calling app).
  std::any admitted;
  // Stopped when the client goes away or the server shuts down: blocking
  // work for this request gives up then.
  std::stop_token stop;
  // The client's address as its connection shows it ("192.0.2.7",
  // "2001:db8::1"), without the port; empty when it is unknown.
  std::string peer;
  // What the admission step holds for this request (its slot among the
  // calling key's requests in progress): let go once the request is over,
  // a streamed answer included.
  std::shared_ptr<void> held;

  // The first field of this name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

// Sends the pieces of a streamed body, each on the wire when write returns.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // False once the connection cannot take more (the client went away).
  virtual bool write(std::string_view piece) = 0;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // No answer at all: the connection is closed (the client went away).
  bool drop = false;
  // A body sent in pieces: after the status and headers are sent, this
  // runs on a thread of its own for as long as it likes; the request's
  // `stop` ends when the client goes away or the server shuts down. The
  // connection ends with it. It must return soon after `stop` ends: the
  // server's shutdown waits for it. `body` is not used then.
  std::function<void(StreamWriter&)> stream;
};

// Content-Type "application/json" and the value's JSON with a line feed.
Response json_response(int status, const nlohmann::json& value);
Response json_response(int status, const nlohmann::ordered_json& value);
// The error form: {"error": {"code": code, "message": message}}.
Response error_response(int status, std::string_view code, std::string_view message);
// A plain-text answer as the router gives for unknown paths and methods.
Response text_response(int status, std::string_view text);

// Reads one JSON value from a body: anything after the first value is
// ignored. A failure (empty or malformed body) is the 400 invalid_request
// answer "invalid JSON body: " and the parser's message.
struct Decoded {
  std::optional<nlohmann::json> value;
  Response error;  // when there is no value
};
Decoded decode_body(std::string_view body);

// The 400 answer for a body over its route's limit.
Response body_too_large();

}  // namespace jovix::api
