/*
 * Drives the HTTP client against a loopback server, through both its asynchronous interface and
 * its blocking one. `Server` picks a behaviour from the request's target, so a test chooses a
 * failure, a delay or an endless body by its URL alone. The asynchronous tests start requests
 * first and then turn their own `io_context` with `run_until`, so the client's handlers run on the
 * test's thread while the server works on another. The two threads share the server's atomic
 * counters, which tests read to learn that requests have really arrived before they go on. The
 * blocking tests need no loop and compare whole outcomes.
 */
#include "base/http/client.h"

#include "base/http/multipart.h"
#include "eventually.h"
#include "local_listeners.h"
#include "loopback_http.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

namespace mirvane::base::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using mirvane::base::Result;
using mirvane::testing::eventually;

// A loopback HTTP server on its own thread:
//   /echo            200, body "METHOD\ncontent-type\nbody"
//   /received        200, body "expect=<Expect header>\nbody"
//   /big?n=N         200 with N bytes of "x"
//   /stream          200, chunked, never ends
//   /gather?n=N      held until N such requests wait at once, then 200
//   /hang            never answered
//   /redirect        302 to /echo
//   /redirect-close  302 to /echo, and the connection closes after it
//   /close           the connection closes without an answer
//   /cut             a head announcing more body than comes, then the end
//   /slow            200, chunked: "a", "bb", "ccc" with a pause before each
//   http://...       (a proxy's request) 200, body "via proxy <target>"
class Server : public mirvane::testing::LoopbackHttp {
 public:
  Server() : LoopbackHttp([this](Socket& s, const Request& req, Response& res) { return answer(s, req, res); }) {}
  // Stops here rather than in the base class, because `waiting` and `peak` are destroyed before a
  // base destructor runs and `answer` still uses them.
  ~Server() { stop(); }
  std::atomic<int> waiting{0};  // requests held at /gather or /hang right now
  // The highest value `waiting` has reached. It never falls, so a reader that looks late still
  // sees that the full number was there.
  std::atomic<int> peak{0};

 private:
  // Counts a request in and raises `peak` if this is a new high. A failed exchange reloads `p`, so
  // the loop ends as soon as a larger value is stored: with `now` 5 and `p` 3, if 6 gets in first,
  // the exchange fails, `p` becomes 6 and nothing is overwritten.
  void hold() {
    int now = ++waiting;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
  }

