/*
 * Opens a WebSocket to a service on the server's loopback by running ssh -W as a child and
 * relaying its pipes. The WebSocket runs on one end of a local socket pair; two detached
 * coroutines copy between the other end and the child's standard input and output.
 * open_ssh_service builds the URL and repeats attempt until a link is ready or ssh_retry_delay
 * gives no delay. The link and both relays share the Tunnel, and whichever side ends first closes
 * it for all. When the handshake fails, the link is dropped first so that ssh ends and its
 * standard error can give the reason.
 */
#include "core/links/ssh/ssh_tunnel.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/ssh/ssh_master.h"
#include "core/links/ssh/ssh_run.h"
#include "zorbel/process_control.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;
using asio::posix::stream_descriptor;

namespace {

// Covers the ssh sign-in too, since the upgrade request waits in the pipes until the channel is
// open.
constexpr auto kHandshakeLimit = std::chrono::seconds(25);
constexpr auto kStderrLimit = std::chrono::seconds(2);

base::Result<uint16_t> port_member(const codec::Value& obj, std::string_view where) {
  const codec::Value* p = obj.find("port");
  if (!p) return base::make_error("missing field `port`{}", where);
  // 65535 passes and 65536 does not; 0 is accepted here and refused later by endpoints_usable. The
  // where text completes the message, as in "missing field `port` of `agent`".
  if (!p->is_u64() || p->as_u64() > 65535)
    return base::make_error("`port`{} must be a number from 0 to 65535", where);
  return static_cast<uint16_t>(p->as_u64());
}

base::Result<std::string> token_member(const codec::Value& obj, std::string_view where) {
  const codec::Value* t = obj.find("token");
  if (!t) return base::make_error("missing field `token`{}", where);
  if (!t->is_string()) return base::make_error("`token`{} must be a string", where);
  return t->as_string();
}

// The relay between the `ssh` child's pipes and the near end of the socket
// pair the WebSocket runs on. When either side ends, both do, and the child
// is killed with the last reference.
struct Tunnel {
  Tunnel(std::shared_ptr<zorbel::AgentChild> c, asio::local::stream_protocol::socket n,
         stream_descriptor in, stream_descriptor out)
      : child(std::move(c)), near(std::move(n)), to_ssh(std::move(in)), from_ssh(std::move(out)) {}
  ~Tunnel() { child->kill_tree(); }
  // Closing the descriptors cancels the other relay's pending read or write, so it leaves its loop
  // and gives up its reference. Both relays call this and the destructor kills again, so each step
  // has to bear being repeated.
  void close() {
    boost::system::error_code ec;
    near.close(ec);
    to_ssh.close(ec);
    from_ssh.close(ec);
    child->kill_tree();
  }
  std::shared_ptr<zorbel::AgentChild> child;
  asio::local::stream_protocol::socket near;
  stream_descriptor to_ssh, from_ssh;
};

asio::awaitable<void> socket_to_ssh(std::shared_ptr<Tunnel> t) {
  std::vector<char> buf(65536);
  for (;;) {
    auto [ec, n] = co_await t->near.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec || n == 0) break;
    // The whole block is written before the next read, so the buffer can be reused and a slow ssh
    // holds back the WebSocket's sender.
    auto [wec, w] = co_await asio::async_write(t->to_ssh, asio::buffer(buf.data(), n),
                                               asio::as_tuple(asio::use_awaitable));
    (void)w;
    if (wec) break;
  }
  t->close();
}

asio::awaitable<void> ssh_to_socket(std::shared_ptr<Tunnel> t) {
  std::vector<char> buf(65536);
  for (;;) {
    auto [ec, n] = co_await t->from_ssh.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec || n == 0) break;
    auto [wec, w] = co_await asio::async_write(t->near, asio::buffer(buf.data(), n),
                                               asio::as_tuple(asio::use_awaitable));
    (void)w;
    if (wec) break;
  }
  t->close();
}

// Keeps the error pipe empty while the link is in use; once full, it would block ssh on its next
// message.
asio::awaitable<void> drain(std::shared_ptr<stream_descriptor> err) {
  std::vector<char> buf(4096);
  for (;;) {
    auto [ec, n] = co_await err->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec || n == 0) co_return;
  }
}

