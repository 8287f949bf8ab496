/*
 * Runs the gateway client against local HTTP servers and checks both what it sends and what it
 * makes of the replies. StubHttp answers from a fixed table of paths, while LoopbackHttp runs a
 * handler that can record requests or write raw bytes on the socket. Each test builds an endpoint
 * from its server's port and drives the coroutines to their end with run_async. Data that handlers
 * collect is guarded by a mutex, since the test body reads it too.
 */
#include "core/links/jovix/jovix_http.h"

#include "base/net/asio_names.h"
#include "loopback_http.h"
#include "platform/process.h"
#include "run_async.h"
#include "scoped_env.h"
#include "stub_http.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace mirvane::core::jovix {
namespace {

namespace codec = base::codec;
using mirvane::testing::run_async;
using mirvane::testing::StubHttp;
using Answer = StubHttp::Answer;

// The port is the number after the last colon of the stub's address. It has to be right, because
// the client connects by port and uses the address only in error texts.
SidecarEndpoint endpoint_for(const StubHttp& stub) {
  const std::string url = stub.url();
  const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  return SidecarEndpoint{url, "jovix_local_t", port};
}

using Gateway = mirvane::testing::LoopbackHttp;

SidecarEndpoint endpoint_of(const Gateway& gw) {
  return SidecarEndpoint{gw.url(""), "jovix_local_t", gw.port()};
}

// Writes `text` on the connection itself and then holds it open, silent,
// until the server stops.
asio::awaitable<bool> write_and_hold(Gateway::Socket& socket, std::string text) {
  // as_tuple turns a write error into a value, so a client that has already gone does not throw
  // out of the handler. Empty text skips the write, and the client then sees no response at all.
  if (!text.empty()) co_await asio::async_write(socket, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  // An hour is far beyond the time limits used here, so it is the client that gives up first.
  asio::steady_timer forever(socket.get_executor(), std::chrono::hours(1));
  (void)co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
  // False goes with a reply written on the socket directly; handlers that fill in the response
  // return true.
  co_return false;
}

// An empty string stands for success. Otherwise the text has its contexts in front of the cause,
// joined by ": ".
std::string call_error(const SidecarEndpoint& ep, const std::string& path) {
  auto r = run_async(jovix_call_json(ep, gateway_call(HttpMethod::get, path)));
  return r.ok() ? "" : r.error().full();
}

TEST(JovixHttp, UnsuccessfulAndUnreadableRepliesGiveTheirTexts) {
  // The stub's write of a body we stop reading must not end the test.
  platform::ignore_broken_pipe_signal();
  // The table covers the gateway's error body with and without usable fields, plain text, a
  // redirect, and 2xx bodies that are valid, empty, malformed or too long.
  StubHttp stub({
      {"/v1/inactive", {409, R"({"error":{"code":"account_inactive","message":"account is expired"}})", {}}},
      {"/v1/numeric", {400, R"({"error":{"code":5,"message":"bad"}})", {}}},
      {"/v1/nomessage", {500, R"( {"error":{"code":"x"}} )", {}}},
      {"/v1/plain", {404, "nope\n", {}}},
      {"/v1/empty", {200, "", {}}},
      {"/v1/redirect", {302, " moved ", {{"Location", "http://example.com/"}}}},
      {"/v1/null", {200, "null", {}}},
      {"/v1/ok", {200, "{\"a\":1}\n", {}}},
      {"/v1/trailing", {200, "{} x", {}}},
      {"/v1/huge", {200, "\"" + std::string(kReplyBodyLimit + 10, 'a') + "\"", {}}},
      {"/v1/long", {500, std::string(10000, 'b'), {}}},
  });
  const auto ep = endpoint_for(stub);
  EXPECT_EQ(call_error(ep, "/v1/inactive"), "account_inactive: account is expired");
  // The code is a number, so the fallback name takes its place while the message is kept.
  EXPECT_EQ(call_error(ep, "/v1/numeric"), "jovix_error: bad");
  // Without a message the whole body is quoted, with its outer spaces trimmed.
  EXPECT_EQ(call_error(ep, "/v1/nomessage"), R"(jovix HTTP 500: {"error":{"code":"x"}})");
  EXPECT_EQ(call_error(ep, "/v1/plain"), "jovix HTTP 404: nope");
  EXPECT_EQ(call_error(ep, "/v1/empty").substr(0, 30), "invalid JSON from jovix /v1/em");
  // The two colons in a row enclose the quoted body, which is empty.
  EXPECT_TRUE(call_error(ep, "/v1/empty").starts_with("invalid JSON from jovix /v1/empty: : "));
  // The 302 comes back as an error, which shows that the Location header was not followed.
  EXPECT_EQ(call_error(ep, "/v1/redirect"), "jovix HTTP 302: moved");
  // A null reply is a valid general value, not an unreadable one.
  EXPECT_EQ(call_error(ep, "/v1/null"), "");
  EXPECT_EQ(call_error(ep, "/v1/ok"), "");
  EXPECT_TRUE(call_error(ep, "/v1/trailing").starts_with("invalid JSON from jovix /v1/trailing: {} x: "));
  // With its quotes the body is 12 bytes over the limit. It is dropped, and the 200 is then read
  // as JSON from an empty text, hence the same form as for /v1/empty.
  EXPECT_TRUE(call_error(ep, "/v1/huge").starts_with("invalid JSON from jovix /v1/huge: : "));
  // The quote is cut at 4096 bytes; the 16 bytes of "jovix HTTP 500: " and the 3 of the ellipsis
  // make 4115.
  EXPECT_LT(call_error(ep, "/v1/long").size(), 4200u);

  // The typed readers.
  StubHttp typed({
      {"/v1/messages", {200, R"({"sent":2})", {}}},
      {"/v1/accounts", {200, R"({"accounts":null})", {}}},
  });
  const auto tep = endpoint_for(typed);
  auto sent = run_async(jovix_send_message(tep, SendMessageReq{"a", "c", "hi", "markdown", {}}));
  ASSERT_FALSE(sent.ok());
  // The reply is well-formed JSON, so the error comes from the record reader and names the field
  // it misses.
  EXPECT_TRUE(sent.error().full().starts_with(R"(invalid JSON from jovix /v1/messages: {"sent":2}: missing field `ok`)"))
      << sent.error().full();
  // A null list is refused and not taken as an empty one.
  auto list = run_async(jovix_call_record<AccountsResp>(tep, gateway_call(HttpMethod::get, "/v1/accounts")));
  ASSERT_FALSE(list.ok());
  EXPECT_TRUE(list.error().full().starts_with("invalid JSON from jovix /v1/accounts: "));
}

TEST(JovixHttp, IdsAreOnePathSegmentAndNoProxyIsUsed) {
  StubHttp proxy({});
  mirvane::testing::ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, proxy.url());
  // The exemption lists are removed as well; otherwise they could keep the proxy unused even if
  // the client did consult the environment.
  env.set("no_proxy", std::nullopt);
  env.set("NO_PROXY", std::nullopt);
  StubHttp stub({{"/v1/events/evt_0123456789abcdef01234567/ack", {200, R"({"ok":true})", {}}}});
  const auto ep = endpoint_for(stub);
  EXPECT_TRUE(run_async(jovix_ack_event(ep, "evt_0123456789abcdef01234567")).ok());
  // Slashes, dots and a space would change the path if sent as they are. The stub has no answer
  // for the encoded path, so the 404 is expected and the recorded request is what matters.
  auto r = run_async(jovix_ack_event(ep, "a/../b c"));
  EXPECT_EQ(r.error().full(), "jovix HTTP 404: not found");
  EXPECT_EQ(stub.requests(), (std::vector<std::string>{"/v1/events/evt_0123456789abcdef01234567/ack",
                                                       "/v1/events/a%2F..%2Fb%20c/ack"}));
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(JovixHttp, AGatewayThatIsNotThereCannotBeReached) {
  // The test relies on nothing listening on port 1, so connecting fails before any head arrives.
  SidecarEndpoint ep{"http://127.0.0.1:1", "t", 1};
  auto r = run_async(jovix_call_json(ep, gateway_call(HttpMethod::del, "/v1/accounts/x")));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().full().starts_with("could not reach jovix at http://127.0.0.1:1/v1/accounts/x: "))
      << r.error().full();
}

// What goes out: the method, the token, the agent's name, the body's type
// and no Accept header when none is asked for.
TEST(JovixHttp, RequestsCarryTheTokenAndTheirMethod) {
  std::mutex mu;
  std::vector<Gateway::Request> seen;
  Gateway gw([&](Gateway::Socket&, const Gateway::Request& req, Gateway::Response& res) -> asio::awaitable<bool> {
    {
      // The lock has a scope of its own, so it is released before the handler finishes its answer.
      std::lock_guard lock(mu);
      seen.push_back(req);
    }
    res.body() = R"({"ok":true})";
    co_return true;
  });
  const auto ep = endpoint_of(gw);
  auto body = codec::parse_value(R"({"a":1})");
  auto posted = run_async(jovix_call_json(ep, gateway_call(HttpMethod::post, "/v1/p", std::move(*body))));
  ASSERT_TRUE(posted.ok()) << posted.error().full();
  ASSERT_TRUE(run_async(jovix_call_json(ep, gateway_call(HttpMethod::del, "/v1/d"))).ok());
  // Calls jovix_exchange directly, since GatewayCall has no field for the Accept header. The
  // method stays at its default, GET.
  Exchange bare;
  bare.path = "/v1/g";
  bare.accept.clear();
  auto got = run_async(jovix_exchange(ep, bare));
  ASSERT_TRUE(got.ok()) << got.error().full();
  std::lock_guard lock(mu);
  // The requests ran one after another, so the indexes below follow the order of the calls. The
  // assertion stops the test before a missing entry is read.
  ASSERT_EQ(seen.size(), 3u);
  namespace bh = boost::beast::http;
  EXPECT_EQ(seen[0].method(), bh::verb::post);
  EXPECT_EQ(seen[0].target(), "/v1/p");
  EXPECT_EQ(seen[0][bh::field::content_type], "application/json");
  EXPECT_EQ(seen[0].body(), R"({"a":1})");
  EXPECT_EQ(seen[1].method(), bh::verb::delete_);
  EXPECT_EQ(seen[1].target(), "/v1/d");
  EXPECT_EQ(seen[1][bh::field::accept], "application/json");
  EXPECT_EQ(seen[2].method(), bh::verb::get);
  EXPECT_EQ(seen[2].count(bh::field::accept), 0u);
  for (const auto& r : seen) {
    EXPECT_EQ(r[bh::field::authorization], "Bearer jovix_local_t");
    EXPECT_EQ(r[bh::field::user_agent], jovix_user_agent());
  }
}

// A body goes out as its compact JSON, the same text the codec writes, a
// send with files of a few megabytes as much as a small call; a body that
// cannot be written (text that is not UTF-8) goes as null.
TEST(JovixHttp, BodiesAreSentAsTheirCompactJson) {
  std::mutex mu;
  std::vector<std::string> bodies;
  Gateway gw([&](Gateway::Socket&, const Gateway::Request& req, Gateway::Response& res) -> asio::awaitable<bool> {
    {
      std::lock_guard lock(mu);
      bodies.push_back(req.body());
    }
    res.body() = R"({"ok":true,"sent":1})";
    co_return true;
  });
  const auto ep = endpoint_of(gw);
  // Quotes, a newline and a non-ASCII character make the codec deal with more than plain letters.
  SendMessageReq req{"acc", "42", "Here \"they\" are.\n\u00e9", "markdown", {}};
  for (int i = 0; i < 3; ++i) {
    OutboundMedia m;
    // Each file differs in length, letter and name, so a swapped or shortened one would change the
    // JSON.
    m.data = std::string((std::size_t{1} << 20) + static_cast<std::size_t>(i), static_cast<char>('A' + i));
    m.filename = "picture-" + std::to_string(i) + ".png";
    req.media.push_back(std::move(m));
  }
  auto as_value = codec::to_value(req);
  ASSERT_TRUE(as_value.ok());
  const auto expected = codec::to_json(*as_value);
  ASSERT_TRUE(expected.ok());
  auto sent = run_async(jovix_send_message(ep, req));
  ASSERT_TRUE(sent.ok()) << sent.error().full();

  // Raw literals leave the backslashes in place, so it is the JSON parser that resolves the
  // escapes.
  const std::vector<std::string> texts = {R"({})", R"([])", R"({"a":[1,-2,3.5,true,null,"x"],"b":{"c":{}}})",
                                          R"("tab\tquote\"slash\\ \u0001 \u00e9")"};
  for (const auto& text : texts) {
    auto v = codec::parse_value(text);
    ASSERT_TRUE(v.ok()) << text;
    auto call = gateway_call(HttpMethod::post, "/v1/p", std::move(*v));
    ASSERT_TRUE(run_async(jovix_call_json(ep, std::move(call))).ok()) << text;
  }
  // The byte 0xFF never occurs in UTF-8, so the writer refuses this value. The call itself must
  // still succeed.
  ASSERT_TRUE(run_async(jovix_call_json(ep, gateway_call(HttpMethod::post, "/v1/p",
                                                         codec::Value(std::string("bad \xff byte"))))).ok());

  std::lock_guard lock(mu);
  // One send, four texts and the unwritable value make six bodies. The send is at index 0 and text
  // i at i + 1.
  ASSERT_EQ(bodies.size(), texts.size() + 2);
  // Compared with == inside EXPECT_TRUE, so a mismatch prints two sizes and not megabytes of text.
  EXPECT_TRUE(bodies[0] == *expected) << bodies[0].size() << " bytes against " << expected->size();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto v = codec::parse_value(texts[i]);
    // The expected text is what the codec writes for the parsed value, not the literal, whose
    // escapes may be spelled differently.
    auto text = codec::to_json(*v);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(bodies[i + 1], *text);
  }
  EXPECT_EQ(bodies.back(), "null");
}

