/*
 * Pins down the line format of control requests, replies and socket records by comparing encoders
 * and decoders with literal JSON text. Requests are built as commands, written with a token, a
 * thread and an optional reply form, then decoded and in places encoded again to show nothing is
 * lost. Replies go the same way in both their forms, and malformed input is checked for refusal,
 * in places down to the exact error words. The tests share no state and open no socket, so they
 * can run in any order. Since whole strings are compared, a change of key order or spacing in an
 * encoder fails here even if the JSON means the same.
 */
#include "core/links/control_socket/control_protocol.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// Command words match by exact case, and a key given twice is refused even when both values agree.
// An absent thread is accepted like a null one, but a negative, fractional or quoted one is not. A
// desktop request must carry params, if only null, while a call may leave them out.
TEST(ControlProtocol, ReadsRequestLines) {
  // Rows with ok false hold a null cmd, which must not be compared with a string.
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
    SCOPED_TRACE(c.line);
    auto r = decode_request(c.line);
    // A mismatch has to end the test here, because the next step takes the value of a result that
    // may hold an error.
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value().cmd, c.cmd);
    }
  }
  // The table looks only at cmd, so this line checks that the other fields arrive: thread 7,
  // device "d", and params that read as null when the key is missing.
  auto call = decode_request(R"({"token":"t","thread":7,"cmd":"call","method":"m","device":"d"})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call.value().thread, 7u);
  EXPECT_EQ(call.value().device, "d");
  EXPECT_TRUE(call.value().params.is_null());
}

TEST(ControlProtocol, WritesWhatItReads) {
  auto params = base::codec::parse_value(R"({"b":[1,"x"]})").value();
  // The call is given no thread, yet the key is still written, as null. The line feed that ends
  // the request is part of the returned text.
  auto line = *encode_call("tok", "workspaces.list", params);
  EXPECT_EQ(line, "{\"token\":\"tok\",\"thread\":null,\"cmd\":\"call\",\"method\":"
                  "\"workspaces.list\",\"params\":{\"b\":[1,\"x\"]}}\n");
  // Text that is not valid UTF-8 is refused, not sent as "null" params.
  base::codec::Value bad = base::codec::Value::object();
  // The byte 0xff never occurs in valid UTF-8, so the params cannot be written as JSON text.
  bad.set("path", std::string("/tmp/\xff"));
  EXPECT_EQ(encode_call("tok", "m", bad).error().message(),
            "string contains invalid UTF-8 characters");
  // The method name is held to the same rule: 0xc3 opens a two-byte sequence that never gets its
  // second byte.
  EXPECT_FALSE(encode_desktop("tok", "m\xc3", base::codec::Value()).ok());
  // The line goes back in with its line feed still on, which the decoder accepts.
  auto back = decode_request(line);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().params, params);
  EXPECT_EQ(encode_shutdown("t"), "{\"token\":\"t\",\"thread\":null,\"cmd\":\"shutdown\"}\n");
  // With no form named the reply is a text one, and the quote inside the text is escaped: a"b is
  // written as a\"b.
  EXPECT_EQ(encode_reply(false, "a\"b"), "{\"ok\":false,\"text\":\"a\\\"b\"}\n");
  // Keys may come in any order and an unknown one is ignored.
  auto reply = decode_reply(R"({"text":"x","ok":true,"more":1})");
  ASSERT_TRUE(reply.ok());
  EXPECT_TRUE(reply.value().ok);
  EXPECT_FALSE(decode_reply(R"({"ok":true})").ok());
  // Empty input stands for a peer that hung up without answering, so it gets words of its own
  // instead of a parse error.
  EXPECT_EQ(decode_reply("").error().message(), "Mirvane closed the connection");
  // A record without a path leaves the key out altogether rather than writing an empty one.
  EXPECT_EQ(encode_socket({5, "t"}), R"({"port":5,"token":"t"})");
  // 65535 is the largest port that fits 16 bits; 70000 and -1 below fall outside and must be
  // refused, not wrapped.
  EXPECT_TRUE(decode_socket(R"({"token":"t","port":65535,"x":1})").ok());
  EXPECT_FALSE(decode_socket(R"({"port":70000,"token":"t"})").ok());
  EXPECT_FALSE(decode_socket(R"({"port":-1,"token":"t"})").ok());
  // The unix socket's record: its path after the fields an older reader
  // knows, the port 0 that such a reader finds nothing at.
  const ControlSocket local{0, "t", "/run/h/cli.sock"};
  EXPECT_EQ(encode_socket(local), R"({"port":0,"token":"t","path":"/run/h/cli.sock"})");
  EXPECT_EQ(decode_socket(encode_socket(local)).value(), local);
  // A path in a record must be absolute: the bare name "cli.sock" would depend on the reader's
  // working folder.
  EXPECT_FALSE(decode_socket(R"({"port":0,"token":"t","path":"cli.sock"})").ok());
  EXPECT_FALSE(decode_socket(R"({"port":0,"token":"t","path":5})").ok());
  EXPECT_TRUE(control_token_equal("abc", "abc"));
  EXPECT_FALSE(control_token_equal("abc", "abd"));
  // A proper prefix of the token must not count as equal, so the lengths matter as well as the
  // shared characters.
  EXPECT_FALSE(control_token_equal("abc", "ab"));
}


