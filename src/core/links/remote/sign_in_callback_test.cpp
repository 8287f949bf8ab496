/*
 * Tests the sign-in callback on two levels. The judgement and the page bytes are compared as plain
 * strings, with no sockets involved. The handler itself runs over real loopback connections: a
 * server io_context runs on its own thread, blocking client sockets play the browser, and each
 * outcome comes back to the test through a future. A server coroutine has to be spawned before the
 * test waits for a reply, because the client reads until the server closes.
 */
#include "base/net/asio_names.h"
#include "core/links/remote/sign_in_callback.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace mirvane::core::remote {
namespace {

using Kind = CallbackOutcome::Kind;

// As long as a state from new_sign_in_state, and made of a character that needs no escaping, so
// the tests can paste it into a query as it is.
const std::string kState(64, 'c');

// Serves exactly one connection. The socket belongs to this coroutine, so it closes when the
// coroutine ends, and that close is what finishes the client's read.
asio::awaitable<CallbackOutcome> serve_once(asio::ip::tcp::acceptor& acceptor, bool answer_after) {
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  auto outcome = co_await handle_sign_in_callback(socket, kState);
  // For a code the handler has sent nothing yet, so the page is the caller's to send. With
  // `answer_after` false the connection closes without one.
  if (answer_after && outcome.kind == Kind::code) {
    std::string page = signed_in_page_text("box");
    (void)co_await send_sign_in_page(socket, 200, std::move(page));
  }
  co_return outcome;
}

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// Runs the judgement over a table of heads. Status 0 stands both for a code and for a request that
// gets no answer, so the outcome's kind is compared as well as the status.
TEST(SignInCallback, JudgesTheRequestHead) {
  struct Case {
    std::string head;
    int status;
    std::string page;
    Kind kind;
    std::string code;
  };
  const std::string cb = "/api/wumbra/login/callback";
  // The second row repeats `state`: "nope" comes first and the right value later, and the code is
  // still taken, so the last value counts. An empty `code` gives the same result as
  // `error=access_denied`, while a wrong or absent state keeps the sign-in waiting.
  const Case cases[] = {
      {get(cb + "?state=" + kState + "&code=k1"), 0, "", Kind::code, "k1"},
      {get(cb + "?state=nope&state=" + kState + "&code=k2"), 0, "", Kind::code, "k2"},
      {get("/favicon.ico"), 404, "Not found", Kind::keep_waiting, ""},
      {get(cb + "/?state=" + kState + "&code=k"), 404, "Not found", Kind::keep_waiting, ""},
      {get(cb + "?state=wrong&code=k"), 400, "This sign-in link is unknown or expired.", Kind::keep_waiting, ""},
      {get(cb + "?code=k"), 400, "This sign-in link is unknown or expired.", Kind::keep_waiting, ""},
      {get(cb + "?state=" + kState + "&error=access_denied"), 400, "Sign-in was not approved.",
       Kind::not_approved, ""},
      {get(cb + "?state=" + kState + "&code="), 400, "Sign-in was not approved.", Kind::not_approved, ""},
      {get(":99999/x"), 400, "Bad request", Kind::keep_waiting, ""},
      {"POST " + cb + "?state=" + kState + "&code=k HTTP/1.1\r\n\r\n", 0, "", Kind::keep_waiting, ""},
      {"get " + cb + " HTTP/1.1\r\n\r\n", 0, "", Kind::keep_waiting, ""},
      {"GET\r\n\r\n", 0, "", Kind::keep_waiting, ""},
      {"", 0, "", Kind::keep_waiting, ""},
      // No line feed at all: the whole text is the request line.
      {"GET " + cb + "?state=" + kState + "&code=k3", 0, "", Kind::code, "k3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    auto j = judge_sign_in_callback(c.head, kState);
    EXPECT_EQ(j.status, c.status);
    EXPECT_EQ(j.page, c.page);
    EXPECT_EQ(j.outcome.kind, c.kind);
    EXPECT_EQ(j.outcome.code, c.code);
  }
}

TEST(SignInCallback, PageBytes) {
  const std::string page = sign_in_page_bytes(500, sign_in_failed_page_text("a < b & \"c\" — é"));
  // The quotes stay as they are because the message stands in element text, where only the markup
  // characters need escaping.
  const std::string body =
      "<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width,initial-scale=1\">"
      "<title>Mirvane</title><body style=\"font:16px -apple-system,system-ui,sans-serif;padding:48px 24px;"
      "text-align:center;color:#333\"><p>Sign-in failed: a &lt; b &amp; \"c\" — é</p></body>";
  // Content-Length counts bytes, not characters. In UTF-8 the dash takes three bytes and the
  // accented letter two, so a count of characters would come out 3 too small and cut the page's
  // end.
  EXPECT_EQ(page, "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html; charset=utf-8\r\n"
                  "Content-Length: " + std::to_string(body.size()) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
  EXPECT_TRUE(sign_in_page_bytes(404, "Not found").starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(sign_in_page_bytes(400, "x").starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_EQ(signed_in_page_text("box"), "Signed in as box. You can return to Mirvane.");
  EXPECT_EQ(signed_in_page_text(""), "Signed in as this device. You can return to Mirvane.");
}

// A real loopback connection: the request arrives in pieces; the handler
// answers a wrong path at once and holds the connection that brings the
// code until the caller sends the result page.
TEST(SignInCallback, OnARealConnection) {
  asio::io_context io;
  // Port 0 lets the system choose a free port, which is why the endpoint is read back. The
  // acceptor listens from here on, so a client can connect before async_accept is pending.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto endpoint = acceptor.local_endpoint();
  // Keeps run() from returning in the gaps between the three connections, when no coroutine is
  // pending.
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });

  auto serve_one = [&](bool answer_after) {
    return asio::co_spawn(io, serve_once(acceptor, answer_after), asio::use_future);
  };
  // Sends the pieces and reads until the server closes. The error code takes the end of file that
  // ends a normal reply, which would otherwise be thrown.
  auto exchange = [&](const std::vector<std::string>& pieces) {
    asio::io_context client_io;
    asio::ip::tcp::socket s(client_io);
    s.connect(endpoint);
    for (const auto& p : pieces) asio::write(s, asio::buffer(p));
    std::string reply;
    boost::system::error_code ec;
    asio::read(s, asio::dynamic_buffer(reply), ec);
    return reply;
  };

  auto first = serve_one(true);
  // The cuts fall inside "HTTP/1.1" and before the closing blank line, so the handler has to join
  // several reads before it can judge.
  const std::string reply_404 = exchange({"GET /favicon.ico HT", "TP/1.1\r\nHost: x\r\n", "\r\n"});
  EXPECT_EQ(first.get().kind, Kind::keep_waiting);
  EXPECT_TRUE(reply_404.starts_with("HTTP/1.1 404 Not Found\r\n")) << reply_404;

  auto second = serve_one(true);
  // Here `code` stands before `state`, unlike in the table above: the order of the pairs must not
  // matter.
  const std::string ok = exchange({get("/api/wumbra/login/callback?code=zz&state=" + kState)});
  auto outcome = second.get();
  EXPECT_EQ(outcome.kind, Kind::code);
  EXPECT_EQ(outcome.code, "zz");
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n")) << ok;
  EXPECT_NE(ok.find("Signed in as box."), std::string::npos) << ok;

  // A head that never ends is judged once more than 16 KiB are held.
  auto third = serve_one(false);
  // There is no blank line, and the 20000 filler bytes alone exceed 16384. The request line is
  // complete at the front, so the code can still be found.
  const std::string filler = "GET /api/wumbra/login/callback?state=" + kState + "&code=big HTTP/1.1\r\nX: " +
                             std::string(20000, 'a');
  // Runs on its own thread because the test's thread waits in third.get(). The server may close
  // with bytes still unread, so write and read both take an error code instead of throwing.
  std::thread client([&] {
    asio::io_context client_io;
    asio::ip::tcp::socket s(client_io);
    s.connect(endpoint);
    boost::system::error_code ec;
    asio::write(s, asio::buffer(filler), ec);
    std::string reply;
    asio::read(s, asio::dynamic_buffer(reply), ec);
  });
  auto big = third.get();
  EXPECT_EQ(big.kind, Kind::code);
  EXPECT_EQ(big.code, "big");
  // All three futures are done, so no accept is pending. The runner must be joined before `io` is
  // destroyed, and destroying a thread that is still joinable would end the program.
  acceptor.close();
  work.reset();
  io.stop();
  runner.join();
  client.join();
}

// A peer that sends its head one byte now and then is cut once the head's
// time is over, however often a byte arrives.
TEST(SignInCallback, TheHeadHasOneDeadline) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto endpoint = acceptor.local_endpoint();
  // Spawned before the runner starts, so run() finds work and needs no guard. It returns by itself
  // once this coroutine is done, and the join at the end relies on that.
  auto handled = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<CallbackOutcome> {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        co_return co_await handle_sign_in_callback(socket, kState, CallbackStyle::command_line,
                                                   std::chrono::milliseconds(300));
      },
      asio::use_future);
  std::thread runner([&] { io.run(); });

  asio::io_context client_io;
  asio::ip::tcp::socket s(client_io);
  s.connect(endpoint);
  // The read in the loop only probes whether the server has closed. Blocking there would stop the
  // slow stream of bytes.
  s.non_blocking(true);
  const std::string head = get("/api/wumbra/login/callback?state=" + kState + "&code=slow");
  // Far more bytes than fit in the deadline at this pace.
  bool cut = false;
  // 250 rounds of 20 ms last about 5 s against a limit of 300 ms. By then only some 15 bytes of a
  // head of over 100 have gone out.
  for (size_t i = 0; i < 250 && !cut; ++i) {
    boost::system::error_code ec;
    // Leaving out the last 4 bytes keeps the closing blank line from ever being sent, even if the
    // index wraps round.
    asio::write(s, asio::buffer(head.data() + i % (head.size() - 4), 1), ec);
    char byte = 0;
    s.read_some(asio::buffer(&byte, 1), ec);
    // "Would block" means open with nothing to read. Another error, such as end of file or a
    // reset, means the server has closed.
    cut = ec && ec != asio::error::would_block && ec != asio::error::try_again;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(cut) << "the connection stayed open while bytes kept coming";
  EXPECT_EQ(handled.get().kind, Kind::keep_waiting);
  runner.join();
}

}  // namespace
}  // namespace mirvane::core::remote