// Standard error to its end within 2 s, as text; empty when that takes
// longer, fails, or is not UTF-8.
asio::awaitable<std::string> stderr_text(std::shared_ptr<stream_descriptor> err) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  std::string text;
  bool failed = false;
  auto read = [&]() -> asio::awaitable<void> {
    std::vector<char> buf(4096);
    for (;;) {
      auto [ec, n] = co_await err->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
      if (n) text.append(buf.data(), n);
      if (ec == asio::error::eof || (!ec && n == 0)) co_return;
      if (ec) {
        failed = true;
        co_return;
      }
    }
  };
  // The pipe ends only when every process holding it has closed it, so the wait needs a bound.
  asio::steady_timer limit(ex, kStderrLimit);
  auto r = co_await (read() || limit.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() == 1 || failed || !base::is_valid_utf8(text)) co_return std::string();
  co_return text;
}

// Either the link is set or the error says why not.
struct Attempt {
  std::optional<ServiceLink> link;
  SshError error;
};

asio::awaitable<Attempt> attempt(const SshServer& server, const Endpoints& e, SshServiceKind kind,
                                 const std::string& url) {
  const uint16_t port = kind == SshServiceKind::Agent ? e.agent_port : e.core_port;
  const SshClientCommand client = co_await ssh_client_command(server);
  zorbel::AgentCommand cmd = client.command;
  cmd.args.push_back("-W");
  cmd.args.push_back(fmt::format("127.0.0.1:{}", port));
  cmd.args.push_back(ssh_destination(server));
  // The relays, the child and the WebSocket share one strand, so the relays never touch the Tunnel
  // at the same moment. It belongs to the agent runtime, not to the caller's executor.
  auto strand = asio::make_strand(base::agent_runtime().executor());
  auto spawned = zorbel::AgentChild::spawn(cmd, strand);
  if (!spawned.ok())
    co_return Attempt{std::nullopt, SshError{SshErrorKind::plain, err_ssh_not_started(spawned.error())}};
  std::shared_ptr<zorbel::AgentChild> child = *spawned;
  auto err = std::make_shared<stream_descriptor>(std::move(*child->take_stderr()));

  asio::local::stream_protocol::socket near(strand), far(strand);
  boost::system::error_code ec;
  asio::local::connect_pair(near, far, ec);
  if (ec) co_return Attempt{std::nullopt, SshError{SshErrorKind::plain, base::Error(ec.message())}};
  auto tunnel = std::make_shared<Tunnel>(child, std::move(near), std::move(*child->take_stdin()),
                                         std::move(*child->take_stdout()));
  asio::co_spawn(strand, socket_to_ssh(tunnel), asio::detached);
  asio::co_spawn(strand, ssh_to_socket(tunnel), asio::detached);
  // The WebSocket's transport is a TCP stream type; the far end of the pair
  // behaves as one for reading, writing and shutting down.
  tcp::socket socket(strand);
  socket.assign(tcp::v4(), far.release(), ec);
  std::optional<ServiceLink> link;
  link.emplace(ServiceLink{strand, beast::websocket::stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket))), tunnel});
  // From here only the link and the two relays hold the tunnel, so dropping the link below can
  // bring it down.
  tunnel.reset();

  auto& layer = beast::get_lowest_layer(link->ws);
  layer.expires_after(kHandshakeLimit);
  beast::websocket::response_type response;
  const std::string host = fmt::format("127.0.0.1:{}", port);
  const std::string target = url.substr(url.find('/', 5));
  auto [hec] = co_await link->ws.async_handshake(response, host, target,
                                                  asio::as_tuple(asio::use_awaitable));
  if (!hec) {
    // Otherwise the 25 s limit would go on to cut the live connection.
    layer.expires_never();
    // An accepted upgrade alone does not prove a terminal service; the header must say so, or the
    // caller gets pty_unsupported instead of a link.
    if (kind == SshServiceKind::Pty && response["x-mirvane-service"] != "pty") {
      link.reset();
      co_return Attempt{std::nullopt, ssh_pty_unsupported()};
    }
    asio::co_spawn(strand, drain(err), asio::detached);
    co_return Attempt{std::move(link), SshError{}};
  }
  const bool timed_out = hec == beast::error::timeout;
  // Closing the WebSocket's end makes the relay close the tunnel and kill ssh, which brings
  // standard error to its end; with the link still held, the read below could run into its 2 s
  // limit.
  link.reset();
  std::string text = co_await stderr_text(err);
  // Through a shared connection the server's refusal of the channel reaches
  // the master, not the client: the master's lines come first, so that the
  // client's own stays the last.
  if (client.shared && !base::trim_unicode_space(text).empty())
    text = ssh_master_messages(server.id, client.master_mark) + "\n" + text;
  // The order matters: a transient failure is marked as dropped, which ssh_retry_delay may answer
  // with a delay; other text from ssh explains more than the handshake's error; the bare timeout
  // comes last.
  if (ssh_is_transient_failure(text))
    co_return Attempt{std::nullopt, ssh_dropped(classify_ssh_error(server, text))};
  if (!base::trim_unicode_space(text).empty())
    co_return Attempt{std::nullopt,
                      SshError{SshErrorKind::plain, base::Error(classify_ssh_error(server, text))}};
  if (!timed_out)
    co_return Attempt{std::nullopt,
                      SshError{SshErrorKind::plain, base::Error(hec.message())
                                                        .context("the server's agent service did not answer")}};
  co_return Attempt{std::nullopt, SshError{SshErrorKind::plain, err_ssh_no_answer(server)}};
}

}  // namespace

