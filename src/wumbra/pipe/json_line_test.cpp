#include "wumbra/pipe/json_line.h"

#include "base/runtime.h"
#include "run_async.h"
#include "wumbra/pipe/stream_test_support.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

namespace asio = boost::asio;
namespace codec = mirvane::base::codec;
using mirvane::testing::run_async;

// The other side of a request: it reads the request line, then sends
// `answer` and ends its writing.
struct Exchange {
  std::string answer;
  mirvane::base::Result<codec::Value> reply = mirvane::base::Error("not run");
  std::string request_seen;
  std::string after;  // what the requester can still read after the reply
};

Exchange exchange(std::string answer) {
  auto [a, b] = pipe_pair();
  return run_async([](std::shared_ptr<PipeEnd> a, std::shared_ptr<PipeEnd> b,
                      std::string answer) -> asio::awaitable<Exchange> {
    Exchange ex;
    ex.answer = answer;
    codec::Value req = codec::Value::object();
    req.set("ping", true);
    req.set("name", "a\nb");
    // The answer is sent before the request is read: the pipe holds it.
    co_await put(*b, answer);
    b->shutdown_write();
    ex.reply = co_await peer_send_request(*a, req);
    auto line = co_await peer_read_line(*b);
    if (line.ok() && *line) ex.request_seen = **line;
    std::uint8_t buf[64];
    for (;;) {
      auto n = co_await a->read_some(buf);
      if (!n || *n == 0) break;
      ex.after.append(reinterpret_cast<char*>(buf), *n);
    }
    co_return ex;
  }(a, b, std::move(answer)));
}

TEST(JsonLine, RequestAndReplyRules) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> error;  // expected failure text
    std::string after = "";
  };
  const std::vector<Case> cases = {
      {"plain reply", "{\"ok\":true}\n", std::nullopt},
      {"white space around the value", "  {\"ok\":true} \r\n", std::nullopt},
      {"string error fails with its text", "{\"error\":\"no such service\"}\n", "no such service"},
      {"numeric error is a reply", "{\"error\":5}\n", std::nullopt},
      {"not an object is a reply", "[1,2]\n", std::nullopt},
      {"closed before the line feed", "{\"ok\":tr", "the device closed the connection"},
      {"closed with nothing", "", "the device closed the connection"},
      {"bytes after the reply stay in the link", "{\"ok\":1}\nRAW\x01", std::nullopt, "RAW\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange ex = exchange(c.answer);
    EXPECT_EQ(ex.request_seen, "{\"ping\":true,\"name\":\"a\\nb\"}");
    if (c.error) {
      ASSERT_FALSE(ex.reply.ok());
      EXPECT_EQ(ex.reply.error().full(), *c.error);
    } else {
      EXPECT_TRUE(ex.reply.ok()) << ex.reply.error().full();
    }
    EXPECT_EQ(ex.after, c.after);
  }
  Exchange bad = exchange("{\"ok\":true} x\n");
  EXPECT_FALSE(bad.reply.ok());
  Exchange error_member = exchange("{\"error\":5,\"x\":[]}\n");
  ASSERT_TRUE(error_member.reply.ok());
  EXPECT_EQ(error_member.reply->find("error")->as_u64(), 5u);
}

TEST(JsonLine, LongestLineIsAcceptedOneMoreByteIsNot) {
  for (std::size_t len : {kMaxLineBytes, kMaxLineBytes + 1}) {
    auto [a, b] = pipe_pair();
    auto got = run_async([](std::shared_ptr<PipeEnd> a, std::shared_ptr<PipeEnd> b,
                            std::size_t len)
                             -> asio::awaitable<mirvane::base::Result<std::optional<std::string>>> {
      std::string line(len, 'a');
      line += '\n';
      co_await put(*a, line);
      co_return co_await peer_read_line(*b);
    }(a, b, len));
    if (len == kMaxLineBytes) {
      ASSERT_TRUE(got.ok() && *got);
      EXPECT_EQ((*got)->size(), len);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().full(), kLineTooLong);
    }
  }
}

TEST(JsonLine, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                      // a truncated character is one replacement
      {"\xE2\x82" "x", r + "x"},
      {"\xED\xA0\x80", r + r + r},          // a surrogate: each byte is invalid
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", r + r},                  // overlong
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace wumbra