// Covers which keys a command needs and of what type. Keys it does not know are ignored, as with
// "x" on window, but a missing one, a wrong type or a repeat fails the request. An authorize
// carries a whole command under "action", which is held to the rules of its own kind: a send
// without remote fails there too.
TEST(ControlProtocol, ReadsEveryKindByItsKeyTable) {
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {R"({"token":"t","cmd":"devices"})", true},
      {R"({"token":"t","cmd":"window","x":1})", true},
      {R"({"token":"t","cmd":"pair"})", false},
      {R"({"token":"t","cmd":"pair","code":"c"})", true},
      {R"({"token":"t","cmd":"pair","code":1})", false},
      {R"({"token":"t","cmd":"pair_check","public_key":"k"})", true},
      {R"({"token":"t","cmd":"accept","query":"q","query":"r"})", false},
      {R"({"token":"t","cmd":"approve_automation","kind":"k","target":"t","label":"l"})", false},
      {R"({"token":"t","cmd":"approve_automation","kind":"k","target":"t","label":"l","tool":"x"})", true},
      {R"({"token":"t","remote":"r","cmd":"send","local":"/l","device":"d"})", true},
      {R"({"token":"t","cmd":"fetch","device":"d","remote":"r"})", false},
      {R"({"token":"t","cmd":"call","device":5,"method":"m"})", false},
      {R"({"token":"t","cmd":"authorize","device":"d","action":{"device":"d","cmd":"send","local":"l","remote":"r","token":"z"}})", true},
      {R"({"token":"t","cmd":"authorize","device":"d","action":{"device":"d","local":"l","remote":"r"}})", false},
      {R"({"token":"t","cmd":"authorize","device":"d","action":{"cmd":"send","device":"d","local":"l"}})", false},
      {R"({"token":"t","cmd":"authorize","device":"d","action":"send"})", false},
      {R"({"token":"t","cmd":"devices","format":"json"})", true},
      {R"({"token":"t","cmd":"devices","format":1})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(decode_request(c.line).ok(), c.ok);
  }
  // Index 12, counted from zero, is the first authorize row, whose action lists its keys out of
  // order and holds a stray token. A row added above it shifts the index.
  auto auth = decode_request(cases[12].line).value();
  // The nested command keeps its own keys in write order, without the
  // envelope's.
  EXPECT_EQ(encode_command(auth.command).value(),
            R"({"cmd":"authorize","device":"d","action":{"cmd":"send","device":"d","local":"l","remote":"r"}})");
}

// The order of keys belongs to each command: send writes local before remote, fetch remote before
// local, so the source comes first in both.
TEST(ControlProtocol, WritesEachKindInItsOrder) {
  struct Case {
    ControlCommand c;
    const char* line;
  } cases[] = {
      {command_unit("devices"), R"({"token":"k","thread":7,"cmd":"devices"})"},
      {command_call("box", "fs.ls", base::codec::Value()),
       R"({"token":"k","thread":7,"cmd":"call","device":"box","method":"fs.ls","params":null})"},
      {command_send("d", "/a b", "~/x").value(),
       R"({"token":"k","thread":7,"cmd":"send","device":"d","local":"/a b","remote":"~/x"})"},
      {command_fetch("d", "~/x", "/a").value(),
       R"({"token":"k","thread":7,"cmd":"fetch","device":"d","remote":"~/x","local":"/a"})"},
      {command_approve_automation("site", "a.com", "A", "browser"),
       R"({"token":"k","thread":7,"cmd":"approve_automation","kind":"site","target":"a.com","label":"A","tool":"browser"})"},
      {command_with_text("accept", "query", "q"), R"({"token":"k","thread":7,"cmd":"accept","query":"q"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Token and thread are given here and not held in the command, so one command can be sent
    // under different ones.
    auto line = encode_request("k", 7, c.c);
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line.value(), std::string(c.line) + "\n");
    auto back = decode_request(line.value());
    ASSERT_TRUE(back.ok());
    // Encoding what was decoded must give the same bytes, which shows that neither the thread nor
    // a field of the command was lost. The token is passed in again by hand.
    EXPECT_EQ(encode_request("k", back.value().thread, back.value().command).value(), line.value());
  }
  // A bad path is refused while the command is being built, before there is a line to encode. The
  // fetch below shows the same for its own local path.
  EXPECT_EQ(command_send("d", std::string("/tmp/\xff"), "~/").error().full(),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(command_fetch("d", "~/x", std::string("/\xc3")).error().full(),
            "path contains invalid UTF-8 characters");
}

// A JSON answer of either form reads back as the same text: the value's
// strings keep their escapes (a line feed inside one never ends the line),
// and a failure is always a "text" reply.
TEST(ControlProtocol, RepliesOfBothFormsReadBackAsTheirText) {
  // In this raw string the escapes are literal: the \n in "line\nbreak" is a backslash and a
  // letter, not a line feed.
  const std::string value =
      R"({"items":["a \"quoted\" \\ word","line\nbreak","tab\there","\u0001","é ✓"],"n":[1,-2,3.5,null,true]})";
  // Makes sure the sample is itself valid JSON, as the json form puts it into the reply without
  // quoting it.
  ASSERT_TRUE(base::codec::parse_value(value).ok());
  struct Case {
    bool ok;
    std::string text;
    ReplyForm form;
    const char* head;
  } cases[] = {
      {true, value, ReplyForm::json, R"({"ok":true,"json":{"items")"},
      {true, value, ReplyForm::text, R"({"ok":true,"text":"{\"items)"},
      {true, "null", ReplyForm::json, R"({"ok":true,"json":null})"},
      {false, "no such thread", ReplyForm::json, R"({"ok":false,"text":"no such thread"})"},
  };
  for (const auto& c : cases) {
    const std::string line = encode_reply(c.ok, c.text, c.form);
    ASSERT_EQ(line.back(), '\n');
    // The first line feed must also be the last byte; one any earlier would cut the reply short
    // for a client reading by line.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_TRUE(line.starts_with(c.head)) << line;
    auto back = decode_reply(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back.ok()) << back.error().full();
    EXPECT_EQ(back->ok, c.ok);
    // The text must match byte for byte in both forms, so a reader need not know which one was
    // sent.
    EXPECT_EQ(back->text, c.text);
  }
}

