#include "zorbel/run/server.h"

#include "base/net/accept_loop.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "base/web_url.h"
#include "platform/process.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/daemon/background_tasks.h"
#include "zorbel/calls/blocking.h"
#include "zorbel/daemon/connection.h"
#include "zorbel/daemon/dispatch.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/daemon/log_line.h"
#include "zorbel/daemon/neighbours.h"
#include "zorbel/home.h"
#include "zorbel/link/supervisor.h"
#include "zorbel/process_control.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>

namespace zorbel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using asio::ip::tcp;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

constexpr const char* kUnauthorized = "missing or invalid token (see $ZORBEL_HOME/daemon.json)";

namespace net = mirvane::base::net;

// The listener and the connections it serves, for the graceful stop.
struct ServerCore {
  // Members are initialised in declaration order, so `state` is already set when `idle` takes its
  // executor from it. The parameter `s` has been moved from by then and must not be used there.
  ServerCore(std::shared_ptr<DaemonState> s, tcp::acceptor a, DaemonPeerClassifier c)
      : state(std::move(s)), acceptor(std::make_shared<tcp::acceptor>(std::move(a))),
        admission(net::Admission::make(daemon_admission_limits())), classify(std::move(c)),
        idle(state->executor, 1) {}

  std::shared_ptr<DaemonState> state;
  std::shared_ptr<tcp::acceptor> acceptor;  // used on its own strand only
  const std::shared_ptr<net::Admission> admission;
  const DaemonPeerClassifier classify;
  // Guards `closers`, `next_id`, `http_active` and `stopping`. Closers are called and `idle` is
  // signalled after it is released.
  std::mutex mu;
  std::map<uint64_t, std::function<void()>> closers;
  uint64_t next_id = 0;
  // Counts sessions still in their HTTP phase. A connection that became a WebSocket has left this
  // count, so the graceful stop closes it but does not wait for it here.
  std::size_t http_active = 0;
  bool stopping = false;
  // Has room for one message, so a signal sent just before wait_http_idle starts to receive is
  // kept, not lost.
  Channel idle;

  // Registers a connection; none when the server already stops.
  std::optional<uint64_t> add(std::function<void()> closer, bool http_session) {
    // `stopping` is tested under the same lock that stop() holds to set it and copy the closers. A
    // connection is therefore either in that copy and gets closed, or is refused here.
    std::lock_guard lock(mu);
    if (stopping) return std::nullopt;
    closers.emplace(++next_id, std::move(closer));
    if (http_session) ++http_active;
    return next_id;
  }
  void remove(uint64_t id, bool http_session) {
    bool now_idle = false;
    {
      std::lock_guard lock(mu);
      closers.erase(id);
      // Only the removal that brings the count to zero during a stop signals. With two sessions
      // left, the first removal gives 1 and stays quiet, the second gives 0 and wakes the waiter.
      // The test for a count above zero keeps the unsigned value from wrapping.
      if (http_session && http_active > 0 && --http_active == 0) now_idle = stopping;
    }
    if (now_idle) idle.try_send(boost::system::error_code{});
  }
  // Stops accepting and closes every open connection.
  void stop() {
    std::map<uint64_t, std::function<void()>> all;
    {
      std::lock_guard lock(mu);
      stopping = true;
      // A copy, so the closers run without the lock: one that led back into remove() would
      // otherwise deadlock on `mu`. The entries stay in the map until their own sessions remove
      // them.
      all = closers;
    }
    // The accept loop uses the acceptor on its strand, so the close is posted there too. The
    // lambda's shared pointer keeps the acceptor alive until it has run.
    asio::post(acceptor->get_executor(), [a = acceptor] {
      boost::system::error_code ec;
      a->close(ec);
    });
    for (auto& [id, close] : all) close();
  }
  // Call it after stop(): from then on add() refuses newcomers, so the count can only fall and a
  // zero is final. It serves a single waiter, since the last removal sends one message.
  asio::awaitable<void> wait_http_idle() {
    {
      std::lock_guard lock(mu);
      if (http_active == 0) co_return;
    }
    co_await idle.async_receive(asio::as_tuple(asio::use_awaitable));
  }
};