  // Fills `res` and returns true to have it sent. Returns false when there is nothing more to send
  // from `res`, either because the branch wrote its own bytes to the socket or because the client
  // is to get no answer.
  asio::awaitable<bool> answer(Socket& s, const Request& req, Response& res) {
    std::string target(req.target());
    // A client talking to a proxy puts the whole URL in the request line, so this form is told
    // apart before the plain paths are compared.
    if (target.starts_with("http://")) {
      res.body() = "via proxy " + target;
    } else if (target == "/echo") {
      // A missing Content-Type reads as empty, so a plain GET is echoed as "GET\n\n". Several
      // tests compare against exactly that.
      res.body() = std::string(req.method_string()) + "\n" +
                   std::string(req[http::field::content_type]) + "\n" + req.body();
    } else if (target == "/received") {
      res.body() = "expect=" + std::string(req[http::field::expect]) + "\n" + req.body();
    } else if (target.starts_with("/big?n=")) {
      // The prefix "/big?n=" is 7 characters long, so "/big?n=1001" leaves "1001".
      res.body() = std::string(std::stoul(target.substr(7)), 'x');
    } else if (target == "/close") {
      co_return false;  // no answer at all
    } else if (target == "/cut") {
      // Announces more than it sends, then closes.
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(30000, 'c');
      // Written by hand, since a response object would announce its true length. The client gets
      // 30000 of the 100000 bytes promised and then the end of the connection.
      co_await asio::async_write(s, asio::buffer(head), asio::use_awaitable);
      co_return false;
    } else if (target == "/redirect" || target == "/redirect-close") {
      res.result(http::status::found);
      // A path without a host, which the client has to resolve against the URL it asked for.
      res.set(http::field::location, "/echo");
      if (target == "/redirect-close") res.keep_alive(false);
    } else if (target == "/stream") {
      // Only the head goes through the serializer; the empty body type lets the chunks be written
      // one by one afterwards.
      http::response<http::empty_body> head{http::status::ok, req.version()};
      head.chunked(true);
      http::response_serializer<http::empty_body> sr{head};
      co_await http::async_write_header(s, sr, asio::use_awaitable);
      const std::string chunk(65536, 'y');
      // There is no exit condition: the loop ends when a write fails because the client has closed
      // the connection, since `use_awaitable` turns that error into an exception.
      for (;;)
        co_await asio::async_write(s, http::make_chunk(asio::buffer(chunk)),
                                   asio::use_awaitable);
    } else if (target == "/slow") {
      http::response<http::empty_body> head{http::status::ok, req.version()};
      head.chunked(true);
      head.set(http::field::content_type, "text/event-stream");
      http::response_serializer<http::empty_body> sr{head};
      co_await http::async_write_header(s, sr, asio::use_awaitable);
      asio::steady_timer t(context());
      for (std::string piece : {"a", "bb", "ccc"}) {
        // The pause also comes before the first piece, so the head travels on its own. The three
        // pauses make the body take at least 300 ms.
        t.expires_after(std::chrono::milliseconds(100));
        co_await t.async_wait(asio::use_awaitable);
        co_await asio::async_write(s, http::make_chunk(asio::buffer(piece)), asio::use_awaitable);
      }
      co_await asio::async_write(s, http::make_chunk_last(), asio::use_awaitable);
      // The head, the chunks and the closing chunk are already on the wire, so `res` must not be
      // sent after them.
      co_return false;
    } else if (target.starts_with("/gather?n=") || target == "/hang") {
      // -1 makes the loop below endless for /hang. For /gather the count follows the 10 characters
      // of "/gather?n=".
      const int n = target == "/hang" ? -1 : std::stoi(target.substr(10));
      hold();
      asio::steady_timer t(context());
      // Tests `peak`, not `waiting`: the first requests let go lower `waiting` again, and those
      // that wake from their 5 ms sleep a little later would then find it below `n` and stay for
      // ever.
      while (n < 0 || peak.load() < n) {
        t.expires_after(std::chrono::milliseconds(5));
        co_await t.async_wait(asio::use_awaitable);
      }
      // Only /gather gets here. A request at /hang stays counted, which lets tests wait for an
      // exact number of them.
      --waiting;
      res.body() = "gathered";
    } else {
      res.result(http::status::not_found);
    }
    co_return true;
  }
};

// Runs the client's context on this one thread until `done` holds.
template <typename F>
bool run_until(asio::io_context& ioc, F done) {
  // Works in slices of 20 ms so that `done` is also checked while requests are still pending. The
  // context stops when it runs out of work, and without `restart` the later slices would return at
  // once and run no handler.
  return eventually([&] {
    ioc.run_for(std::chrono::milliseconds(20));
    ioc.restart();
    return done();
  });
}

