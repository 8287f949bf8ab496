/*
 * Pins down the control protocol's exact text and its limits. One test feeds request lines to the
 * decoder from a table of accepted and refused forms; the other compares encoder output byte for
 * byte, sends a request back through the decoder, and checks replies, endpoint files and token
 * comparison.
 */
#include "core/control/control_protocol.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(ControlProtocol, ReadsRequestLines) {
  // `cmd` is the expected tag and stays null for refused lines, where it is not looked at.
  struct Case {
    const char* line;
    bool ok;
    const char* cmd;
  } cases[] = {
      {R"({"token":"t","thread":null,"cmd":"shutdown"})", true, "shutdown"},
      {R"({"cmd":"call","method":"m","token":"t"})", true, "call"},
      {R"({"token":"t","thread":0,"cmd":"desktop","method":"hello","params":null})", true, "desktop"},
      {R"({"token":"t","cmd":"desktop","method":"hello"})", false, nullptr},
      {R"({"token":"t","cmd":"call","method":"m","device":null,"extra":[1]})", true, "call"},
      {R"({"token":"t","cmd":"Shutdown"})", false, nullptr},
      {R"({"token":"t","cmd":"close-window"})", false, nullptr},
      {R"({"token":"t","thread":-1,"cmd":"shutdown"})", false, nullptr},
      {R"({"token":"t","thread":1.5,"cmd":"shutdown"})", false, nullptr},
      {R"({"token":"t","thread":"1","cmd":"shutdown"})", false, nullptr},
      {R"({"token":"t","token":"u","cmd":"shutdown"})", false, nullptr},
      {R"({"token":"t","cmd":"shutdown","cmd":"shutdown"})", false, nullptr},
      {R"({"token":"t","cmd":"shutdown"} {})", false, nullptr},
      {"{\"token\":\"t\",\"cmd\":\"shutdown\"}\r\n", true, "shutdown"},
      {"", false, nullptr},
      {"[1]", false, nullptr},
      {R"({"cmd":"shutdown"})", false, nullptr},
  };
  for (const auto& c : cases) {
    // Adds the input line to a failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.line);
    auto r = decode_request(c.line);
    // ASSERT rather than EXPECT, because reading the value below needs a successful result.
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value().cmd, c.cmd);
    }
  }
  auto call = decode_request(R"({"token":"t","thread":7,"cmd":"call","method":"m","device":"d"})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call.value().thread, 7u);
  EXPECT_EQ(call.value().device, "d");
  // Leaving out params is allowed for `call` and must read as null; the table shows `desktop`
  // being refused for the same omission.
  EXPECT_TRUE(call.value().params.is_null());
}

TEST(ControlProtocol, WritesWhatItReads) {
  auto params = base::codec::parse_value(R"({"b":[1,"x"]})").value();
  auto line = *encode_call("tok", "workspaces.list", params);
  EXPECT_EQ(line, "{\"token\":\"tok\",\"thread\":null,\"cmd\":\"call\",\"method\":"
                  "\"workspaces.list\",\"params\":{\"b\":[1,\"x\"]}}\n");
  // Text that is not valid UTF-8 is refused, not sent as "null" params.
  base::codec::Value bad = base::codec::Value::object();
  // The byte 0xff cannot occur anywhere in valid UTF-8.
  bad.set("path", std::string("/tmp/\xff"));
  EXPECT_EQ(encode_call("tok", "m", bad).error().message(),
            "string contains invalid UTF-8 characters");
  // 0xc3 opens a two-byte sequence that never ends. The params are plain null here, so only the
  // check on the method can cause the refusal.
  EXPECT_FALSE(encode_desktop("tok", "m\xc3", base::codec::Value()).ok());
  // The encoded line goes in with its trailing newline, so this also shows that the decoder
  // accepts it.
  auto back = decode_request(line);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().params, params);
  EXPECT_EQ(encode_shutdown("t"), "{\"token\":\"t\",\"thread\":null,\"cmd\":\"shutdown\"}\n");
  EXPECT_EQ(encode_reply(false, "a\"b"), "{\"ok\":false,\"text\":\"a\\\"b\"}\n");
  // Members may come in any order, and an unknown one is ignored.
  auto reply = decode_reply(R"({"text":"x","ok":true,"more":1})");
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE(reply.value().ok);
  EXPECT_FALSE(decode_reply(R"({"ok":true})").ok());
  EXPECT_EQ(decode_reply("").error().message(), "Mirvane closed the connection");
  EXPECT_EQ(encode_socket({5, "t"}), R"({"port":5,"token":"t"})");
  // 65535 is the highest port accepted; the next two lines probe above the range and below zero.
  EXPECT_TRUE(decode_socket(R"({"token":"t","port":65535,"x":1})").ok());
  EXPECT_FALSE(decode_socket(R"({"port":70000,"token":"t"})").ok());
  EXPECT_FALSE(decode_socket(R"({"port":-1,"token":"t"})").ok());
  EXPECT_TRUE(control_token_equal("abc", "abc"));
  EXPECT_FALSE(control_token_equal("abc", "abd"));
  // Here one token is a prefix of the other, so the length check alone must tell them apart.
  EXPECT_FALSE(control_token_equal("abc", "ab"));
}

}  // namespace
}  // namespace mirvane::core