// Echoes the request's HTTP version and keep-alive wish, which http_session later reads back to
// decide whether to go on. prepare_payload derives the length header from the body, so it has to
// come after the body is set.
http::response<http::string_body> make_reply(const http::request<http::string_body>& req,
                                             http::status status, std::string_view type,
                                             std::string body) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, type);
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// The token of a /ws request: the query's `token` (even empty), else an
// `authorization` header of visible ASCII and tabs beginning "Bearer ".
// `bad_query` is set when the query cannot be read (a `token` given twice).
// Who the connection is for: the host's service passes another device's
// link on with "from=device" in the query, which only ever narrows what the
// connection may do (the token admits it either way).
RequestOrigin connection_origin(const http::request<http::string_body>& req) {
  const std::string_view target = req.target();
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return RequestOrigin::local();
  // One matching pair anywhere in the query is enough, so "/ws?from=x&from=device" still counts as
  // another device. Repeating the key cannot undo the narrowing.
  for (auto& [key, value] : mirvane::base::form_urlencoded_pairs(target.substr(mark + 1)))
    if (key == "from" && value == "device") return RequestOrigin::other_device();
  return RequestOrigin::local();
}

// An empty result has two meanings: with `bad_query` set the caller answers 400, without it no
// token was offered and the answer is 401.
std::optional<std::string> request_token(const http::request<http::string_body>& req,
                                         bool& bad_query) {
  bad_query = false;
  // The request target in origin form: a path from "/", then the query;
  // nothing but visible ASCII, and no fragment.
  const std::string_view target = req.target();
  // Accepts character codes 33 to 126 except '#'. A space (32) and DEL (127) fail, and so do bytes
  // from 0x80 up, whether char is signed (negative, below 32) or unsigned (above 127).
  const bool visible = std::all_of(target.begin(), target.end(), [](char c) {
    return c > 32 && c < 127 && c != '#';
  });
  if (target.empty() || target.front() != '/' || !visible) {
    bad_query = true;
    return std::nullopt;
  }
  const std::size_t mark = target.find('?');
  const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  std::optional<std::string> query_token;
  int count = 0;
  for (auto& [key, value] : mirvane::base::form_urlencoded_pairs(query)) {
    if (key != "token") continue;
    ++count;
    query_token = std::move(value);
  }

  // "/ws?token=a&token=b" counts two and is refused even if one of them is right, so no rule is
  // needed for which one wins.
  if (count > 1) {
    bad_query = true;
    return std::nullopt;
  }
  // A token in the query hides the header: "/ws?token=" yields an empty string here and the header
  // is not consulted.
  if (query_token) return query_token;
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return std::nullopt;
  std::string_view value = it->value();
  for (unsigned char c : value)
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  // The match is exact, capitals and single space included, over seven characters: "Bearer abc"
  // yields "abc", while "bearer abc" yields nothing.
  if (value.substr(0, 7) != "Bearer ") return std::nullopt;
  return std::string(value.substr(7));
}

// Checked ahead of async_accept so that a request without version 13 or without a key gets a plain
// 400 and can keep its connection.
bool is_ws_upgrade(const http::request<http::string_body>& req) {
  if (!websocket::is_upgrade(req)) return false;
  auto version = req.find(http::field::sec_websocket_version);
  if (version == req.end() || version->value() != "13") return false;
  return req.find(http::field::sec_websocket_key) != req.end();
}

