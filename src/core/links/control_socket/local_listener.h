// The local listener both control endpoints share (the service's
// `cli.json`, the desktop window's `window.json`) and the endpoints of
// single agent threads: a unix socket, one request line and one reply line
// per connection. The peer's process is taken from the kernel as the
// connection is accepted, before a byte is read; a peer of another user, or
// one the kernel cannot name, is closed unanswered. The token is checked in
// constant time on the first few KiB; only then may the line grow to its
// full bound. The line and its reply each have a time limit, and a bounded
// number of connections is served at once.
#pragma once

#include "base/result.h"
#include "core/links/control_socket/control_protocol.h"
#include "platform/peer_credentials.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirvane::core {

// How long a connection may take to deliver its request line (and to take
// its reply).
inline constexpr std::chrono::seconds kControlReadLimit{30};
// How much of a request is read before its token has been checked.
inline constexpr size_t kControlPreAuthBytes = 4096;
// Connections served at once by one listener; more are closed at once.
inline constexpr int kControlMaxConnections = 64;

// What a listener answers to one readable request with the right token.
struct LocalReply {
  bool ok = false;
  std::string text;
  // Runs once the reply has been written (or failed to be).
  std::function<void()> after;
  // `text` is one compact JSON value: sent as it is to a request that asks
  // for "reply":"json" (`ReplyForm::json`), as a string to any other.
  bool json = false;
};
// `peer` is the process that connected (of this user).
using LocalPeer = std::shared_ptr<const platform::PeerCredentials>;
using LocalServe =
    std::function<boost::asio::awaitable<LocalReply>(ControlRequest request, LocalPeer peer)>;

struct LocalListener {
  ControlSocket socket;
  std::shared_ptr<boost::asio::local::stream_protocol::acceptor> acceptor;
};

// What a failed opening says, step by step; an empty text leaves the
// system's error bare.
struct LocalListenerTexts {
  std::string bind;
  std::string address;
  std::string publish;
};

// The socket that belongs with `endpoint_file`: its name with `.sock`
// for `.json`, in the same folder.
std::filesystem::path local_socket_path(const std::filesystem::path& endpoint_file);

// Listens on local_socket_path(endpoint_file) (0600; a stale socket there
// is replaced), starts accepting on the process-wide runtime with a fresh
// token, and publishes `endpoint_file` (0600; 5 attempts 50 ms apart, none
// left behind on failure). A path too long for a socket address fails.
base::Result<LocalListener> local_listener_open(const std::filesystem::path& endpoint_file,
                                                LocalServe serve, const LocalListenerTexts& texts = {});
// Listens on `socket_path` with no token and publishes nothing: whoever may
// reach the socket may send, the folder it is in decides who can. The
// record's token is empty.
base::Result<LocalListener> local_listener_open_tokenless(const std::filesystem::path& socket_path,
                                                          LocalServe serve);
// Stops accepting, removes the socket and removes `endpoint_file` (none for
// a tokenless one) while it still names `l`.
void local_listener_close(const LocalListener& l, const std::filesystem::path& endpoint_file = {});

}  // namespace mirvane::core