// Sets the URL alone; each test then changes just the fields it is about and leaves the others at
// their defaults.
Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClient, SendsBodiesAndHeadersAndFollowsRedirects) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());

  Request post = get(server.url("/echo"));
  post.method = "POST";
  post.headers = {{"Content-Type", "application/json"}};
  post.body = R"({"a":1})";
  auto form = Multipart::create();
  ASSERT_TRUE(form.ok());
  form->add_field("chat_id", "7");
  Request multipart = get(server.url("/echo"));
  multipart.method = "POST";
  multipart.headers = {{"Content-Type", form->content_type()}};
  // The finished body is kept in the request, so the expected echo below is built from the very
  // bytes that are sent.
  multipart.body = form->finish();

  struct Case {
    Request request;
    long status;
    std::string body;
  };
  std::vector<Case> cases = {
      {post, 200, "POST\napplication/json\n{\"a\":1}"},
      {multipart, 200, "POST\n" + form->content_type() + "\n" + multipart.body},
      {get(server.url("/redirect")), 200, "GET\n\n"},
      {get(server.url("/nothing")), 404, ""},
  };
  // An empty slot means no answer yet, which is different from a slot holding an error. The vector
  // gets its full size before any request starts, because the handlers write into it by index.
  std::vector<std::optional<Result<Response>>> got(cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    client.start(cases[i].request, [&got, i](Result<Response> r) { got[i] = std::move(r); });
  ASSERT_TRUE(run_until(ioc, [&] {
    for (auto& g : got)
      if (!g) return false;
    return true;
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].request.url);
    ASSERT_TRUE(got[i]->ok()) << got[i]->error().full();
    EXPECT_EQ((*got[i])->status, cases[i].status);
    EXPECT_EQ((*got[i])->body, cases[i].body);
    EXPECT_FALSE((*got[i])->truncated);
  }
  // The echoed body is "POST", a newline, the 16 characters of "application/json", a newline and
  // the 7 of the JSON: 4 + 1 + 16 + 1 + 7 = 29. The name is asked for in lower case because the
  // transport stores header names that way.
  EXPECT_EQ((*got[0])->header("content-length"), "29");
}

// A redirect whose connection closes: curl closes that socket and opens
// the next one while it handles one readiness of the closed socket. A
// socket opened elsewhere in the process at that moment gets the closed
// one's number (here: a socket pair opened by the redirect's `admit`); it
// must stay watched by the loop when the closed socket's watch goes, or its
// reads wait for ever.
TEST(HttpClient, ASocketOpenedAsCurlClosesOneStaysWatched) {
  Server server;
  asio::io_context ioc;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // A client of its own each time, with no connection kept to reuse.
    Client client(ioc.get_executor());
    // Declared outside the callback, which only fills them, so that the pair outlives the request
    // and can be used once it has ended.
    std::optional<asio::local::stream_protocol::socket> mine, theirs;
    int admitted = 0;
    Request request = get(server.url("/redirect-close"));
    request.admit = [&](const sockaddr*, socklen_t) {
      // The first connection's address, then the redirect's: the closed
      // socket's number is free only for the second.
      if (++admitted == 2) {
        // Descriptors are numbered from the lowest one free, so opening the pair at this point is
        // what claims the number curl has just given up.
        mine.emplace(ioc);
        theirs.emplace(ioc);
        asio::local::connect_pair(*mine, *theirs);
      }
      // An empty string lets the connection go ahead; any other text would be taken as the reason
      // for a refusal.
      return std::string();
    };
    std::optional<Result<Response>> got;
    client.start(request, [&got](Result<Response> r) { got = std::move(r); });
    ASSERT_TRUE(run_until(ioc, [&] { return got.has_value(); }));
    ASSERT_TRUE(got->ok()) << got->error().full();
    EXPECT_EQ((*got)->body, "GET\n\n");
    // Has to stop the test on failure: with a single admission the pair was never opened and
    // `mine` is empty.
    ASSERT_EQ(admitted, 2);

    char byte = 0;
    bool read = false;
    // The read is started while the pair holds no data, so it can finish only if the event loop
    // reports the socket later. Writing first would let it succeed at once and prove nothing.
    mine->async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code ec, std::size_t n) {
      read = !ec && n == 1;
    });
    // The length of 1 leaves out the literal's closing zero byte.
    asio::write(*theirs, asio::buffer("k", 1));
    ASSERT_TRUE(run_until(ioc, [&] { return read; })) << "the pair's read was never woken";
    EXPECT_EQ(byte, 'k');
  }
}