// The peer of `socket` as the host classifies it; the user when the host
// gave no classifier.
asio::awaitable<DaemonPeer::Kind> peer_kind(const ServerCore& core, const tcp::socket& socket) {
  if (!core.classify) co_return DaemonPeer::Kind::user;
  boost::system::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) co_return DaemonPeer::Kind::unknown;
  const auto local = socket.local_endpoint(ec);
  if (ec) co_return DaemonPeer::Kind::unknown;
  // The job takes copies of the classifier and both port numbers, so it does not touch the socket
  // while it runs elsewhere. The peer's port goes first, the daemon's own second.
  auto job = [classify = core.classify, peer = remote.port(), own = local.port()] {
    return classify(peer, own);
  };
  auto found = co_await run_blocking(std::move(job));
  // A job without a result counts as unknown, which /ws refuses; failing to classify never turns
  // into the user's access.
  co_return found ? found->kind : DaemonPeer::Kind::unknown;
}

asio::awaitable<void> http_session(std::shared_ptr<ServerCore> core, tcp::socket socket,
                                  std::shared_ptr<net::Ticket> ticket) {
  // Replies are small and go out at once: no waiting to coalesce them.
  boost::system::error_code nd;
  socket.set_option(tcp::no_delay(true), nd);
  // Judged while the other end is certainly still open: before its
  // request is read.
  const DaemonPeer::Kind peer = co_await peer_kind(*core, socket);
  auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
  auto ex = stream->get_executor();
  std::weak_ptr<beast::tcp_stream> weak = stream;
  // stop() calls this from outside the connection's strand, so the work is posted to it. The weak
  // pointer keeps the registry from prolonging the stream's life. Cancelling makes a pending read
  // or write finish with an error, which ends the loop below.
  auto id = core->add(
      [weak, ex] {
        asio::post(ex, [weak] {
          if (auto s = weak.lock()) {
            boost::system::error_code ec;
            s->socket().shutdown(tcp::socket::shutdown_both, ec);
            s->cancel();
          }
        });
      },
      true);
  if (!id) co_return;
  bool registered = true;
  // The flag makes a second call harmless; without it `http_active` would be lowered twice for one
  // session and the stop could stop waiting too early.
  auto unregister = [&] {
    if (registered) core->remove(*id, true);
    registered = false;
  };

  // Until the upgrade is admitted, every request of the connection is read
  // within the small limit and the admission's deadline (which runs from
  // the accept, whatever the requests in between); the large message
  // limit applies to the WebSocket only.
  const auto& limits = ticket->limits();
  // The buffer is capped at the same size as the header and body limits (8192 bytes), and it
  // outlives each pass because a read may already hold the start of the next request.
  beast::flat_buffer buffer(limits.preauth_bytes);
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.preauth_bytes));
    parser.body_limit(limits.preauth_bytes);
    stream->expires_after(limits.deadline);
    auto [ec, n] =
        co_await http::async_read(*stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    auto req = parser.release();
    std::string_view target = req.target();
    // "/ws?token=x" gives "/ws". Without a '?' find returns npos and substr takes the whole
    // target.
    std::string_view path = target.substr(0, target.find('?'));

    std::optional<http::response<http::string_body>> reply;
    if (req.find(http::field::origin) != req.end()) {
      // A web page's request: no browser may reach the daemon.
      reply = make_reply(req, http::status::forbidden, "text/plain",
                         "browser requests are not accepted");
    } else if (path == "/health") {
      reply = req.method() == http::verb::get
                  ? make_reply(req, http::status::ok, "application/json",
                               std::string(R"({"ok":true,"version":")") + kDaemonVersion + "\"}")
                  : make_reply(req, http::status::method_not_allowed, "text/plain",
                               "method not allowed");
    } else if (path == "/ws") {
      // The order of the tests decides the answer: the peer is judged before the token, so an
      // agent gets 403 even with the right token. The ticket is marked authenticated last, after
      // the token has matched.
      bool bad_query = false;
      auto token = request_token(req, bad_query);
      if (req.method() != http::verb::get) {
        reply = make_reply(req, http::status::method_not_allowed, "text/plain",
                           "method not allowed");
      } else if (bad_query) {
        reply = make_reply(req, http::status::bad_request, "text/plain",
                           "invalid query string");
      } else if (!is_ws_upgrade(req)) {
        reply = make_reply(req, http::status::bad_request, "text/plain",
                           "expected a WebSocket upgrade request");
      } else if (peer == DaemonPeer::Kind::unknown) {
        reply = make_reply(req, http::status::forbidden, "text/plain",
                           "the caller cannot be identified");
      } else if (peer == DaemonPeer::Kind::agent) {
        // The token is readable on disk; an agent holding it is still an
        // agent, with its own thread's access and not the user's.
        reply = make_reply(req, http::status::forbidden, "text/plain",
                           "agent threads do not reach the agent daemon");
      } else if (!token || !daemon_token_matches(*token, core->state->token)) {
        reply = make_reply(req, http::status::unauthorized, "text/plain", kUnauthorized);
      } else if (!ticket->authenticated()) {
        // Cut by the deadline while the request was looked at.
        break;
      } else {
        // Admitted: the connection loop owns the socket from here on.
        unregister();
        // The WebSocket's own timeouts take over below. A deadline left on the underlying stream
        // would still cut the connection.
        stream->expires_never();
        WsStream ws(std::move(*stream));
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // 64 shifted left by 20 bits is 67,108,864 bytes, or 64 MiB, per message.
        ws.read_message_max(64u << 20);
        const RequestOrigin origin = connection_origin(req);
        auto [aec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
        if (aec) co_return;
        std::optional<uint64_t> ws_id;
        co_await daemon_ws_connection(std::move(ws), core->state,
                                      [&](std::function<void()> closer) {
                                        ws_id = core->add(std::move(closer), false);
                                        // A stop that came first closes it at once.
                                        if (!ws_id) closer();
                                      },
                                      origin);
        if (ws_id) core->remove(*ws_id, false);
        co_return;
      }
    } else {
      reply = make_reply(req, http::status::not_found, "text/plain", "not found");
    }
    bool keep = reply->keep_alive();
    auto [wec, wn] =
        co_await http::async_write(*stream, *reply, asio::as_tuple(asio::use_awaitable));
    if (wec || !keep) break;
  }
  boost::system::error_code ec;
  stream->socket().shutdown(tcp::socket::shutdown_send, ec);
  unregister();
}

