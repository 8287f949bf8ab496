#include "base/net/accept_loop.h"

#include "base/net/asio_names.h"
#include "eventually.h"
#include "temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace mirvane::base::net {
namespace {

using mirvane::testing::eventually;

constexpr char kToken[] = "let-me-in";

// One connection of a listener whose connections authenticate with one
// line, kToken, read within the pre-auth limit; authenticated ones answer
// "pong" to each "ping" line after.
template <typename Socket>
asio::awaitable<void> serve_lines(Socket s, std::shared_ptr<Ticket> ticket, std::atomic<int>& authenticated,
                                  std::atomic<bool>& inheritable) {
  if (!(::fcntl(s.native_handle(), F_GETFD) & FD_CLOEXEC)) inheritable = true;
  std::string buf;
  boost::system::error_code ec;
  std::size_t n = co_await asio::async_read_until(s, asio::dynamic_buffer(buf, ticket->limits().preauth_bytes),
                                                  '\n', asio::redirect_error(asio::use_awaitable, ec));
  if (ec || buf.substr(0, n) != std::string(kToken) + "\n" || !ticket->authenticated()) co_return;
  buf.erase(0, n);
  ++authenticated;
  for (;;) {
    n = co_await asio::async_read_until(s, asio::dynamic_buffer(buf), '\n',
                                        asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    buf.erase(0, n);
    co_await asio::async_write(s, asio::buffer(std::string("pong\n")), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

// A TCP listener of serve_lines connections.
struct LineServer {
  explicit LineServer(AdmissionLimits limits, std::string bind_to = "127.0.0.1", AcceptOptions options = {})
      : admission(Admission::make(limits)) {
    if (options.name.empty()) options.name = "test listener";
    // Every accept the loop starts asks for the connection's executor
    // first: the times of those asks are its attempts.
    options.connection_executor = [this]() -> asio::any_io_executor {
      {
        std::lock_guard lock(attempts_mu);
        attempt_times.push_back(std::chrono::steady_clock::now());
      }
      return asio::make_strand(io);
    };
    auto a = listen_on(io.get_executor(), {asio::ip::make_address(bind_to), 0});
    EXPECT_TRUE(a.ok());
    acceptor = std::move(a).value();
    port = acceptor->local_endpoint().port();
    asio::co_spawn(io, accept_loop(acceptor, admission, [this](tcp::socket s, std::shared_ptr<Ticket> t) {
      return serve(std::move(s), std::move(t));
    }, std::move(options)), [this](std::exception_ptr) { loop_ended = true; });
    thread = std::thread([this] { io.run(); });
  }
  ~LineServer() {
    stop();
    work.reset();
    io.stop();
    thread.join();
  }
  void stop() {
    asio::post(io, [this] {
      boost::system::error_code ignored;
      acceptor->close(ignored);
    });
  }

  asio::awaitable<void> serve(tcp::socket s, std::shared_ptr<Ticket> ticket) {
    return serve_lines(std::move(s), std::move(ticket), authenticated, inheritable);
  }

  std::vector<std::chrono::steady_clock::time_point> attempts() {
    std::lock_guard lock(attempts_mu);
    return attempt_times;
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::mutex attempts_mu;
  std::vector<std::chrono::steady_clock::time_point> attempt_times;
  std::shared_ptr<Admission> admission;
  std::shared_ptr<tcp::acceptor> acceptor;
  uint16_t port = 0;
  std::atomic<int> authenticated{0};
  std::atomic<bool> inheritable{false};
  std::atomic<bool> loop_ended{false};
  std::thread thread;
};

// A blocking client socket, bound to `from` before it connects.
struct Client {
  Client(uint16_t port, const std::string& from = "127.0.0.1", bool connect_now = true) : s(io) {
    boost::system::error_code ec;
    s.open(tcp::v4(), ec);
    if (!ec) s.bind({asio::ip::make_address(from), 0}, ec);
    if (!ec && connect_now) connect(port);
  }
  // Connects an opened socket (which takes no new descriptor).
  void connect(uint16_t port) {
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    connected = !ec;
  }
  bool send(const std::string& text) {
    boost::system::error_code ec;
    asio::write(s, asio::buffer(text), ec);
    return !ec;
  }
  // The next line, or "" once the server closed the connection.
  std::string line() {
    boost::system::error_code ec;
    std::size_t n = asio::read_until(s, asio::dynamic_buffer(buf), '\n', ec);
    if (ec) return "";
    std::string out = buf.substr(0, n - 1);
    buf.erase(0, n);
    return out;
  }
  // True once the server has closed its end (reads end of stream).
  bool closed_by_server() {
    pollfd p{s.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(s.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }
  // Authenticates and checks that the connection is served.
  bool served() { return connected && send(std::string(kToken) + "\nping\n") && line() == "pong"; }

  asio::io_context io;
  tcp::socket s;
  std::string buf;
  bool connected = false;
};

// Tries fresh connections until one is served (each try is a real client
// whose connection may be dropped early), within the generous limit.
bool served_eventually(uint16_t port, const std::string& from = "127.0.0.1") {
  return eventually([&] { return Client(port, from).served(); });
}

AdmissionLimits limits(std::size_t max_pending, std::size_t drop_from, std::size_t per_source,
                       std::chrono::steady_clock::duration deadline) {
  AdmissionLimits l;
  l.max_pending = max_pending;
  l.drop_from = drop_from;
  l.per_source = per_source;
  l.deadline = deadline;
  return l;
}

TEST(AcceptLoop, AFloodOfIdleConnectionsAboveTheCapLetsARealClientIn) {
  // The deadline is far away: only the early drop can make room.
  LineServer server(limits(8, 4, 0, std::chrono::minutes(10)));
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < 40; ++i) flood.push_back(std::make_unique<Client>(server.port));
  ASSERT_TRUE(eventually([&] { return server.admission->refused_count() + server.admission->cut_count() +
                                          server.admission->pending() >= 40; }));
  EXPECT_LE(server.admission->pending(), 8u);
  EXPECT_TRUE(served_eventually(server.port));
  EXPECT_FALSE(server.inheritable);
  // The flood's surplus was closed by the server, not left waiting.
  std::size_t closed = 0;
  for (auto& c : flood) closed += c->closed_by_server() ? 1 : 0;
  EXPECT_GE(closed, 32u);
}

// With a queue wait, a burst of clients that each authenticate at once
// is served in turn: an arrival that finds the pending places crowded waits
// for one to free instead of meeting the early drop.
TEST(AcceptLoop, ABurstWaitsForPlacesInsteadOfBeingCut) {
  auto l = limits(4, 2, 0, std::chrono::minutes(10));
  l.queue_wait = std::chrono::minutes(1);
  LineServer server(l);
  std::vector<std::unique_ptr<Client>> burst;
  for (int i = 0; i < 40; ++i) burst.push_back(std::make_unique<Client>(server.port));
  for (auto& c : burst) ASSERT_TRUE(c->connected && c->send(std::string(kToken) + "\nping\n"));
  for (auto& c : burst) EXPECT_EQ(c->line(), "pong");
  EXPECT_EQ(server.admission->cut_count(), 0u);
  EXPECT_EQ(server.admission->refused_count(), 0u);
}

TEST(AcceptLoop, OneSourceCannotHoldMoreThanItsShare) {
  // Other addresses of the loopback network stand for other machines.
  LineServer server(limits(16, 16, 3, std::chrono::minutes(10)), "0.0.0.0");
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < 10; ++i) flood.push_back(std::make_unique<Client>(server.port, "127.0.0.2"));
  ASSERT_TRUE(eventually([&] { return server.admission->refused_count() >= 7; }));
  EXPECT_EQ(server.admission->pending(), 3u);
  // With places left, other sources are let in at once, with no drop.
  Client other(server.port, "127.0.0.3");
  EXPECT_TRUE(other.served());
  EXPECT_EQ(server.admission->cut_count(), 0u);
}

// Where the listener says so, a newcomer from an address that holds its
// share of idle connections takes the place of the oldest one, so that
// strangers behind one address cannot keep a real client out.
TEST(AcceptLoop, AFullSourceMakesWayForItsNewestConnection) {
  auto l = limits(16, 16, 3, std::chrono::minutes(10));
  l.per_source_full = SourceFull::cut_oldest;
  LineServer server(l, "0.0.0.0");
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<Client>(server.port, "127.0.0.2"));
  ASSERT_TRUE(eventually([&] { return server.admission->pending() == 3; }));
  Client real(server.port, "127.0.0.2");
  EXPECT_TRUE(real.served());
  EXPECT_TRUE(eventually([&] { return idle[0]->closed_by_server(); }));
  EXPECT_FALSE(idle[1]->closed_by_server());
  EXPECT_EQ(server.admission->refused_count(), 0u);
  EXPECT_LE(server.admission->pending(), 3u);
}

// Refused connections are told once per streak of their source: the first
// at once, the rest as one count when the source has gone quiet; another
// source's refusals are a streak of their own.
TEST(AcceptLoop, RefusalsOfASourceAreOneLineThenOneSummary) {
  std::mutex mu;
  std::vector<std::string> lines;
  AcceptOptions options;
  options.log = [&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  };
  options.refusal_timing.quiet = std::chrono::seconds(2);
  options.refusal_timing.summary_every = std::chrono::hours(1);
  auto logged = [&] {
    std::lock_guard lock(mu);
    return lines;
  };
  LineServer server(limits(16, 16, 2, std::chrono::minutes(10)), "0.0.0.0", std::move(options));
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<Client>(server.port, "127.0.0.2"));
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Client>(server.port, "127.0.0.3"));
  ASSERT_TRUE(eventually([&] { return server.admission->refused_count() >= 7; }));
  ASSERT_TRUE(eventually([&] { return logged().size() >= 3; }));
  EXPECT_EQ(logged(), (std::vector<std::string>{"test listener: refused a connection from 127.0.0.2",
                                                "test listener: refused a connection from 127.0.0.3",
                                                "test listener: 5 more refused from 127.0.0.2"}));
  EXPECT_EQ(server.admission->refused_count(), 7u);
}

TEST(AcceptLoop, TheDeadlineCutsPendingConnectionsOnly) {
  LineServer server(limits(8, 8, 0, std::chrono::milliseconds(300)));
  Client authenticated(server.port);
  ASSERT_TRUE(authenticated.served());
  Client idle(server.port);
  // Half a request does not count as proving anything.
  ASSERT_TRUE(idle.send("let-"));
  EXPECT_TRUE(eventually([&] { return idle.closed_by_server(); }));
  EXPECT_EQ(server.admission->pending(), 0u);
  // Older than the idle one, the authenticated connection is still served.
  EXPECT_TRUE(authenticated.send("ping\n"));
  EXPECT_EQ(authenticated.line(), "pong");
}

TEST(AcceptLoop, StopsWhenTheAcceptorIsClosed) {
  LineServer server(limits(8, 8, 0, std::chrono::minutes(1)));
  Client kept(server.port);
  ASSERT_TRUE(kept.served());
  server.stop();
  EXPECT_TRUE(eventually([&] { return server.loop_ended.load(); }));
  EXPECT_FALSE(Client(server.port).connected);
  // What was admitted runs on.
  EXPECT_TRUE(kept.send("ping\n"));
  EXPECT_EQ(kept.line(), "pong");
}

// Takes every descriptor the process may open (under a lowered soft limit)
// until released or destroyed; the limit is put back then.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // A little above the highest descriptor now open, so few are needed.
    int highest = 0;
    for (int fd = 0; fd < static_cast<int>(saved_.rlim_cur) && fd < 65536; ++fd)
      if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest) + 16;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (;;) {
      const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) break;
      taken_.push_back(fd);
    }
  }
  ~DescriptorsTaken() { release(); }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
  bool exhausted() const {
    const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) ::close(fd);
    return fd < 0 && errno == EMFILE;
  }
  void release() {
    for (int fd : taken_) ::close(fd);
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

// Out of descriptors, the loop neither spins nor floods the log: it pauses
// between tries, logs the streak once, and serves again once descriptors
// are free.
TEST(AcceptLoop, OutOfDescriptorsItPausesLogsOnceAndRecovers) {
  std::mutex mu;
  std::vector<std::string> lines;
  AcceptOptions options;
  options.log = [&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  };
  auto logged = [&] {
    std::lock_guard lock(mu);
    return lines;
  };
  LineServer server(limits(8, 8, 0, std::chrono::minutes(1)), "127.0.0.1", std::move(options));
  // The sanitizers check a dynamic type by reading memory through a pipe
  // the first time they meet it: without a descriptor left they would
  // report every type they have not met yet. So the paths taken while out
  // of descriptors are taken once first: a connection served, and the
  // streak's line made.
  ASSERT_TRUE(served_eventually(server.port));
  {
    const boost::system::error_code emfile(EMFILE, boost::system::system_category());
    const std::string warm = fmt::format("{}: cannot accept connections: {}; retrying", "x", emfile.message());
    ASSERT_FALSE(warm.empty());
  }
  // The served connection's socket is closed on the server's side before
  // the descriptors are taken: closed later, it would free one for the loop.
  ASSERT_TRUE(eventually([&] { return server.admission->open() == 0; }));
  // Opened now, connected once no descriptor is left: connecting takes none.
  Client waiting(server.port, "127.0.0.1", false);
  ASSERT_TRUE(eventually([&] { return server.attempts().size() >= 2; }));
  const auto before = server.attempts().size();
  // Checked once descriptors are free again: reporting a failure needs some.
  bool exhausted = false;
  bool failed_long = false;
  std::size_t tries = 0;
  std::vector<std::string> lines_then;
  {
    DescriptorsTaken taken;
    exhausted = taken.exhausted();
    waiting.connect(server.port);
    // Failing for a good while by the loop's own clock: 3 s from its first
    // failed try to its latest.
    failed_long = exhausted && waiting.connected && eventually([&] {
      auto at = server.attempts();
      return at.size() > before + 1 && at.back() - at[before] >= std::chrono::seconds(3);
    });
    tries = server.attempts().size() - before;
    lines_then = logged();
  }
  ASSERT_TRUE(exhausted);
  ASSERT_TRUE(waiting.connected);
  ASSERT_TRUE(failed_long);
  // Pauses doubling to a second make about ten tries in 3 s; a loop that
  // retried at once would make many thousands.
  EXPECT_LE(tries, 40u);
  ASSERT_EQ(lines_then.size(), 1u);
  EXPECT_NE(lines_then[0].find("test listener: cannot accept connections"), std::string::npos) << lines_then[0];
  // Descriptors are free again: the connection that waited is served.
  EXPECT_TRUE(waiting.served());
  EXPECT_EQ(logged().size(), 1u);
  EXPECT_TRUE(served_eventually(server.port));
}

// A unix-domain listener goes through the same loop and admission: its
// sockets are close-on-exec, its cap refuses the connection past it, its
// deadline cuts a peer that never authenticates, and an authenticated peer
// is served throughout.
TEST(AcceptLoop, ServesUnixDomainSocketsThroughTheSameAdmission) {
  using Local = asio::local::stream_protocol;
  mirvane::testing::TempDir dir;
  const Local::endpoint at((dir.path() / "s.sock").string());
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  auto acceptor = std::make_shared<Local::acceptor>(io, at);
  AdmissionLimits l = limits(8, 8, 0, std::chrono::milliseconds(300));
  l.max_open = 2;
  auto admission = Admission::make(l);
  std::atomic<int> authenticated{0};
  std::atomic<bool> inheritable{false};
  AcceptOptions options;
  options.name = "local test listener";
  asio::co_spawn(io, accept_loop(acceptor, admission, [&](Local::socket s, std::shared_ptr<Ticket> t) {
    return serve_lines(std::move(s), std::move(t), authenticated, inheritable);
  }, std::move(options)), asio::detached);
  std::thread runner([&] { io.run(); });

  asio::io_context client_io;
  auto closed_by_server = [](Local::socket& s) {
    pollfd p{s.native_handle(), POLLIN, 0};
    char c;
    return ::poll(&p, 1, 0) > 0 && ::recv(s.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  };
  auto ping = [](Local::socket& s) {
    boost::system::error_code ec;
    asio::write(s, asio::buffer(std::string("ping\n")), ec);
    std::string buf;
    if (!ec) asio::read_until(s, asio::dynamic_buffer(buf), '\n', ec);
    return !ec && buf == "pong\n";
  };
  auto authenticated_client = [&] {
    auto s = std::make_unique<Local::socket>(client_io);
    s->connect(at);
    asio::write(*s, asio::buffer(std::string(kToken) + "\n"));
    return s;
  };
  auto kept = authenticated_client();
  ASSERT_TRUE(ping(*kept));
  // Both places taken by authenticated peers: a third is refused.
  auto second = authenticated_client();
  ASSERT_TRUE(ping(*second));
  Local::socket refused(client_io);
  refused.connect(at);
  EXPECT_TRUE(eventually([&] { return closed_by_server(refused); }));
  EXPECT_EQ(admission->refused_count(), 1u);
  // A place given back goes to a peer that never says a word: cut.
  second.reset();
  ASSERT_TRUE(eventually([&] { return admission->open() == 1; }));
  Local::socket idle(client_io);
  idle.connect(at);
  EXPECT_TRUE(eventually([&] { return closed_by_server(idle); }));
  EXPECT_EQ(admission->cut_count(), 1u);
  // Older than the idle one, the authenticated connection is still served.
  EXPECT_TRUE(ping(*kept));
  EXPECT_EQ(authenticated.load(), 2);
  EXPECT_FALSE(inheritable.load());

  asio::post(io, [&] { acceptor->close(); });
  kept.reset();
  work.reset();
  runner.join();
}

}  // namespace
}  // namespace mirvane::base::net