TEST(HttpClient, LargeBodiesInMemoryArriveWholeOnceAndWithoutExpect) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());
  struct Case {
    std::string method;
    std::size_t size;
  };
  // Around the sizes the body is handed over in: 64 KiB, then 2 MiB.
  const std::vector<Case> cases = {
      {"POST", (64u << 10) + 1}, {"PUT", (2u << 20) + 3}, {"POST", (5u << 20) + 7}};
  std::vector<std::string> bodies;
  std::vector<std::optional<Result<Response>>> got(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string body(cases[i].size, '\0');
    // The `j / 4093` term moves the pattern on by one letter every 4093 bytes, so that a piece
    // lost, repeated or out of place shows up. At `j` = 4093 the letter is 'a', where `j * 7`
    // alone would give 'z'.
    for (size_t j = 0; j < body.size(); ++j) body[j] = static_cast<char>('a' + (j * 7 + j / 4093) % 26);
    // Keeps a copy to compare with, since the original is moved into the request.
    bodies.push_back(body);
    Request r = get(server.url("/received"));
    r.method = cases[i].method;
    r.body = std::move(body);
    // The reply repeats the upload, so the cap must exceed the largest body, a little over 5 MiB,
    // or the echo would be cut.
    r.max_body = 16u << 20;
    client.start(std::move(r), [&got, i](Result<Response> res) { got[i] = std::move(res); });
  }
  ASSERT_TRUE(run_until(ioc, [&] {
    for (auto& g : got)
      if (!g) return false;
    return true;
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].size);
    ASSERT_TRUE(got[i]->ok()) << got[i]->error().full();
    EXPECT_EQ((*got[i])->status, 200);
    const std::string& echoed = (*got[i])->body;
    // Nothing between "=" and the newline means that no Expect header reached the server. The
    // transport sees to this by passing curl an "Expect:" line without a value.
    ASSERT_TRUE(echoed.starts_with("expect=\n")) << echoed.substr(0, 40);
    // 8 is the length of "expect=\n", which comes before the echoed body.
    EXPECT_EQ(echoed.size(), bodies[i].size() + 8);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(echoed.compare(8, std::string::npos, bodies[i]) == 0);
  }
  // A body that was sent a second time would raise the count above one request per case.
  EXPECT_EQ(server.requests, static_cast<int>(cases.size()));
}

TEST(HttpClient, CarriesTwoHundredLongRequestsAtOnceOnOneThread) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());
  constexpr int kCount = 200;
  std::atomic<int> ok{0}, failed{0};
  for (int i = 0; i < kCount; ++i) {
    client.start(get(server.url("/gather?n=" + std::to_string(kCount))),
                 [&](Result<Response> r) {
                   (r.ok() && r->status == 200 && r->body == "gathered" ? ok : failed)++;
                 });
  }
  // Each request is answered only once all of them wait at the server at
  // the same time, and this thread alone runs the client.
  ASSERT_TRUE(run_until(ioc, [&] { return ok + failed == kCount; }));
  EXPECT_EQ(ok, kCount);
  // The server lets nobody go before its peak reaches the count, so a client that held even one
  // request back until another finished would have got no answers at all.
  EXPECT_EQ(server.peak, kCount);
}

