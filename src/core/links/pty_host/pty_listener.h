// The loopback entrances of the PTY service and its start-up: the
// terminal listener ("ws://127.0.0.1:{port}/pty?token={token}") with the
// session host behind it, the sync listener's "/pty" route, and the choice
// between a standalone `mirvane pty-daemon` the user started and the
// listener of this process.
#pragma once

#include "base/result.h"
#include "core/links/pty_host/pty_host.h"
#include "core/links/pty_host/pty_thread_tokens.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <string>

namespace mirvane::core {

// The address of this machine's PTY service: a recorded standalone daemon
// that answers a ping within 300 ms while this process runs no listener of
// its own; else this process's listener, started by the first call and
// kept for the life of the process. Blocking: call it off the runtime's
// workers.
base::Result<std::string> pty_service_address();
boost::asio::awaitable<base::Result<std::string>> pty_daemon_ensure_running();

// The address for agent thread `thread`, with its own token, when this
// process's listener serves the machine (started as pty_service_address
// would); none while a standalone daemon serves it, which cannot tell the
// thread from the user. Blocking.
base::Result<std::optional<std::string>> pty_thread_address(uint64_t thread);
boost::asio::awaitable<base::Result<std::optional<std::string>>> pty_thread_address_for(uint64_t thread);

// The thread that opened session `id` of this process's listener (none:
// the user's); none too when this process runs no listener. An error when
// it does and has no such session.
base::Result<std::optional<uint64_t>> pty_local_opener(const std::string& id);

// Ends the terminals of this process's listener that a thread opened with
// more than its published scope gives now, a higher level or a folder it
// lost (PtyHost::hold_to_thread_scopes): call it after publishing the
// threads' scopes. Nothing when this process runs no listener; a
// standalone daemon hosts no thread's terminal.
void pty_local_hold_to_thread_scopes();

// Starts this process's listener unconditionally (the standalone daemon):
// its port and the user's token; `threads` holds the tokens of agent
// threads.
struct PtyListening {
  uint16_t port = 0;
  std::string token;
  std::shared_ptr<PtyHost> host;
  std::shared_ptr<PtyThreadTokens> threads;
};
base::Result<PtyListening> pty_listener_start();

// The sync listener's "/pty" route: `req` is the read upgrade request
// whose token the sync listener's own check admitted. The connection is
// served by this process's host, or passed through to the standalone
// daemon that serves this machine.
boost::asio::awaitable<void> pty_sync_route(boost::beast::tcp_stream stream,
                                            boost::beast::http::request<boost::beast::http::string_body> req);

// True for a request target whose path is exactly "/pty".
bool is_pty_route(std::string_view target);

}  // namespace mirvane::core
