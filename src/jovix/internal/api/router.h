// The route table: method and path pattern ("{x}" is one path segment) to a
// handler. A route may admit a request from its headers alone (the calling
// app's authentication) before any byte of its body is read, and caps the
// body it reads.
#pragma once

#include "jovix/internal/api/http.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jovix::api {

// Where a route's handler runs. Quick work (reads and writes of the store)
// shares the server's small pool; held work waits on a peer (a call to
// WeChat or Telegram, a long poll) and runs on a bounded pool of its own,
// so however much of it hangs, quick routes still answer.
enum class Work { quick, held };

struct Route {
  std::string method;   // "GET" routes also answer HEAD
  std::string pattern;  // "/v1/accounts/{id}/links"
  // Most body bytes the route reads; 0 reads none.
  std::size_t body_limit = 0;
  // Runs on the headers, before the body is read: an answer stops the
  // request there; otherwise it may leave its findings in `admitted`.
  // Findings mean the sender is known (a valid key or session): only then
  // does its connection get the larger limits (http_server.h).
  std::function<std::optional<Response>(Request&)> admit;
  // Answers the request, body read.
  std::function<Response(Request&)> handle;
  // The answer to a body over the limit; empty: the JSON body's.
  std::function<Response()> too_large;
  // The pool the handler runs on; the admission step is always quick.
  Work work = Work::quick;
};

class Router {
 public:
  void add(Route route);

  struct Match {
    const Route* route = nullptr;  // null: `refusal` is the answer
    std::map<std::string, std::string> params;
    Response refusal;
  };
  // The route for a method and path: a path no route matches is a plain
  // 404, a path that only other methods' routes match a plain 405 with an
  // Allow header.
  Match match(std::string_view method, std::string_view path) const;

 private:
  std::vector<Route> routes_;
};

// Splits a path into its segments ("/a/b" -> {"a", "b"}; "/" -> {""}).
std::vector<std::string> path_segments(std::string_view path);

}  // namespace jovix::api