TEST(HttpClient, ReadsNothingPastTheBodyCap) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());
  struct Case {
    std::string path;
    size_t cap;
    size_t size;
    bool truncated;
  };
  // The rows sit on both sides of the cap. A body of exactly 1000 bytes under a cap of 1000 is
  // whole, while one of 1001 keeps its first 1000 and is marked truncated. Being cut is still a
  // success with status 200, not an error.
  const std::vector<Case> cases = {
      {"/big?n=1000", 1000, 1000, false},
      {"/big?n=1001", 1000, 1000, true},
      {"/big?n=3000000", 70000, 70000, true},
      {"/big?n=0", 0, 0, false},
      {"/stream", 200000, 200000, true},  // an endless body ends at the cap
  };
  std::vector<std::optional<Result<Response>>> got(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Request r = get(server.url(cases[i].path));
    r.max_body = cases[i].cap;
    client.start(r, [&got, i](Result<Response> res) { got[i] = std::move(res); });
  }
  ASSERT_TRUE(run_until(ioc, [&] {
    for (auto& g : got)
      if (!g) return false;
    return true;
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_TRUE(got[i]->ok()) << got[i]->error().full();
    EXPECT_EQ((*got[i])->status, 200);
    EXPECT_EQ((*got[i])->body.size(), cases[i].size);
    EXPECT_EQ((*got[i])->truncated, cases[i].truncated);
  }
}

TEST(HttpClient, DeadlineEndsTheWholeRequest) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());
  Request r = get(server.url("/hang"));
  r.deadline = std::chrono::milliseconds(300);
  std::optional<Result<Response>> got;
  client.start(r, [&](Result<Response> res) { got = std::move(res); });
  ASSERT_TRUE(run_until(ioc, [&] { return got.has_value(); }));
  ASSERT_FALSE(got->ok());
  // The text must name the cause and, below, the URL, so that an error read on its own shows which
  // request ran out of time.
  EXPECT_NE(got->error().full().find("timed out"), std::string::npos) << got->error().full();
  EXPECT_NE(got->error().full().find(r.url), std::string::npos) << got->error().full();
}

TEST(HttpClient, CancelledRequestsEndAndTheClientGoesOn) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());

  // One by id, one through the awaiting coroutine's cancellation slot.
  std::optional<Result<Response>> by_id, by_slot;
  auto id = client.start(get(server.url("/hang")),
                         [&](Result<Response> r) { by_id = std::move(r); });
  // Must outlive the coroutine, whose cancellation slot refers to it.
  asio::cancellation_signal signal;
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        by_slot = co_await client.fetch(get(server.url("/hang")), asio::use_awaitable);
      },
      asio::bind_cancellation_slot(signal.slot(), asio::detached));
  // Waits until both requests are held at the server, so that the cancellations hit transfers in
  // flight and not ones that have yet to start.
  ASSERT_TRUE(run_until(ioc, [&] { return server.waiting == 2; }));
  client.cancel(id);
  signal.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(ioc, [&] { return by_id && by_slot; }));
  // Both ways must end in an error value. A cancelled `fetch` that threw instead would skip the
  // assignment and leave `by_slot` empty.
  for (auto* got : {&by_id, &by_slot}) {
    ASSERT_FALSE((*got)->ok());
    EXPECT_NE((*got)->error().full().find("request cancelled"), std::string::npos)
        << (*got)->error().full();
  }
  // Ending two transfers early must leave the client fit for new ones, so a plain request follows
  // on the same client.
  std::optional<Result<Response>> after;
  client.start(get(server.url("/echo")), [&](Result<Response> r) { after = std::move(r); });
  ASSERT_TRUE(run_until(ioc, [&] { return after.has_value(); }));
  ASSERT_TRUE(after->ok()) << after->error().full();
  EXPECT_EQ((*after)->status, 200);
}

TEST(HttpClient, ACutOrMissingReplyEndsAsAnErrorBeforeItsDeadline) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());
  // Each round first leaves a kept-alive connection for the failing request
  // to reuse (and curl to replace when it dies unanswered).
  for (int round = 0; round < 20; ++round) {
    std::optional<Result<Response>> warm;
    client.start(get(server.url("/echo")), [&](Result<Response> res) { warm = std::move(res); });
    ASSERT_TRUE(run_until(ioc, [&] { return warm.has_value(); }));
    ASSERT_TRUE(warm->ok());
    // Even rounds get no answer at all and odd rounds a body that breaks off, ten of each.
    Request r = get(server.url(round % 2 ? "/cut" : "/close"));
    r.deadline = std::chrono::seconds(90);
    std::optional<Result<Response>> got;
    client.start(r, [&](Result<Response> res) { got = std::move(res); });
    ASSERT_TRUE(run_until(ioc, [&] { return got.has_value(); }));
    ASSERT_FALSE(got->ok());
    // Any error will do except a timeout: the lost connection itself has to end the request, not
    // the 90 second deadline.
    EXPECT_EQ(got->error().full().find("timed out"), std::string::npos) << got->error().full();
  }
}

