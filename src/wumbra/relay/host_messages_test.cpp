#include "wumbra/relay/host_messages.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

TEST(HostMessages, DeviceMessagesAreCompactWithTypeFirst) {
  EXPECT_EQ(host_message_text(HelloMessage{1, {{"echo", ServiceKind::ws}}}),
            R"({"type":"hello","protocol":1,"services":[{"name":"echo","kind":"ws"}]})");
  EXPECT_EQ(host_message_text(HelloMessage{1, {}}), R"({"type":"hello","protocol":1,"services":[]})");
  EXPECT_EQ(host_message_text(HelloMessage{1, {{"b", ServiceKind::tcp}, {"a", ServiceKind::ws},
                                               {"b", ServiceKind::tcp}}}),
            R"({"type":"hello","protocol":1,"services":[{"name":"b","kind":"tcp"},{"name":"a","kind":"ws"},{"name":"b","kind":"tcp"}]})");
  EXPECT_EQ(host_message_text(RejectMessage{"s\"1\n\x01", "unknown service 'x'"}),
            R"({"type":"reject","stream_id":"s\"1\n\u0001","reason":"unknown service 'x'"})");
}

TEST(HostMessages, ServerMessagesReadByTheirRules) {
  struct Case {
    const char* text;
    int variant;  // -1: fails
    const char* error_part;
  } cases[] = {
      {R"({"type":"ready","device_id":"d1","extra":true})", 0, ""},
      {R"({"device_id":"d1","type":"ready"})", 0, ""},
      {R"({"stream_id":"s1","service":"","from_device_id":"d2","type":"open"})", 1, ""},
      {R"(["open","s1","echo","d2"])", 1, ""},
      {R"({"type":"error","message":"slow down","stream_id":5})", 2, ""},
      {R"({"type":"ping"})", -1, "ping"},
      {R"({"type":"open","stream_id":"s1","service":"echo"})", -1, "missing field `from_device_id`"},
      {R"({"type":"Ready","device_id":"d1"})", -1, "Ready"},
      {R"({"type":"error","message":null})", -1, ""},
      {R"({"device_id":"d1"})", -1, "missing field `type`"},
      {R"({"type":"ready","type":"ready","device_id":"d1"})", -1, "duplicate field `type`"},
      {R"({"type":"ready","device_id":"d1","device_id":"d2"})", -1, "duplicate field `device_id`"},
      {R"(["open","s1","echo"])", -1, ""},
      {R"(["ready","d1","x"])", -1, ""},
      {R"({"type":"ready","device_id":"d1"} x)", -1, ""},
      {"not json", -1, ""},
  };
  for (const auto& c : cases) {
    auto m = read_server_message(c.text);
    if (c.variant >= 0) {
      ASSERT_TRUE(m) << c.text << ": " << m.error().full();
      EXPECT_EQ(static_cast<int>(m->msg.index()), c.variant) << c.text;
    } else {
      ASSERT_FALSE(m) << c.text;
      EXPECT_NE(m.error().full().find(c.error_part), std::string::npos)
          << c.text << ": " << m.error().full();
    }
  }
  auto open = read_server_message(R"({"type":"open","stream_id":"s1","service":"echo","from_device_id":"d2"})");
  ASSERT_TRUE(open);
  const auto& o = std::get<OpenMessage>(open->msg);
  EXPECT_EQ(o.stream_id, "s1");
  EXPECT_EQ(o.service, "echo");
  EXPECT_EQ(o.from_device_id, "d2");
}

}  // namespace
}  // namespace wumbra