asio::awaitable<void> accept_connections(std::shared_ptr<ServerCore> core) {
  net::AcceptOptions options;
  options.name = fmt::format("{} daemon", zorbel_brand().display_name);
  // Gives each connection its own strand, so the handlers of one session do not overlap while
  // different sessions can run in parallel.
  options.connection_executor = [ex = core->state->executor] {
    return asio::any_io_executor(asio::make_strand(ex));
  };
  options.log = [](std::string_view line) { daemon_log_line(line); };
  // Named, not temporaries of the awaited call (g++ 12 destroys those
  // twice).
  auto acceptor = core->acceptor;
  auto admission = core->admission;
  net::ConnectionHandler handler = [core](tcp::socket s, std::shared_ptr<net::Ticket> t) {
    return http_session(core, std::move(s), std::move(t));
  };
  co_await net::accept_loop(std::move(acceptor), std::move(admission), std::move(handler),
                            std::move(options));
}

// Ends only after the HTTP sessions have drained, which is what daemon_retire waits for when it
// joins the server task.
asio::awaitable<void> server_task(std::shared_ptr<ServerCore> core) {
  asio::co_spawn(core->acceptor->get_executor(), accept_connections(core), asio::detached);
  co_await daemon_shutdown_wait(core->state);
  core->stop();
  co_await core->wait_http_idle();
}

}  // namespace

Error daemon_bind_error(const boost::system::error_code& ec, uint16_t port) {
  return Error(ec.message()).context(fmt::format("bind 127.0.0.1:{}", port));
}

bool daemon_token_matches(std::string_view given, std::string_view expected) {
  // Compare digests, so neither the length nor the position of the first
  // difference shows in the time taken.
  unsigned char a[SHA256_DIGEST_LENGTH], b[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(), a);
  SHA256(reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), b);
  // CRYPTO_memcmp looks at all 32 digest bytes wherever they differ. The sizes are compared only
  // once the digests agree.
  return CRYPTO_memcmp(a, b, sizeof a) == 0 && given.size() == expected.size();
}

