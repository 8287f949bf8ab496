// The admission check of the loopback service listener's WebSocket
// handshake: the request target must carry the listener's token as one
// query item "token=<token>" (compared in constant time), and the path marks
// the connection as a terminal or a browser connection.
#pragma once

#include <string_view>

namespace wumbra {

// The connection's kind mark, shared with the listener's connection handler.
enum class ServiceKind { as_set, browser, pty };

struct ServiceAdmission {
  // False: answer 403 with no body.
  bool accepted = false;
  // True: add the response header `x-mirvane-service: pty`.
  bool pty_header = false;
};

inline constexpr char kServiceHeader[] = "x-mirvane-service";

// `target` is the request target (path and query). On acceptance the mark
// is set for "/pty" and "/browser" and left as it was for other paths.
ServiceAdmission service_ws_accept_check(std::string_view target, std::string_view token,
                                         ServiceKind& mark);

}  // namespace wumbra
