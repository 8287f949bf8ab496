/*
 * Feeds byte chunks to SseSplitter and JSON text to jovix_parse_event, and compares the results
 * with tables of expected values. The stream cases go through a helper that runs one splitter over
 * a whole list of chunks, so state carried from chunk to chunk is tested too. The event cases
 * cover missing, null, repeated, mistyped and unknown fields, and compare the opening words of the
 * errors.
 */
#include "core/links/im_bridge/im_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core::im {
namespace {

// One splitter serves the whole list, so a line or a character may begin in one chunk and end in a
// later one. A message with an id comes back as "id|data", e.g. "evt_1|p", so one string
// comparison checks both.
std::vector<std::string> cut(const std::vector<std::string>& chunks, std::size_t max_line = 1 << 20) {
  SseSplitter s(max_line);
  std::vector<SseMessage> out;
  for (const auto& c : chunks) s.feed(c, out);
  std::vector<std::string> data;
  for (auto& m : out) data.push_back(m.id.empty() ? m.data : m.id + "|" + m.data);
  return data;
}

// The last check uses a limit of 64: its first line is 206 bytes over two chunks, and the first
// chunk is past the limit before any line end. The splitter must go on skipping into the second
// chunk, then recover at the blank line to yield "ok".
TEST(ImBridgeStream, CutsMessagesFromChunks) {
  using V = std::vector<std::string>;
  struct Case {
    V chunks;
    V want;
  };
  // Comment lines, and blocks without a data line, yield no message, hence the empty expectations.
  const Case cases[] = {
      {{": ready\n\n", ": ping\n\n"}, {}},
      {{"data: {\"a\":1}\n\n", "data:{\"a\":1}\n\n"}, {"{\"a\":1}", "{\"a\":1}"}},
      {{"data: one\ndata: two\n\n"}, {"one\ntwo"}},
      {{"data: x\r\n\r\n"}, {"x"}},
      {{"event: message\n\n"}, {}},
      {{"id: evt_1\ndata: p\n\n"}, {"evt_1|p"}},
      {{"da", "ta: sp", "lit\n", "\n"}, {"split"}},
      // A character split between chunks, and bytes that are not UTF-8.
      {{"data: \xC3", "\xA9\n\n"}, {"\xC3\xA9"}},
      {{"data: \xFF!\n\n"}, {"\xEF\xBF\xBD!"}},
      {{"garbage\nretry: 5\n\n"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c.chunks), c.want);
  // A line past the limit loses its message, not the next one.
  EXPECT_EQ(cut({"data: " + std::string(100, 'x'), std::string(100, 'y') + "\n\n", "data: ok\n\n"}, 64),
            V{"ok"});
}

TEST(ImBridgeStream, EventsReadStrictly) {
  // "appId" is not in EventAccount's layout, so the cases that succeed also show that an unknown
  // field is passed over.
  const std::string account = R"("account":{"id":"acc_1","channel":"telegram","appId":"x"})";
  struct Case {
    std::string json;
    std::string error;  // prefix; "" reads
  };
  // A null "message" reads as absent because the field is optional; a null "media" is an error
  // because it is a plain vector. Field names are case-sensitive: "chatid" counts as unknown,
  // which leaves `chatId` missing.
  const Case cases[] = {
      {R"({"id":"e","type":"account.connected","createdAt":"t",)" + account + "}", ""},
      {R"({"id":"e","type":"t",)" + account + R"(,"message":null})", ""},
      {R"({"type":"t",)" + account + "}", "missing field `id`"},
      {R"({"id":"e","type":"t"})", "missing field `account`"},
      {R"({"id":"e","id":"f","type":"t",)" + account + "}", "duplicate field `id`"},
      {R"({"id":"e","type":"t",)" + account + R"(,"message":{"id":"m","chatid":"c","sender":{"id":"s"}}})",
       "missing field `chatId`"},
      {R"({"id":"e","type":"t",)" + account + R"(,"message":{"id":"m","chatId":"c","sender":{"id":"s"},"media":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"id":"e","type":"t",)" + account +
           R"(,"message":{"id":"m","chatId":"c","sender":{"id":"s","isOwner":"yes"}}})",
       "invalid type: string"},
      {R"({"id":"e","type":"t",)" + account +
           R"(,"message":{"id":"m","chatId":"c","sender":{"id":"s"},"media":[{"id":"x","size":12.0}]}})",
       "invalid type: floating point"},
      {R"({"id":"e","type":"t",)" + account +
           R"(,"message":{"id":"m","chatId":"c","sender":{"id":"s"},"link":{"valid":true}}})",
       "missing field `token`"},
      {R"({"id":"e","type":"t",)" + account + "} {}", "trailing characters"},
      {R"({"id":"e","type":"t",)" + account + "}\n ", ""},
  };
  for (const auto& c : cases) {
    auto r = jovix_parse_event(c.json);
    if (c.error.empty()) {
      // The text after << is evaluated on failure, so error() is not called on a result that
      // succeeded.
      EXPECT_TRUE(r.ok()) << c.json << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.error().message().substr(0, c.error.size()), c.error) << r.error().message();
    }
  }
  // A negative size passes the parser, so code that uses `size` cannot take it for a byte count
  // without a check.
  auto full = jovix_parse_event(R"({"id":"e","type":"message.received",)" + account +
                                R"(,"message":{"id":"m","chatId":"c","sender":{"id":"s"},"media":[{"id":"x","size":-1}]}})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->message->media.at(0).size, -1);
  EXPECT_FALSE(full->message->sender.isOwner);
  EXPECT_FALSE(full->message->link);
}

}  // namespace
}  // namespace mirvane::core::im
