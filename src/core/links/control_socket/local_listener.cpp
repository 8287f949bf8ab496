#include "core/links/control_socket/local_listener.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/links/control_socket/control_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <thread>
#include <type_traits>

namespace mirvane::core {

using Local = asio::local::stream_protocol;

namespace {

struct Shared {
  LocalServe serve;
  // Empty for a tokenless listener.
  std::string token;
};

// At most kControlMaxConnections at once, each given the read limit to show
// its token within the first kControlPreAuthBytes. Every peer is of this
// user (others are closed before a byte is read), so there is no early drop
// and no per-source cap: the cap alone bounds what a client can hold.
base::net::AdmissionLimits control_limits() {
  base::net::AdmissionLimits l;
  l.max_open = kControlMaxConnections;
  l.max_pending = kControlMaxConnections;
  l.drop_from = kControlMaxConnections;
  l.per_source = 0;
  l.deadline = kControlReadLimit;
  l.preauth_bytes = kControlPreAuthBytes;
  return l;
}

// Closes the socket if `timer` runs out first.
void close_on_expiry(asio::steady_timer& timer, Local::socket& sock) {
  timer.async_wait([&sock](const boost::system::error_code& ec) {
    if (!ec) {
      boost::system::error_code ignored;
      sock.close(ignored);
    }
  });
}

// Stops reading once `need` bytes or a whole line have arrived. Each search
// starts again at the beginning (at most `need` bytes), so the count is of
// all that arrived.
struct PrefixOrLine {
  size_t need;
  template <typename It>
  std::pair<It, bool> operator()(It begin, It end) const {
    size_t seen = 0;
    for (It i = begin; i != end; ++i) {
      if (*i == '\n' || ++seen >= need) return {++i, true};
    }
    return {begin, false};
  }
};

}  // namespace
}  // namespace mirvane::core

template <>
struct boost::asio::is_match_condition<mirvane::core::PrefixOrLine> : public std::true_type {};