TEST(HttpClient, RequestsInFlightAreDroppedWithTheLastHandle) {
  Server server;
  asio::io_context ioc;
  asio::cancellation_signal signal;
  int called = 0;
  {
    Client client(ioc.get_executor());
    for (int i = 0; i < 5; ++i)
      client.start(get(server.url("/hang")), [&](Result<Response>) { ++called; });
    // And one awaited with a cancellation slot (which must not keep the
    // client alive: a leak would show at exit).
    asio::co_spawn(
        ioc,
        [&called, &client, url = server.url("/hang")]() -> asio::awaitable<void> {
          auto r = co_await client.fetch(get(url), asio::use_awaitable);
          (void)r;
          ++called;
        },
        asio::bind_cancellation_slot(signal.slot(), asio::detached));
    // Five started requests and one awaited make six. All must be in flight when the client goes
    // out of scope, or the test would only cover requests that never left.
    ASSERT_TRUE(run_until(ioc, [&] { return server.waiting == 6; }));
    // A copy kept inside a handler still waiting in the queue.
    asio::post(ioc, [copy = client] { (void)copy; });
  }
  ioc.restart();
  // `poll` runs what is ready without blocking. The first pass runs and frees the queued handler
  // with its copy of the client; further passes run whatever that release has queued, so a late
  // call of a request's handler would be counted.
  while (ioc.poll() > 0) {
  }
  // Dropped requests are not reported as cancelled: their handlers are destroyed without being
  // called.
  EXPECT_EQ(called, 0);
}

TEST(HttpClient, TransportFailuresAreErrorValues) {
  asio::io_context ioc;
  Client client(ioc.get_executor());
  // A port nothing listens on: bind one, then close it.
  unsigned short port;
  {
    asio::io_context tmp;
    // Port 0 asks the system for a free port. The acceptor closes at the end of this scope, after
    // which connections to that port are refused.
    tcp::acceptor a(tmp, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = a.local_endpoint().port();
  }
  // One failure from each stage: a connection refused, a scheme the client does not allow, and
  // text that is no URL. All must come back through the handler as values.
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(port) + "/x",
      "ftp://127.0.0.1/x",
      "not a url",
  };
  std::vector<std::optional<Result<Response>>> got(urls.size());
  for (size_t i = 0; i < urls.size(); ++i)
    client.start(get(urls[i]), [&got, i](Result<Response> r) { got[i] = std::move(r); });
  ASSERT_TRUE(run_until(ioc, [&] {
    for (auto& g : got)
      if (!g) return false;
    return true;
  }));
  for (size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    ASSERT_FALSE(got[i]->ok());
    // Each message starts with the method and the quoted URL as given, even when that text could
    // not be parsed.
    EXPECT_TRUE(got[i]->error().full().starts_with("GET \"" + urls[i] + "\": "))
        << got[i]->error().full();
  }
}