// Bytes that are not UTF-8 are replaced in a reply read as text (so an
// error quotes them as U+FFFD) and kept in one read raw.
TEST(JovixHttp, ARepliedBodyThatIsNotUtf8IsCleanedUnlessRaw) {
  Gateway gw([](Gateway::Socket&, const Gateway::Request&, Gateway::Response& res) -> asio::awaitable<bool> {
    // A status outside 2xx makes the error quote the body, which is how call_error gets to see the
    // replaced byte.
    res.result(500);
    res.set(boost::beast::http::field::content_type, "text/plain");
    res.body() = "bad \xff!";
    co_return true;
  });
  const auto ep = endpoint_of(gw);
  EXPECT_EQ(call_error(ep, "/v1/x"), "jovix HTTP 500: bad \xEF\xBF\xBD!");
  Exchange raw;
  raw.path = "/v1/x";
  // Skips the UTF-8 replacement, so the same reply must come back byte for byte.
  raw.raw = true;
  auto got = run_async(jovix_exchange(ep, raw));
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(got->status, 500u);
  EXPECT_EQ(got->body, "bad \xff!");
  EXPECT_EQ(got->content_type, "text/plain");
  EXPECT_TRUE(got->complete);
}

// The time limit covers the whole exchange: a gateway that never answers
// cannot be reached, one that stops inside its body leaves a reply whose
// body is unread.
TEST(JovixHttp, ASlowGatewayMeetsTheTimeLimit) {
  Exchange x;
  x.path = "/v1/slow";
  // Each exchange below gets its own copy of `x` and so its own 300 ms.
  x.limit = std::chrono::milliseconds(300);
  Gateway silent([](Gateway::Socket& s, const Gateway::Request&, Gateway::Response&) {
    return write_and_hold(s, "");
  });
  auto none = run_async(jovix_exchange(endpoint_of(silent), x));
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().full().starts_with("could not reach jovix at " + silent.url("/v1/slow") + ": "))
      << none.error().full();

  Gateway stalled([](Gateway::Socket& s, const Gateway::Request&, Gateway::Response&) {
    // The head promises 10 bytes and only 2 follow, so the limit expires inside the body, after
    // the status and headers have been stored.
    return write_and_hold(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Disposition: inline\r\n\r\n{\"");
  });
  auto cut = run_async(jovix_exchange(endpoint_of(stalled), x));
  ASSERT_TRUE(cut.ok()) << cut.error().full();
  EXPECT_EQ(cut->status, 200u);
  EXPECT_EQ(cut->content_disposition, "inline");
  EXPECT_FALSE(cut->complete);
  // This flag tells a body that was cut off from one that was over the size limit; both have
  // complete false.
  EXPECT_FALSE(cut->too_long);
  // The two bytes that did arrive are not handed out, so a partial body cannot pass for a whole
  // one.
  EXPECT_EQ(cut->body, "");
}

}  // namespace
}  // namespace mirvane::core::jovix