// A "json" reply spaced by another writer still reads (its value written
// again); an object of neither form, or a "json" beside a "text", fails with
// words that say so rather than as a broken connection.
TEST(ControlProtocol, OtherReplyShapesReadOrFailClearly) {
  // The decoded text is compact, without the spaces of the input, so it is not a plain slice of
  // the line.
  auto spaced = decode_reply(R"({ "ok" : true, "json" : { "a" : [1, "x"] } })");
  ASSERT_TRUE(spaced.ok()) << spaced.error().full();
  EXPECT_TRUE(spaced->ok);
  EXPECT_EQ(spaced->text, R"({"a":[1,"x"]})");
  // In the text form the JSON is an escaped string; decoding undoes one level of quoting and
  // leaves {"a":1} as text.
  auto old_form = decode_reply(R"({"ok":true,"text":"{\"a\":1}"})");
  ASSERT_TRUE(old_form.ok());
  EXPECT_EQ(old_form->text, R"({"a":1})");
  const std::string unknown = "Mirvane answered in a form this build does not read; update Mirvane";
  // Each of these is a well-formed object with a boolean ok, so the peer did answer and the error
  // speaks of the form instead of the connection.
  for (const char* line : {R"({"ok":true})", R"({"ok":true,"blob":{"a":1}})", R"({"ok":true,"text":"x","json":1})",
                           R"({"ok":true,"text":7})"}) {
    auto r = decode_reply(line);
    ASSERT_FALSE(r.ok()) << line;
    EXPECT_EQ(r.error().message(), unknown) << line;
  }
  // These are empty, cut off, not an object, or have an ok that is no boolean or comes twice, and
  // so count as no answer at all.
  for (const char* line : {"", "{\"ok\":true,\"json\"", "[1]", R"({"ok":"yes","text":"x"})",
                           R"({"ok":true,"ok":true,"text":"x"})"}) {
    auto r = decode_reply(line);
    ASSERT_FALSE(r.ok()) << line;
    EXPECT_EQ(r.error().message(), "Mirvane closed the connection") << line;
  }
}

// The request asks for the "json" form with one key after the thread; a
// line without it, or with a word this build does not know, asks for text.
TEST(ControlProtocol, ARequestAsksForItsReplyForm) {
  const ControlCommand c = command_desktop("snapshot", base::codec::Value::object());
  auto asking = encode_request("tok", 4, c, ReplyForm::json);
  ASSERT_TRUE(asking.ok());
  EXPECT_EQ(*asking, "{\"token\":\"tok\",\"thread\":4,\"reply\":\"json\",\"cmd\":\"desktop\","
                     "\"method\":\"snapshot\",\"params\":{}}\n");
  auto plain = encode_request("tok", 4, c);
  ASSERT_TRUE(plain.ok());
  // Searching the whole line is enough, since neither the token, the method nor the params contain
  // that word.
  EXPECT_EQ(plain->find("reply"), std::string::npos);
  struct Case {
    std::string line;
    ReplyForm form;
  } cases[] = {
      {*asking, ReplyForm::json},
      {*plain, ReplyForm::text},
      {R"({"token":"t","reply":"yaml","cmd":"desktop","method":"hello","params":null})", ReplyForm::text},
      {R"({"token":"t","reply":true,"cmd":"desktop","method":"hello","params":null})", ReplyForm::text},
  };
  // An unknown word such as "yaml", or a value that is not a string, does not fail the request: it
  // still decodes and falls back to text.
  for (const auto& k : cases) {
    auto r = decode_request(k.line);
    ASSERT_TRUE(r.ok()) << k.line;
    EXPECT_EQ(r->reply, k.form) << k.line;
    EXPECT_EQ(r->cmd, "desktop");
  }
}

}  // namespace
}  // namespace mirvane::core