namespace mirvane::core {
namespace {

// Whether `prefix` (the first bytes of a request line still being read)
// carries `token` as the value of a "token" key. Only a sender that holds
// the token can make it so; the whole line is checked again once decoded.
bool carries_token(std::string_view prefix, std::string_view token) {
  constexpr std::string_view kKey = "\"token\"";
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  bool found = false;
  for (size_t at = prefix.find(kKey); at != std::string_view::npos; at = prefix.find(kKey, at + 1)) {
    size_t i = at + kKey.size();
    while (i < prefix.size() && blank(prefix[i])) ++i;
    if (i >= prefix.size() || prefix[i] != ':') continue;
    ++i;
    while (i < prefix.size() && blank(prefix[i])) ++i;
    if (i >= prefix.size() || prefix[i] != '"') continue;
    const size_t end = prefix.find('"', i + 1);
    if (end == std::string_view::npos) continue;
    // Every candidate is compared, so the time taken says nothing of which.
    if (control_token_equal(prefix.substr(i + 1, end - i - 1), token)) found = true;
  }
  return found;
}

asio::awaitable<void> serve_connection(Local::socket sock, std::shared_ptr<base::net::Ticket> ticket,
                                       std::shared_ptr<Shared> shared) {
  // Who connected, before a byte is read: another user, or a peer the
  // kernel cannot name, is closed unanswered.
  auto credentials = platform::socket_peer_credentials(sock.native_handle());
  if (!credentials.ok() || credentials->uid() != ::geteuid()) co_return;
  const LocalPeer peer = std::make_shared<const platform::PeerCredentials>(std::move(credentials).value());
  // A tokenless listener's folder decides who may reach it: being this user
  // is all it asks.
  if (shared->token.empty() && !ticket->authenticated()) co_return;
  auto ex = sock.get_executor();
  // The whole request must arrive within the read limit: a client that
  // never ends its line is closed, never kept waiting for.
  asio::steady_timer deadline(ex, kControlReadLimit);
  close_on_expiry(deadline, sock);
  asio::streambuf buf(kControlMaxLine);
  boost::system::error_code ec;
  bool readable = true;
  // The sender closed its side within the first bytes: that is the whole
  // request (reading again would wait for an end that was already seen).
  bool sender_done = false;
  std::optional<size_t> first_line_end;
  if (!shared->token.empty()) {
    // Only a few KiB before the token is known to be right: a longer line
    // must carry it within them.
    const std::size_t preauth = ticket->limits().preauth_bytes;
    asio::streambuf first(preauth);
    co_await asio::async_read_until(sock, first, PrefixOrLine{preauth},
                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec && ec != asio::error::eof && ec != asio::error::not_found) {
      deadline.cancel();
      co_return;
    }
    const std::string_view got(static_cast<const char*>(first.data().data()), first.size());
    // A whole line (or all the sender sent) is checked once decoded; only
    // a line that goes on needs the token in what came so far.
    if (ec != asio::error::eof && got.find('\n') == std::string_view::npos) {
      readable = carries_token(got, shared->token);
      // Shown in time: the line may now grow to its full bound.
      if (readable && !ticket->authenticated()) readable = false;
    }
    std::ostream(&buf).write(got.data(), static_cast<std::streamsize>(got.size()));
    sender_done = ec == asio::error::eof && got.find('\n') == std::string_view::npos;
    // The whole line came in the first bytes: no reading again.
    if (const size_t nl = got.find('\n'); nl != std::string_view::npos) first_line_end = nl + 1;
    ec = {};
  }
  std::string line;
  if (readable && first_line_end) {
    line.assign(asio::buffers_begin(buf.data()),
                asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(*first_line_end));
  } else if (readable && sender_done) {
    line.assign(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
  } else if (readable) {
    std::size_t n = co_await asio::async_read_until(sock, buf, '\n',
                                                    asio::redirect_error(asio::use_awaitable, ec));
    if (!ec || ec == asio::error::eof) {
      line.assign(asio::buffers_begin(buf.data()),
                  asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(ec ? buf.size() : n));
    } else if (ec != asio::error::not_found) {
      deadline.cancel();
      co_return;  // closed, timed out or failed: nobody to answer
    }
    // A line past the bound (not_found) stays empty: unreadable.
  }
  deadline.cancel();
  buf.consume(buf.size());
  auto req = decode_request(line);
  line.clear();
  line.shrink_to_fit();
  const ReplyForm asked = req.ok() ? req.value().reply : ReplyForm::text;
  LocalReply reply;
  if (!readable || !req.ok() ||
      (!shared->token.empty() && !control_token_equal(req.value().token, shared->token)) ||
      !ticket->authenticated()) {
    reply.text = "not a request from this Mirvane";
  } else {
    reply = co_await shared->serve(std::move(req).value(), peer);
  }
  const std::string out =
      encode_reply(reply.ok, reply.text, reply.json ? asked : ReplyForm::text);
  reply.text.clear();
  reply.text.shrink_to_fit();
  asio::steady_timer write_limit(ex, kControlReadLimit);
  close_on_expiry(write_limit, sock);
  co_await asio::async_write(sock, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
  write_limit.cancel();
  boost::system::error_code ignored;
  sock.shutdown(Local::socket::shutdown_both, ignored);
  sock.close(ignored);
  if (reply.after) reply.after();
}

// Binds and listens at `path`, replacing a stale socket there; the socket
// is the owner's alone.
base::Result<std::shared_ptr<Local::acceptor>> listen_at(const std::filesystem::path& path,
                                                         const LocalListenerTexts& texts) {
  auto fail = [](base::Error e, const std::string& text) {
    return text.empty() ? std::move(e) : std::move(e).context(text);
  };
  if (path.native().size() >= sizeof(sockaddr_un{}.sun_path))
    return fail(base::make_error("the socket path {} is too long", path.string()), texts.bind);
  std::error_code fec;
  if (std::filesystem::is_socket(std::filesystem::symlink_status(path, fec)))
    std::filesystem::remove(path, fec);
  // On a strand: the accept loop and the close posted by
  // local_listener_close never touch the acceptor at once.
  auto acceptor = std::make_shared<Local::acceptor>(asio::make_strand(base::agent_runtime().executor()));
  boost::system::error_code ec;
  acceptor->open(Local(), ec);
  if (!ec) base::net::set_close_on_exec(acceptor->native_handle());
  if (!ec) {
    // Not reachable by anyone else even for the moment before the chmod.
    const mode_t saved = ::umask(0177);
    acceptor->bind(Local::endpoint(path.native()), ec);
    ::umask(saved);
  }
  if (!ec && ::chmod(path.c_str(), 0600) != 0) ec.assign(errno, boost::system::system_category());
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor->close(ignored);
    return fail(base::make_error("{}: {}", path.string(), ec.message()), texts.bind);
  }
  return acceptor;
}

void start_accepting(const std::shared_ptr<Local::acceptor>& acceptor, LocalServe serve, std::string token) {
  auto shared = std::make_shared<Shared>();
  shared->serve = std::move(serve);
  shared->token = std::move(token);
  base::net::AcceptOptions options;
  options.name = "local control listener";
  // Each connection on a strand of its own, beside the acceptor's: its time
  // limits close the socket from their handlers, never beside its coroutine.
  options.connection_executor = [] {
    return asio::any_io_executor(asio::make_strand(base::agent_runtime().executor()));
  };
  auto handler = [shared = std::move(shared)](Local::socket sock,
                                              std::shared_ptr<base::net::Ticket> ticket) -> asio::awaitable<void> {
    return serve_connection(std::move(sock), std::move(ticket), shared);
  };
  asio::co_spawn(acceptor->get_executor(),
                 base::net::accept_loop(acceptor, base::net::Admission::make(control_limits()), std::move(handler),
                                        std::move(options)),
                 asio::detached);
}

}  // namespace

std::filesystem::path local_socket_path(const std::filesystem::path& endpoint_file) {
  auto p = endpoint_file;
  p.replace_extension(".sock");
  return p;
}

base::Result<LocalListener> local_listener_open(const std::filesystem::path& endpoint_file,
                                                LocalServe serve, const LocalListenerTexts& texts) {
  const auto path = local_socket_path(endpoint_file);
  MIRVANE_TRY(acceptor, listen_at(path, texts));
  ControlSocket socket{0, base::uuid_hyphenated(base::uuid_v4()), path};
  base::Status written = base::ok_status();
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The token is the right to give orders: the file is the owner's alone.
    written = base::write_secret_file_atomic(endpoint_file, encode_socket(socket));
    if (written.ok()) break;
    // An earlier run's record must not outlive a failed publication: a
    // client would read it and knock on a socket nobody serves.
    std::error_code stale;
    std::filesystem::remove(endpoint_file, stale);
    if (attempt < 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!written.ok()) {
    boost::system::error_code ignored;
    acceptor->close(ignored);
    std::error_code fec;
    std::filesystem::remove(path, fec);
    return texts.publish.empty() ? std::move(written).error()
                                 : std::move(written).error().context(texts.publish);
  }
  start_accepting(acceptor, std::move(serve), socket.token);
  return LocalListener{std::move(socket), std::move(acceptor)};
}

base::Result<LocalListener> local_listener_open_tokenless(const std::filesystem::path& socket_path,
                                                          LocalServe serve) {
  MIRVANE_TRY(acceptor, listen_at(socket_path, {}));
  start_accepting(acceptor, std::move(serve), "");
  return LocalListener{ControlSocket{0, "", socket_path}, std::move(acceptor)};
}

void local_listener_close(const LocalListener& l, const std::filesystem::path& endpoint_file) {
  auto acceptor = l.acceptor;
  asio::post(acceptor->get_executor(), [acceptor] {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  });
  std::error_code ec;
  if (endpoint_file.empty()) {
    std::filesystem::remove(l.socket.path, ec);
    return;
  }
  // The socket goes with the record that names it: a newer listener's is
  // left alone.
  auto on_disk = read_socket_file(endpoint_file, "");
  if (on_disk.ok() && on_disk.value() == l.socket) {
    std::filesystem::remove(endpoint_file, ec);
    std::filesystem::remove(l.socket.path, ec);
  }
}

}  // namespace mirvane::core