std::string daemon_token_new() { return mirvane::base::uuid_simple(mirvane::base::uuid_v4()); }

mirvane::base::net::AdmissionLimits daemon_admission_limits() {
  mirvane::base::net::AdmissionLimits l;
  l.max_open = 256;
  l.max_pending = 64;
  l.drop_from = 32;
  l.per_source = 0;  // loopback only: every peer is the same address
  l.deadline = std::chrono::seconds(5);
  // http_session uses this for its buffer, header and body limits, and the deadline above for each
  // read.
  l.preauth_bytes = 8192;
  return l;
}

namespace {

// Binds 127.0.0.1 on `want`; an address in use on a port that was not
// explicit falls back to a free port.
Result<tcp::acceptor> listen_on(asio::any_io_executor ex, uint16_t want, bool explicit_port) {
  // Each step runs only if the one before succeeded, so `ec` keeps the first failure. The acceptor
  // is returned either way; look at `ec` before using it. Its strand is the one ServerCore::stop
  // posts to.
  auto attempt = [&](uint16_t port, boost::system::error_code& ec) {
    tcp::acceptor acc(asio::make_strand(ex));
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    acc.open(ep.protocol(), ec);
    if (!ec) mirvane::base::net::set_close_on_exec(acc.native_handle());
    if (!ec) acc.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acc.bind(ep, ec);
    if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
    return acc;
  };
  boost::system::error_code ec;
  auto acc = attempt(want, ec);
  if (!ec) return acc;
  // If the configured port 7000 is taken, port 0 lets the system choose. The same port passed
  // explicitly returns the bind error, since the caller asked for that one.
  if (ec == asio::error::address_in_use && !explicit_port) {
    daemon_log_line(fmt::format("{}: port {} is in use; picking a free one",
                                zorbel_brand().display_name, want));
    boost::system::error_code ec2;
    auto fallback = attempt(0, ec2);
    if (ec2) return Error(ec2.message());
    return fallback;
  }
  return daemon_bind_error(ec, want);
}

}  // namespace