TEST(HttpClient, StreamedRepliesArriveInPiecesAfterTheirHead) {
  Server server;
  asio::io_context ioc;
  Client client(ioc.get_executor());
  struct Seen {
    std::vector<std::string> pieces;
    long head_status = 0;
    std::string head_type;
    std::optional<Result<Response>> done;
  };
  struct Case {
    std::string path;
    bool stop_after_first;  // the reader returns false on the first body piece
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/slow", false, "abbccc"},
      {"/stream", true, ""},  // an endless body ends when its reader stops
      {"/nothing", false, ""},
  };
  std::vector<Seen> seen(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Request r = get(server.url(cases[i].path));
    // The body takes longer than this deadline; the request has none.
    r.deadline = std::chrono::milliseconds(1);
    r.unlimited = true;
    r.connect_timeout = std::chrono::seconds(30);
    r.on_body = [&seen, i, stop = cases[i].stop_after_first](const Response& head, std::string_view piece) {
      auto& s = seen[i];
      // An empty piece stands for the end of the final reply's head. It comes once, before any
      // body bytes, and also when the reply has no body.
      if (piece.empty()) {
        s.head_status = head.status;
        s.head_type = head.header("content-type");
        return true;
      }
      // Copied, because the view points into the transport's buffer and is good only during this
      // call.
      s.pieces.emplace_back(piece);
      // Returning false ends the transfer. That counts as a success marked truncated, not as an
      // error.
      return !stop;
    };
    client.start(r, [&seen, i](Result<Response> res) { seen[i].done = std::move(res); });
  }
  ASSERT_TRUE(run_until(ioc, [&] {
    for (auto& s : seen)
      if (!s.done) return false;
    return true;
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    const auto& s = seen[i];
    ASSERT_TRUE(s.done->ok()) << s.done->error().full();
    std::string joined;
    for (const auto& p : s.pieces) joined += p;
    if (cases[i].stop_after_first) {
      // Once the reader has said stop, it must not be called again, even though the server goes on
      // sending.
      EXPECT_EQ(s.pieces.size(), 1u);
      EXPECT_TRUE((*s.done)->truncated);
    } else {
      // Compares the joined text because the pieces need not match the server's chunks: network
      // buffering may merge or split them.
      EXPECT_EQ(joined, cases[i].body);
      EXPECT_FALSE((*s.done)->truncated);
    }
    // Bytes given to a reader are not collected in the response as well.
    EXPECT_TRUE((*s.done)->body.empty());
    EXPECT_EQ(s.head_status, (*s.done)->status);
  }
  EXPECT_EQ(seen[0].head_status, 200);
  EXPECT_EQ(seen[0].head_type, "text/event-stream");
  EXPECT_EQ(seen[2].head_status, 404);
}

// A free loopback port: bound, then closed.
TEST(HttpClientBlocking, EachOptionEndsTheRequestItsOwnWay) {
  Server server;
  const std::string upload(200000, 'u');
  std::size_t largest_piece = 0;
  // Makes a source that owns its data and remembers in `at` how far it has got. Asked for 65536
  // bytes at a time, the 200000 bytes go out as three full pieces and one of 3392; after that `n`
  // is 0.
  auto source_of = [&largest_piece](std::string data) {
    return [&largest_piece, left = std::move(data), at = std::size_t{0}](
               char* buffer, std::size_t room) mutable -> Result<std::size_t> {
      // Records the room offered, not the bytes copied, since the check at the end is about how
      // much is asked for at once.
      largest_piece = std::max(largest_piece, room);
      const std::size_t n = std::min(room, left.size() - at);
      std::memcpy(buffer, left.data() + at, n);
      at += n;
      return n;
    };
  };

  Request put = get(server.url("/echo"));
  put.method = "PUT";
  put.body_size = upload.size();
  put.body_source = source_of(upload);

  Request failing_source = get(server.url("/echo"));
  failing_source.method = "PUT";
  // Ten bytes are promised, but the source fails on its first call. Its own text must become the
  // detail of the outcome.
  failing_source.body_size = 10;
  failing_source.body_source = [](char*, std::size_t) -> Result<std::size_t> {
    return mirvane::base::Error("the file went away");
  };

  Request too_long = get(server.url("/big?n=1001"));
  too_long.max_body = 1000;
  // Turns running past the cap into a failure; without it the body would be cut and the outcome
  // would be a success.
  too_long.fail_past_max_body = true;

  Request too_long_streamed = get(server.url("/stream"));
  too_long_streamed.max_body = 200000;
  too_long_streamed.fail_past_max_body = true;
  // The reader accepts everything, so only the cap can end this endless body.
  too_long_streamed.on_body = [](const Response&, std::string_view) { return true; };

  // Exactly at the cap, so the stricter setting must still let it through.
  Request fits = get(server.url("/big?n=1000"));
  fits.max_body = 1000;
  fits.fail_past_max_body = true;

  Request not_followed = get(server.url("/redirect"));
  // The 302 itself is then the result, and `redirect_url` holds the target as a full URL although
  // the server sent only "/echo".
  not_followed.follow_redirects = false;

  Request https_only = get(server.url("/echo"));
  https_only.https_only = true;

  Request hanging = get(server.url("/hang"));
  hanging.deadline = std::chrono::milliseconds(300);

  Request stalled = get(server.url("/hang"));
  // With no overall deadline, the stall limit alone can end this request. It reports the same
  // fault as the deadline case above.
  stalled.unlimited = true;
  stalled.stall_limit = std::chrono::seconds(1);

  // Names under .invalid are reserved and never resolve, so an answer can come only by way of the
  // proxy, which echoes the full URL it was given.
  Request proxied = get("http://upstream.invalid/echo");
  proxied.proxy = server.url("");

  const mirvane::testing::RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);

  struct Case {
    std::string name;
    Request request;
    Fault fault;
    std::string detail;  // the whole detail, or its start when it ends in '*'
    long status;
    std::string body;
    std::string redirect_url;
  };
  const std::vector<Case> cases = {
      {"upload", put, Fault::none, "", 200, "PUT\n\n" + upload, ""},
      {"source error", failing_source, Fault::other, "the file went away", 0, "", ""},
      {"too long", too_long, Fault::too_large, "response body too large", 0, "", ""},
      {"too long streamed", too_long_streamed, Fault::too_large, "response body too large", 0, "", ""},
      {"fits", fits, Fault::none, "", 200, std::string(1000, 'x'), ""},
      {"redirect not followed", not_followed, Fault::none, "", 302, "", server.url("/echo")},
      {"https only", https_only, Fault::other, "*", 0, "", ""},
      {"refused", get("http://127.0.0.1:" + std::to_string(refusing.port()) + "/x"), Fault::no_connection,
       "*", 0, "", ""},
      {"deadline", hanging, Fault::timed_out, "*", 0, "", ""},
      {"stalled", stalled, Fault::timed_out, "*", 0, "", ""},
      {"proxy", proxied, Fault::none, "", 200, "via proxy http://upstream.invalid/echo", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = fetch_blocking(c.request);
    EXPECT_EQ(got.fault, c.fault) << got.detail;
    // The star is removed and the rest must be the start of the detail. A lone "*" leaves an empty
    // prefix, which accepts any text; it is used where the wording is not fixed by the test.
    if (c.detail.ends_with('*'))
      EXPECT_TRUE(got.detail.starts_with(c.detail.substr(0, c.detail.size() - 1))) << got.detail;
    else
      EXPECT_EQ(got.detail, c.detail);
    // A failed outcome is judged by its fault and detail alone, so the status and body columns of
    // those rows are not compared.
    if (!got.ok()) continue;
    EXPECT_EQ(got.response.status, c.status);
    EXPECT_EQ(got.response.body, c.body);
    EXPECT_EQ(got.response.redirect_url, c.redirect_url);
  }
  // Every piece asked of the source fits 64 KiB.
  EXPECT_GT(largest_piece, 0u);
  EXPECT_LE(largest_piece, 64u << 10);
}

TEST(HttpClientBlocking, AnOutcomeReadsAsTheAsyncClientsResult) {
  Server server;
  Request cut = get(server.url("/big?n=1001"));
  cut.max_body = 1000;
  cut.fail_past_max_body = true;
  // `result` takes the request because the outcome's detail lacks the method and URL. They are put
  // in front here, which gives the same form as the asynchronous client's errors.
  auto failed = fetch_blocking(cut).result(cut);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "GET \"" + cut.url + "\": response body too large");

  Request fine = get(server.url("/echo"));
  auto ok = fetch_blocking(fine).result(fine);
  ASSERT_TRUE(ok.ok()) << ok.error().full();
  EXPECT_EQ(ok->body, "GET\n\n");
}

}  // namespace
}  // namespace mirvane::base::http