base::Result<Endpoints> endpoints_from_json(std::string_view text) {
  MIRVANE_TRY(v, codec::parse_value(text));
  if (!v.is_object()) return base::Error("the service address must be an object");
  const codec::Value* agent = v.find("agent");
  if (!agent) return base::Error("missing field `agent`");
  if (!agent->is_object()) return base::Error("`agent` must be an object");
  Endpoints e;
  MIRVANE_TRY(core_token, token_member(v, ""));
  MIRVANE_TRY(core_port, port_member(v, ""));
  MIRVANE_TRY(agent_token, token_member(*agent, " of `agent`"));
  MIRVANE_TRY(agent_port, port_member(*agent, " of `agent`"));
  e.core_token = std::move(core_token);
  e.core_port = core_port;
  e.agent_token = std::move(agent_token);
  e.agent_port = agent_port;
  return e;
}

bool endpoints_usable(const Endpoints& e) {
  return e.core_port != 0 && e.agent_port != 0 && !e.core_token.empty() && !e.agent_token.empty();
}

std::string ssh_service_url(const Endpoints& e, SshServiceKind kind) {
  std::string_view path = "sync";
  switch (kind) {
    case SshServiceKind::Agent: path = "ws"; break;
    case SshServiceKind::Sync: path = "sync"; break;
    case SshServiceKind::Browser: path = "browser"; break;
    case SshServiceKind::Pty: path = "pty"; break;
  }
  // Only Agent has its own port and token; the others share the core pair and differ in the path.
  const bool agent = kind == SshServiceKind::Agent;
  return fmt::format("ws://127.0.0.1:{}/{}?token={}", agent ? e.agent_port : e.core_port, path,
                     base::form_value_encode(agent ? e.agent_token : e.core_token));
}

// Both references must stay valid until the coroutine ends, as each retry reads them again to
// start a fresh ssh.
asio::awaitable<SshLinkResult> open_ssh_service(const SshServer& server, const Endpoints& endpoints,
                                                SshServiceKind kind) {
  auto ex = co_await asio::this_coro::executor;
  const std::string url = ssh_service_url(endpoints, kind);
  uint32_t retries = 0;
  for (;;) {
    Attempt a = co_await attempt(server, endpoints, kind, url);
    if (a.link) co_return SshLinkResult(std::move(*a.link));
    auto delay = ssh_retry_delay(a.error, retries);
    if (!delay) co_return SshLinkResult(std::move(a.error));
    asio::steady_timer wait(ex, *delay);
    co_await wait.async_wait(asio::use_awaitable);
  }
}

}  // namespace mirvane::core