asio::awaitable<Result<DaemonHandle>> serve_daemon(Config config,
                                                   std::optional<std::string> token,
                                                   std::optional<uint32_t> parent_pid,
                                                   std::optional<uint16_t> port,
                                                   DaemonPeerClassifier classify) {
  auto ex = mirvane::base::agent_runtime().executor();
  const Brand& brand = zorbel_brand();
  const uint16_t use_port = port ? *port : config.port;

  fs::path home = zorbel_home_dir();
  {
    std::error_code ec;
    fs::create_directories(home, ec);
    if (ec) co_return Error(ec.message());
    ::chmod(home.c_str(), 0700);
  }
  // Comes before `fail` exists on purpose: when the claim is refused, the entry belongs to the
  // other daemon and must not be removed.
  if (!running_home_add(home))
    co_return Error(fmt::format("a {} daemon is already running in this process for {}",
                                brand.display_name, home.string()));

  // From here on a failure undoes the start.
  std::vector<TaskHandle> tasks;
  auto fail = [&](Error e) -> Error {
    for (auto& t : tasks) t.stop();
    running_home_remove(home);
    return e;
  };

  // Our own pid is let through, because the claim above already covers this process. A file left
  // by a process that no longer runs does not block the start.
  if (auto pid = daemon_json_read_pid();
      pid && *pid != static_cast<uint32_t>(::getpid()) && process_is_running(*pid))
    co_return fail(Error(fmt::format("a {} daemon (pid {}) is already running for {}",
                                     brand.display_name, *pid, home.string())));

  auto reap = [] { return reap_stale_agents(); };
  auto reaped = co_await run_blocking(std::move(reap));
  if (reaped && *reaped > 0)
    daemon_log_line(fmt::format("{}: stopped {} agent process(es) left by a previous daemon",
                                brand.display_name, *reaped));

  // The login-shell capture runs ahead of need; nobody waits for it.
  mirvane::base::agent_runtime().spawn_blocking([] { shell_env_warm(); });
  set_extra_paths(config.extra_paths);

  // The argument wins over the environment variable, and a variable that is not valid UTF-8 is
  // passed over in favour of a new token.
  std::string tok;
  if (token) tok = *token;
  else if (auto env = mirvane::platform::get_env("ZORBEL_LOCAL_TOKEN");
           env && mirvane::base::is_valid_utf8(*env))
    tok = *env;
  else tok = daemon_token_new();

  // `config` is moved from here, so its port and extra paths are read earlier. The port stored now
  // is provisional until set_port below.
  auto state = std::make_shared<DaemonState>(ex, tok, std::move(config), use_port, home);
  daemon_state_attach_sessions(*state);

  tasks.push_back(TaskHandle::spawn(ex, [state] { return daemon_maintenance_task(state); }));
  if (parent_pid)
    tasks.push_back(TaskHandle::spawn(
        ex, [state, pid = *parent_pid] { return daemon_parent_watch(state, pid); }));

  auto acceptor = listen_on(ex, use_port, port.has_value());
  if (!acceptor.ok()) co_return fail(std::move(acceptor).error());
  // Read back from the socket, since it differs from `use_port` after a fallback or when port 0
  // was asked for.
  const uint16_t bound = acceptor->local_endpoint().port();
  state->set_port(bound);

  // Written once the socket is listening, so a client that reads the file can already connect; the
  // system queues it until the accept loop starts.
  auto written = daemon_file_write(
      DaemonFile{static_cast<uint32_t>(::getpid()), bound, tok, kDaemonVersion});
  if (!written.ok()) co_return fail(std::move(written).error());

  daemon_log_line(fmt::format("{} daemon {} listening on 127.0.0.1:{} (home {})",
                              brand.display_name, zorbel_brand_version(), bound, home.string()));

  auto core = std::make_shared<ServerCore>(state, std::move(*acceptor), std::move(classify));
  DaemonHandle handle;
  handle.token = tok;
  handle.state = state;
  handle.port = bound;
  handle.server = TaskHandle::spawn(ex, [core] { return server_task(core); });
  handle.tasks = std::move(tasks);
  auto hub_limits = std::make_shared<const HubLinkLimits>();
  handle.hub_links = TaskHandle::spawn(
      ex, [state, hub_limits] { return hub_link_supervisor(state, hub_limits); });
  co_return handle;
}

// Blocks the calling thread while tasks finish on the executor, so do not call it from a thread
// that executor needs. A handle without state is left alone.
void daemon_retire(DaemonHandle& handle) {
  if (!handle.state) return;
  handle.state->shutdown.fire();
  handle.server.join_blocking();
  daemon_log_line(fmt::format("{} daemon shutting down", zorbel_brand().display_name));
  // The supervisor stops every hub link and ends.
  handle.state->config_changed.stop();
  handle.hub_links.join_blocking();
  // All are told to stop before any is joined, so they wind down together.
  for (auto& t : handle.tasks) t.stop();
  for (auto& t : handle.tasks) t.join_blocking();
  // Every session stops and the records are saved.
  std::promise<void> stopped;
  auto saved = stopped.get_future();
  boost::asio::co_spawn(
      handle.state->executor,
      [state = handle.state, &stopped]() -> boost::asio::awaitable<void> {
        // An exception that got past here would skip set_value and leave the wait below hanging.
        // Capturing `stopped` by reference works because this function does not return before that
        // wait ends.
        try {
          co_await daemon_state_detach_sessions(*state);
        } catch (...) {
        }
        stopped.set_value();
      },
      boost::asio::detached);
  saved.wait();
  // The file and the claim on the home go last, so a new start in this process cannot take the
  // home while sessions are still being saved.
  daemon_file_remove_if_own();
  running_home_remove(handle.state->home);
}

}  // namespace zorbel
