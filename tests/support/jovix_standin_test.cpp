// The stand-ins of the gateway's upstream peers behave as their clients
// rely on: long polls that really wait, error envelopes, uploads read back,
// files served, and the end of the process with its input.
#include "jovix_standin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <future>

#include "eventually.h"

namespace mirvane::testing {
namespace {

using nlohmann::json;

const std::string kToken = "123456:AAstandin-token_1";

// Posts one JSON call the way a bot client does. The token is part of the path, with no slash
// after "bot", so a different token addresses a different bot; the tests for revoked and malformed
// tokens rely on that.
StandInReply bot_call(const JovixStandIn& tg, const std::string& method, const json& body,
                      const std::string& token = kToken) {
  return standin_http("POST", tg.base() + "/bot" + token + "/" + method, body.dump(),
                      {"Content-Type: application/json"});
}

// Follows one update through its life: held poll, delivery, a second delivery while unconfirmed,
// then confirmation by offset. The order matters, because the later checks count on exactly one
// queued message.
TEST(TelegramStandIn, LongPollWaitsForAQueuedMessageAndOffsetConfirms) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  auto poll = std::async(std::launch::async, [&] {
    return bot_call(tg, "getUpdates", {{"offset", 0}, {"timeout", 45}, {"allowed_updates", {"message"}}});
  });
  // Until the poll is known to be held, a message queued now could arrive before it, and the test
  // would pass without any waiting having taken place.
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  // A zero wait only looks at the state. The async launch policy rules out a deferred task, so
  // anything but ready means the call is still blocked.
  ASSERT_NE(poll.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  // The control reply names the update_id given to the message, which lets the test compare ids
  // and compute offsets without fixing their values.
  auto queued = tg.control("message", {{"token", kToken}, {"chat_id", 77}, {"text", "hello"}});

  auto reply = poll.get();
  ASSERT_EQ(reply.status, 200) << reply.body;
  json updates = reply.json()["result"];
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["update_id"], queued["update_id"]);
  EXPECT_EQ(updates[0]["message"]["text"], "hello");
  EXPECT_EQ(updates[0]["message"]["chat"]["type"], "private");
  EXPECT_EQ(updates[0]["message"]["from"]["is_bot"], false);

  // Not confirmed yet: read again. An offset past it confirms it.
  EXPECT_EQ(bot_call(tg, "getUpdates", {{"offset", 0}, {"timeout", 0}}).json()["result"].size(), 1u);
  // An offset confirms the updates below it, so one past the queued id is the smallest value that
  // drops this message.
  const long long next = queued["update_id"].get<long long>() + 1;
  // Comparing with an empty array, and not just checking for emptiness, also rules out a null or
  // absent result.
  EXPECT_EQ(bot_call(tg, "getUpdates", {{"offset", next}, {"timeout", 0}}).json()["result"], json::array());
  auto pending = tg.control_get("pending", {{"token", kToken}});
  EXPECT_EQ(pending["offset"], next);
  EXPECT_TRUE(pending["updates"].empty());

  // A negative offset keeps only that many of the last updates.
  for (const char* text : {"a", "b", "c"}) tg.control("message", {{"token", kToken}, {"text", text}});
  // Three messages are queued at this point, and -1 asks for the last one only, so "a" and "b"
  // must not appear.
  auto last = bot_call(tg, "getUpdates", {{"offset", -1}, {"timeout", 0}}).json()["result"];
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0]["message"]["text"], "c");

  // The client's request is on record as sent.
  auto sent = tg.calls("getUpdates", kToken);
  ASSERT_GE(sent.size(), 1u);
  // The first record is the poll that was held, the only call here with a timeout of 45. Its
  // arguments show that the request is kept as the client sent it, with the number still a number.
  EXPECT_EQ(sent[0]["args"]["timeout"], 45);
  EXPECT_EQ(sent[0]["args"]["allowed_updates"], json::array({"message"}));
}

// Two polls for the same token may not wait together: the newer one stays and the older one is
// ended with 409.
TEST(TelegramStandIn, ASecondPollEndsTheWaitingOneWithAConflict) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  auto first = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  auto second = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  auto r = first.get();
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["error_code"], 409);
  // Queued only after the first poll has ended, so the message can go to nobody but the second.
  tg.control("message", {{"token", kToken}, {"text", "x"}});
  EXPECT_EQ(second.get().json()["result"].size(), 1u);
}

TEST(TelegramStandIn, AnswersWithEnvelopesAndScriptedFaults) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  tg.control("bot", {{"token", "999:revoked"}, {"revoked", true}});
  // No HTTP status is scripted here. The reply's status follows the error_code in the body, so 429
  // is expected in both places.
  tg.fail({{"route", "getMe"},
           {"token", kToken},
           {"body",
            {{"ok", false},
             {"error_code", 429},
             {"description", "Too Many Requests: retry after 7"},
             {"parameters", {{"retry_after", 7}}}}}});
  auto limited = bot_call(tg, "getMe", json::object());
  ASSERT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json()["parameters"]["retry_after"], 7);
  // used up: the next call is answered normally
  auto me = bot_call(tg, "getMe", json::object());
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["result"]["id"], 123456);
  EXPECT_EQ(me.json()["result"]["is_bot"], true);

  // One refused call per row. The description holds just the start of the expected text, and the
  // name is there to tell rows apart when a check fails.
  struct Case {
    const char* name;
    std::string token;
    std::string method;
    json body;
    long status;
    std::string description;
  };
  // The rows sit on the edges of the rules: two spaces count as empty text, 4097 characters are
  // one over the limit of 4096, and a tag may be closed by the wrong name, be unknown or not be
  // closed at all. Each row breaks a single rule, so that the expected description can come from
  // that rule alone.
  const std::vector<Case> cases = {
      {"revoked token", "999:revoked", "getMe", json::object(), 401, "Unauthorized"},
      {"malformed token", "not-a-token", "getMe", json::object(), 404, "Not Found"},
      {"unknown method", kToken, "sendTelepathy", json::object(), 404, "Not Found"},
      {"bad HTML", kToken, "sendMessage",
       {{"chat_id", "5"}, {"text", "<b>bold</i>"}, {"parse_mode", "HTML"}}, 400,
       "Bad Request: can't parse entities"},
      {"unknown tag", kToken, "sendMessage",
       {{"chat_id", "5"}, {"text", "a <blink>b</blink>"}, {"parse_mode", "HTML"}}, 400,
       "Bad Request: can't parse entities"},
      {"unclosed tag", kToken, "sendMessage", {{"chat_id", "5"}, {"text", "<i>x"}, {"parse_mode", "HTML"}}, 400,
       "Bad Request: can't parse entities"},
      {"empty text", kToken, "sendMessage", {{"chat_id", "5"}, {"text", "  "}}, 400,
       "Bad Request: message text is empty"},
      {"too long", kToken, "sendMessage", {{"chat_id", "5"}, {"text", std::string(4097, 'a')}}, 400,
       "Bad Request: message is too long"},
      {"bad chat", kToken, "sendChatAction", {{"chat_id", "abc"}, {"action", "typing"}}, 400,
       "Bad Request: chat not found"},
      {"bad action", kToken, "sendChatAction", {{"chat_id", "5"}, {"action", "dancing"}}, 400,
       "Bad Request: wrong type of action"},
      {"no photo", kToken, "sendPhoto", {{"chat_id", "5"}}, 400, "Bad Request: there is no photo in the request"},
      {"unknown file", kToken, "getFile", {{"file_id", "nope"}}, 400, "Bad Request: invalid file_id"},
  };
  // Every error has to agree with itself: the HTTP status and the error_code in the envelope are
  // compared with the same number.
  for (const auto& c : cases) {
    auto r = bot_call(tg, c.method, c.body, c.token);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    auto env = r.json();
    EXPECT_EQ(env["ok"], false) << c.name;
    EXPECT_EQ(env["error_code"], c.status) << c.name;
    EXPECT_EQ(env["description"].get<std::string>().rfind(c.description, 0), 0u) << c.name << ": " << r.body;
  }

  // Markup the Bot API accepts: the result carries the visible text, and
  // 4096 characters fit however long the markup is.
  auto html = bot_call(tg, "sendMessage",
                       {{"chat_id", "5"},
                        {"text", "<b>a</b> &lt;&amp;&gt; <a href=\"https://x.y/?a=1&amp;b=2\">link</a>"},
                        {"parse_mode", "HTML"}});
  ASSERT_EQ(html.status, 200) << html.body;
  // Tags vanish and entities are decoded: &lt;&amp;&gt; becomes <&>, and the link keeps its label
  // while its address is left out of the text.
  EXPECT_EQ(html.json()["result"]["text"], "a <&> link");
  auto full = bot_call(tg, "sendMessage",
                       {{"chat_id", "5"}, {"text", "<b>" + std::string(4096, 'a') + "</b>"}, {"parse_mode", "HTML"}});
  // The text sent is 4103 characters long, 4096 letters and 7 of markup, so it passes only if the
  // length is counted after the tags are removed. The failure message is cut to 200 characters
  // because the reply may repeat the whole text.
  EXPECT_EQ(full.status, 200) << full.body.substr(0, 200);
}

// Scripts one fault at a time and uses it up before the next. The message queued first stays
// unconfirmed through the getUpdates faults, which shows that a fault takes precedence over an
// update that is ready.
TEST(TelegramStandIn, FaultKindsBreakTheReplyAsScripted) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  tg.control("message", {{"token", kToken}, {"text", "queued"}});

  // With an update ready, a normal poll would deliver it. The scripted kind answers with an empty
  // list instead.
  tg.fail({{"route", "getUpdates"}, {"kind", "empty"}});
  auto empty = bot_call(tg, "getUpdates", {{"timeout", 45}});
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json()["result"], json::array());

  // A raw body is sent untouched and need not be JSON, so there is no error_code to take a status
  // from and the status is given separately.
  tg.fail({{"route", "getUpdates"}, {"raw", "<html>bad gateway</html>"}, {"status", 502}});
  auto raw = bot_call(tg, "getUpdates", {{"timeout", 0}});
  EXPECT_EQ(raw.status, 502);
  EXPECT_EQ(raw.body, "<html>bad gateway</html>");

  // The reply breaks off before its end, so the client must report a transport error although the
  // scripted body itself is well formed.
  tg.fail({{"route", "getUpdates"}, {"kind", "cut"}, {"body", {{"ok", true}, {"result", json::array()}}}});
  auto cut = bot_call(tg, "getUpdates", {{"timeout", 0}});
  EXPECT_FALSE(cut.error.empty()) << cut.body;

  // Here the client gets no reply to read, and again the failure shows in the error field, not in
  // a status.
  tg.fail({{"route", "getUpdates"}, {"kind", "close"}});
  EXPECT_FALSE(bot_call(tg, "getUpdates", {{"timeout", 0}}).error.empty());

  // Faults repeat as asked, and a fault scripted while a poll waits ends it.
  tg.fail({{"route", "sendChatAction"}, {"times", -1}, {"body", {{"ok", false}, {"error_code", 500}}}});
  // With times set to -1 the fault is not used up by a call. Three calls in a row must all see it,
  // and it lasts until the clear below.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(bot_call(tg, "sendChatAction", {{"chat_id", "5"}, {"action", "typing"}}).status, 500);
  tg.control("clear");
  EXPECT_EQ(bot_call(tg, "sendChatAction", {{"chat_id", "5"}, {"action", "typing"}}).status, 200);

  // Confirms the message queued at the start. Were it still pending, the 45-second poll below
  // would be answered at once and there would be no waiting poll for the fault to end.
  EXPECT_EQ(bot_call(tg, "getUpdates", {{"offset", 100000002}, {"timeout", 0}}).status, 200);
  auto waiting = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  tg.fail({{"route", "getUpdates"},
           {"body", {{"ok", false}, {"error_code", 401}, {"description", "Unauthorized"}}}});
  EXPECT_EQ(waiting.get().status, 401);
}

TEST(TelegramStandIn, UploadsAreReadBackAndFilesServed) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  // The explicit length of 16 keeps the embedded null, where a plain C string would stop. The line
  // breaks and dashes resemble a multipart boundary, so a parser that splits on these alone would
  // damage the content.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\r\n--x\r\n", 16);
  // Each part gives its field name, content, file name and content type. The one without a file
  // name is recorded among the arguments, the other among the files.
  auto r = standin_http("POST", tg.base() + "/bot" + kToken + "/sendPhoto", {}, {}, {
      {"chat_id", "-100200", "", ""},
      {"photo", bytes, "photo.png", "application/octet-stream"},
  });
  ASSERT_EQ(r.status, 200) << r.body;
  // The form carries the chat id as text, and the reply must turn it into a number, sign included.
  // The recorded argument below stays the string that was sent.
  EXPECT_EQ(r.json()["result"]["chat"]["id"], -100200);

  auto sent = tg.calls("sendPhoto", kToken, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["args"]["chat_id"], "-100200");
  ASSERT_EQ(sent[0]["files"].size(), 1u);
  EXPECT_EQ(sent[0]["files"][0]["field"], "photo");
  EXPECT_EQ(sent[0]["files"][0]["filename"], "photo.png");
  EXPECT_EQ(sent[0]["files"][0]["content_type"], "application/octet-stream");
  // Recorded bytes travel as base64 because a JSON string can't hold arbitrary binary data.
  // Decoding must give back all 16 bytes.
  EXPECT_EQ(JovixStandIn::unb64(sent[0]["files"][0]["data_b64"].get<std::string>()), bytes);

  // A photo over 10 MiB is refused as a photo, taken as a document.
  const std::string big(10 * 1024 * 1024 + 1, 'x');
  // The file has 10485761 bytes, one more than 10 MiB, so the same content falls on the refusing
  // side for sendPhoto and the accepting side for sendDocument.
  EXPECT_EQ(standin_http("POST", tg.base() + "/bot" + kToken + "/sendPhoto", {}, {},
                         {{"chat_id", "5", "", ""}, {"photo", big, "big.jpg", ""}})
                .status,
            400);
  EXPECT_EQ(standin_http("POST", tg.base() + "/bot" + kToken + "/sendDocument", {}, {},
                         {{"chat_id", "5", "", ""}, {"document", big, "big.jpg", ""}})
                .status,
            200);

  // An inbound photo and document: getFile, then the file route.
  const std::string doc("%PDF-1.7 binary\0\xff", 17);
  // Queues one message with two photo sizes and a document. The second photo announces 25 MiB
  // while its data is only five bytes, which lets a test exercise a client's size check without
  // moving that much data.
  auto queued = tg.control("message", {{"token", kToken},
                                       {"caption", "see"},
                                       {"photo", {{{"data_b64", JovixStandIn::b64("small")}, {"width", 90}},
                                                  {{"data_b64", JovixStandIn::b64("large")},
                                                   {"file_size", 25 * 1024 * 1024}}}},
                                       {"document",
                                        {{"data_b64", JovixStandIn::b64(doc)},
                                         {"file_name", "a b.pdf"},
                                         {"file_path", "documents/a b.pdf"},
                                         {"mime_type", "application/pdf"}}}});
  json msg = queued["message"];
  // Without an announced size the real one is used, five bytes for "small". An announced size wins
  // over the real one, as the next check shows.
  EXPECT_EQ(msg["photo"][0]["file_size"], 5);
  EXPECT_EQ(msg["photo"][1]["file_size"], 25 * 1024 * 1024);
  auto rec = bot_call(tg, "getFile", {{"file_id", msg["document"]["file_id"]}}).json()["result"];
  EXPECT_EQ(rec["file_path"], "documents/a b.pdf");
  // All 17 bytes count, including the null and the 0xff at the end of the document.
  EXPECT_EQ(rec["file_size"], 17);
  // The file path contains a space, which has to be written as %20 in the address and decoded
  // again before the lookup.
  auto got = standin_http("GET", tg.base() + "/file/bot" + kToken + "/documents/a%20b.pdf");
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, doc);
  EXPECT_EQ(standin_http("GET", tg.base() + "/file/bot" + kToken + "/documents/other.pdf").status, 404);
  // The path exists, but under another bot's token. Files belong to a token, so this must look the
  // same as an unknown path.
  EXPECT_EQ(standin_http("GET", tg.base() + "/file/bot999:other/documents/a%20b.pdf").status, 404);

  // Large files are made on the stand-in's side. One over 20 MiB has no
  // path unless the test announces another size for it.
  constexpr int kOver = 20 * 1024 * 1024 + 1;
  // Just one byte over 20 MiB and no announced size, so getFile goes by the real size and refuses.
  auto huge = tg.control("file", {{"token", kToken}, {"fill_size", kOver}});
  EXPECT_EQ(bot_call(tg, "getFile", {{"file_id", huge["file_id"]}}).status, 400);
  // Announces 100 bytes for a file of 20971521. The client gets a path and then receives far more
  // than it was told, the case a download limit has to handle while reading.
  auto lying = tg.control("file", {{"token", kToken}, {"fill_size", kOver}, {"file_size", 100}});
  auto lying_rec = bot_call(tg, "getFile", {{"file_id", lying["file_id"]}}).json()["result"];
  EXPECT_EQ(lying_rec["file_size"], 100);
  auto all = standin_http("GET", tg.base() + "/file/bot" + kToken + "/" + lying_rec["file_path"].get<std::string>());
  ASSERT_EQ(all.body.size(), static_cast<size_t>(kOver));
  // The filling repeats the byte's position modulo 256, so position 257 holds 1. A filling of one
  // constant byte could not show lost or shifted data.
  EXPECT_EQ(static_cast<unsigned char>(all.body[257]), 1u);

  // getFile still succeeds for such a file, but its record has no file_path, so clients must not
  // take the field for granted.
  auto nopath = tg.control("file", {{"token", kToken}, {"data_b64", JovixStandIn::b64("z")}, {"no_path", true}});
  auto norec = bot_call(tg, "getFile", {{"file_id", nopath["file_id"]}}).json()["result"];
  EXPECT_FALSE(norec.contains("file_path"));
}

TEST(TelegramStandIn, SeesAbandonedPollsAndHoldsHungCalls) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  // A client that gives up on its poll leaves it; the stand-in notices.
  {
    // A raw socket is used because the HTTP helper returns only when its call is over, while this
    // client must leave in the middle. The last colon of the base address is the one before the
    // port; the one after the scheme comes earlier.
    const std::string port = tg.base().substr(tg.base().rfind(':') + 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string body = R"({"timeout":45})";
    const std::string request = "POST /bot" + kToken + "/getUpdates HTTP/1.1\r\nHost: x\r\n" +
                                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    // A short write would leave the request incomplete, so the whole length is required in one go.
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(tg.wait_polling("getUpdates"));
    ::close(fd);
  }
  EXPECT_TRUE(eventually([&] { return tg.control_get("waiting", {{"route", "getUpdates"}})["waiting"] == 0; }));
  // The abandoned poll stays on record with a mark. The default of false makes a missing mark fail
  // the check without an exception.
  EXPECT_EQ(tg.calls("getUpdates", kToken).at(0).value("abandoned", false), true);

  // A hung call gets no answer until it is released, then loses its connection.
  tg.fail({{"route", "sendMessage"}, {"kind", "hang"}});
  auto hung = std::async(std::launch::async,
                         [&] { return bot_call(tg, "sendMessage", {{"chat_id", "5"}, {"text", "hi"}}); });
  // Hung calls are waited for under the name "hang", not under the method they were made with.
  ASSERT_TRUE(tg.wait_polling("hang"));
  ASSERT_NE(hung.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  tg.control("release");
  auto r = hung.get();
  EXPECT_FALSE(r.error.empty()) << r.status << " " << r.body;
  // The hang applied to one call only, so the same request now gets its normal answer.
  EXPECT_EQ(bot_call(tg, "sendMessage", {{"chat_id", "5"}, {"text", "hi"}}).status, 200);
}

// A poll is held on purpose while the input closes: the process must end at once and not sit out
// the 45 seconds.
TEST(TelegramStandIn, EndsWhenItsInputCloses) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  auto waiting = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  // Taken before the input is closed, so that the test still knows which process to look for
  // afterwards.
  const pid_t pid = tg.pid();
  tg.close_input();
  EXPECT_TRUE(eventually([&] {
    int status = 0;
    // Either this call collects the ended child, or the child is gone already because it was
    // collected elsewhere. WNOHANG keeps the check from blocking, so the retries can reach their
    // limit if the process stays alive.
    return ::waitpid(pid, &status, WNOHANG) == pid || process_gone(pid);
  }));
  (void)waiting.get();
}

}  // namespace
}  // namespace mirvane::testing

// ---- WeChat iLink and its CDN ----

namespace mirvane::testing {
namespace {

const std::string kBot = "bot-token-1";

// The full set of headers a bot request needs. The UIN is the base64 of a decimal number written
// as text, not of the number's bytes; the test of refused headers shows the difference.
std::vector<std::string> ilink_headers(const std::string& token = kBot) {
  return {"Content-Type: application/json", "AuthorizationType: ilink_bot_token", "Authorization: Bearer " + token,
          "X-WECHAT-UIN: " + JovixStandIn::b64("305419896")};
}

StandInReply ilink_call(const JovixStandIn& wx, const std::string& name, const json& body,
                        const std::vector<std::string>& headers = ilink_headers()) {
  return standin_http("POST", wx.base() + "/ilink/bot/" + name, body.dump(), headers);
}

// Polls once from a cursor; an empty one starts after the last confirmed batch. The status check
// holds for failures too, because errors such as -14 come in the body of a reply with status 200.
json updates(const JovixStandIn& wx, const std::string& cursor, const std::string& token = kBot) {
  auto r = ilink_call(wx, "getupdates", {{"get_updates_buf", cursor}, {"base_info", {{"channel_version", "1.0.0"}}}},
                      ilink_headers(token));
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// Runs AES-128 in ECB mode in either direction. With padding on, the output of an encryption is
// always longer than its input: 20 bytes become 32, and 16 bytes also become 32. With padding off,
// the input must be a multiple of 16 bytes or the final step fails.
std::string aes128_ecb(const std::string& key, const std::string& data, bool encrypt, bool pad = true) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                    encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  // Padding adds at most one block of 16 bytes, so 32 spare bytes are enough. The string is cut to
  // the real length at the end.
  std::string out(data.size() + 32, '\0');
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                   reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  // Writes behind the n bytes already produced. When decrypting, this is where wrong padding
  // shows, so a wrong key usually ends here. The context is freed before the result is checked, so
  // the exception leaks nothing.
  int ok = EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  if (ok != 1) throw std::runtime_error("cipher failed");
  out.resize(static_cast<size_t>(n + m));
  return out;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: as a negative char, a byte from 0x80 up would shift to a negative
  // index into the digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The digest has 16 bytes, so the result is 32 lowercase digits, the form in which getuploadurl
// gets the checksum.
std::string md5_hex(const std::string& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  return hex(std::string(reinterpret_cast<char*>(d), n));
}

// The key of a media record as the gateway reads it: base64 of either the
// 32 hex digits or the 16 raw bytes.
std::string media_key(const json& media) {
  // The decoded length tells the two forms apart: 16 bytes are the key itself, otherwise the text
  // is read as pairs of hex digits, so "11" becomes the byte 0x11. A pair that doesn't start with
  // a hex digit makes stoi throw.
  std::string raw = JovixStandIn::unb64(media["aes_key"].get<std::string>());
  if (raw.size() == 16) return raw;
  std::string key;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) key += static_cast<char>(std::stoi(raw.substr(i, 2), nullptr, 16));
  return key;
}

// Delivers one message with text, image, file and voice to a held poll, downloads and decrypts its
// media, and at the end confirms the batch by its cursor.
TEST(ILinkStandIn, LongPollWaitsForAMessageAndItsMediaDecrypts) {
  JovixStandIn wx(JovixStandIn::Upstream::ilink);
  auto poll = std::async(std::launch::async, [&] { return updates(wx, ""); });
  ASSERT_TRUE(wx.wait_polling("getupdates"));
  ASSERT_NE(poll.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  // The length of 20 takes in the literal's terminating null as the last byte. Twenty bytes are no
  // multiple of 16, so this plaintext is padded by 12 to 32.
  const std::string picture("\xff\xd8\xff\xe0 sixteen bytes!", 20);
  // Exactly one block, the edge case of the padding: a full block of padding follows, so the
  // ciphertext also has 32 bytes.
  const std::string block(16, 'b');
  // The image gets its key in the default form of hex digits, the file asks for raw bytes, so both
  // branches of media_key are used. The message id of 0 is deliberate input: it must come through
  // as 0 and not be taken for missing.
  wx.control("message", {{"token", kBot},
                         {"from_user_id", "u1@im.wechat"},
                         {"message_id", 0},
                         {"items",
                          {{{"type", "text"}, {"text", "look"}},
                           {{"type", "image"}, {"data_b64", JovixStandIn::b64(picture)}},
                           {{"type", "file"}, {"data_b64", JovixStandIn::b64(block)}, {"file_name", "b.bin"},
                            {"key_form", "raw"}},
                           {{"type", "voice"}, {"text", "transcript"}}}}});
  json got = poll.get();
  EXPECT_EQ(got["ret"], 0);
  ASSERT_EQ(got["msgs"].size(), 1u);
  json msg = got["msgs"][0];
  EXPECT_EQ(msg["message_id"], 0);
  EXPECT_EQ(msg["from_user_id"], "u1@im.wechat");
  EXPECT_EQ(msg["message_type"], 1);
  EXPECT_EQ(msg["message_state"], 2);
  EXPECT_FALSE(msg["context_token"].get<std::string>().empty());
  json items = msg["item_list"];
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]["text_item"]["text"], "look");
  EXPECT_EQ(items[3]["voice_item"]["text"], "transcript");

  struct Media {
    json media;
    std::string plain;
    size_t cipher_size;
  };
  const std::vector<Media> media = {{items[1]["image_item"]["media"], picture, 32},
                                    {items[2]["file_item"]["media"], block, 32}};
  // The two sizes mean different things: mid_size is the encrypted size, 32, while len is the
  // plain size, 16, and is written as a string.
  EXPECT_EQ(items[1]["image_item"]["mid_size"], 32);
  EXPECT_EQ(items[2]["file_item"]["len"], "16");
  EXPECT_EQ(items[2]["file_item"]["file_name"], "b.bin");
  // Decoded, the image's key is 32 hex digits and the file's is 16 raw bytes. Checking the lengths
  // here makes sure that the loop below really meets both forms.
  EXPECT_EQ(JovixStandIn::unb64(items[1]["image_item"]["media"]["aes_key"].get<std::string>()).size(), 32u);
  EXPECT_EQ(JovixStandIn::unb64(items[2]["file_item"]["media"]["aes_key"].get<std::string>()).size(), 16u);
  for (const auto& m : media) {
    auto blob = standin_http("GET", wx.cdn() + "/download?encrypted_query_param=" +
                                        m.media["encrypt_query_param"].get<std::string>());
    ASSERT_EQ(blob.status, 200);
    EXPECT_EQ(blob.body.size(), m.cipher_size);
    // A match proves key, ciphertext and padding together, since the helper throws when the
    // padding is wrong.
    EXPECT_EQ(aes128_ecb(media_key(m.media), blob.body, false), m.plain);
    EXPECT_EQ(m.media["encrypt_type"], 1);
  }
  EXPECT_EQ(standin_http("GET", wx.cdn() + "/download?encrypted_query_param=dl_nothing").status, 404);

  // Files made on the stand-in's side: a filled plaintext, and bytes that
  // are no ciphertext at all.
  json filled = wx.control("blob", {{"fill_size", 1000}});
  // 1000 bytes fill 62 blocks and half of another, and the padding completes the 63rd: 63 times 16
  // is 1008.
  EXPECT_EQ(filled["cipher_size"], 1008);
  auto filled_blob = standin_http("GET", wx.cdn() + "/download?encrypted_query_param=" +
                                             filled["encrypt_query_param"].get<std::string>());
  const std::string plain = aes128_ecb(media_key(filled), filled_blob.body, false);
  ASSERT_EQ(plain.size(), 1000u);
  // The plaintext repeats its position modulo 256, so the last byte, at 999, is 231.
  EXPECT_EQ(static_cast<unsigned char>(plain[999]), 999u % 256);
  // Seventeen bytes can't be a whole number of blocks, and the key is passed on as given, so a
  // client can be tested against media that cannot be decrypted.
  json odd = wx.control("blob", {{"cipher_size", 17}, {"aes_key", "not base64!"}});
  EXPECT_EQ(odd["aes_key"], "not base64!");
  EXPECT_EQ(standin_http("GET", wx.cdn() + "/download?encrypted_query_param=" +
                                    odd["encrypt_query_param"].get<std::string>())
                .body.size(),
            17u);

  // The cursor moves on; sending it confirms the batch.
  const std::string cursor = got["get_updates_buf"];
  // Without this, the poll that confirms the batch would find nothing new and be held instead of
  // answering at once.
  wx.control("config", {{"poll_hold", 0}});
  EXPECT_EQ(updates(wx, "")["msgs"].size(), 1u);  // not confirmed yet
  json after = updates(wx, cursor);
  EXPECT_TRUE(after["msgs"].empty());
  // With no new messages the cursor stays where it is, so a client can store whatever comes back
  // without losing its place.
  EXPECT_EQ(after["get_updates_buf"], cursor);
  EXPECT_TRUE(wx.control_get("pending", {{"token", kBot}})["messages"].empty());
}

TEST(ILinkStandIn, StaleCursorsAndExpiredSessionsAnswerMinus14) {
  JovixStandIn wx(JovixStandIn::Upstream::ilink);
  wx.control("config", {{"poll_hold", 0}});
  wx.control("message", {{"token", kBot}, {"items", {{{"type", "text"}, {"text", "one"}}}}});
  // Receiving this cursor confirms nothing. It is not sent back before the rotation, so "one" is
  // still pending.
  const std::string cursor = updates(wx, "")["get_updates_buf"];
  wx.control("message", {{"token", kBot}, {"items", {{{"type", "text"}, {"text", "two"}}}}});
  // Makes the cursors handed out so far stale while the pending messages stay.
  wx.control("rotate", {{"token", kBot}});

  json stale = updates(wx, cursor);
  EXPECT_EQ(stale["errcode"], -14);
  EXPECT_EQ(stale["ret"], -14);
  // An empty cursor starts again after what was confirmed last: both.
  EXPECT_EQ(updates(wx, "")["msgs"].size(), 2u);
  EXPECT_EQ(updates(wx, "not a cursor")["errcode"], -14);

  wx.control("bot", {{"token", kBot}, {"expired", true}});
  EXPECT_EQ(updates(wx, "")["errcode"], -14);
  // The body is empty and would be no valid message, yet the answer is -14: the session is checked
  // before the content.
  EXPECT_EQ(ilink_call(wx, "sendmessage", json::object()).json()["ret"], -14);
  // Expiry belongs to a single token, so another bot goes on working.
  EXPECT_EQ(updates(wx, "", "other-bot")["ret"], 0);

  // A session that expires while a poll waits ends that poll.
  wx.control("config", {{"poll_hold", 45}});
  auto waiting = std::async(std::launch::async, [&] { return updates(wx, "", "other-bot"); });
  ASSERT_TRUE(wx.wait_polling("getupdates"));
  wx.control("bot", {{"token", "other-bot"}, {"expired", true}});
  EXPECT_EQ(waiting.get()["errcode"], -14);
}

TEST(ILinkStandIn, RefusesRequestsWithoutTheBotHeaders) {
  JovixStandIn wx(JovixStandIn::Upstream::ilink);
  const json body = {{"get_updates_buf", ""}, {"base_info", json::object()}};
  const std::string uin = "X-WECHAT-UIN: " + JovixStandIn::b64("305419896");
  struct Case {
    const char* name;
    std::vector<std::string> headers;
  };
  // Each row leaves out or spoils a single header. The last two give the UIN as four raw bytes and
  // as 4294967296, one more than the largest 32-bit number.
  const std::vector<Case> cases = {
      {"no authorization type", {"Content-Type: application/json", "Authorization: Bearer t", uin}},
      {"no bearer", {"Content-Type: application/json", "AuthorizationType: ilink_bot_token", uin}},
      {"no uin", {"Content-Type: application/json", "AuthorizationType: ilink_bot_token", "Authorization: Bearer t"}},
      {"uin not decimal",
       {"Content-Type: application/json", "AuthorizationType: ilink_bot_token", "Authorization: Bearer t",
        "X-WECHAT-UIN: " + JovixStandIn::b64("\x01\x02\x03\x04")}},
      {"uin over 32 bits",
       {"Content-Type: application/json", "AuthorizationType: ilink_bot_token", "Authorization: Bearer t",
        "X-WECHAT-UIN: " + JovixStandIn::b64("4294967296")}},
  };
  for (const auto& c : cases) EXPECT_EQ(ilink_call(wx, "getupdates", body, c.headers).status, 401) << c.name;
  // The authorization is complete here and only the content type is wrong, so the answer is 400
  // and not 401.
  auto wrong_type = ilink_call(wx, "getupdates", body,
                               {"Content-Type: text/plain", "AuthorizationType: ilink_bot_token",
                                "Authorization: Bearer t", uin});
  EXPECT_EQ(wrong_type.status, 400);
  // The header names are on record as they went out.
  auto sent = wx.calls("getupdates");
  ASSERT_FALSE(sent.empty());
  // The latest record is the text/plain request above, so refused calls are recorded too. Values
  // are looked up by lowercase name, while header_names keeps the spelling that was sent.
  const json& last = sent.back();
  EXPECT_EQ(last["headers"]["authorization"], "Bearer t");
  EXPECT_NE(std::find(last["header_names"].begin(), last["header_names"].end(), "AuthorizationType"),
            last["header_names"].end());
}

// Takes the upload path in order: ask for a slot, encrypt, upload to the CDN, then send a message
// that refers to the result. Each step uses a value returned by the one before it.
TEST(ILinkStandIn, UploadedMediaIsDecryptedAndCheckedBeforeItsMessage) {
  JovixStandIn wx(JovixStandIn::Upstream::ilink);
  // Fixes the bot's id, which the messages sent below must carry as from_user_id.
  wx.control("bot", {{"token", kBot}, {"bot_id", "b1@im.bot"}});
  const std::string key(16, '\x11');
  // The 48 bytes include a null and fill exactly three blocks, so the padded ciphertext has 64.
  const std::string data = std::string("PNG\0data", 8) + std::string(40, 'z');

  auto slot_for = [&](const std::string& payload, const std::string& filekey) {
    return ilink_call(wx, "getuploadurl",
                      {{"filekey", filekey},
                       {"media_type", 1},
                       {"to_user_id", "u1@im.wechat"},
                       {"rawsize", payload.size()},
                       {"rawfilemd5", md5_hex(payload)},
                       {"filesize", (payload.size() / 16 + 1) * 16},
                       {"no_need_thumb", true},
                       {"aeskey", hex(key)},
                       {"base_info", json::object()}})
        .json();
  };
  auto upload = [&](const json& slot, const std::string& filekey, const std::string& body) {
    return standin_http("POST",
                        wx.cdn() + "/upload?encrypted_query_param=" + slot["upload_param"].get<std::string>() +
                            "&filekey=" + filekey,
                        body, {"Content-Type: application/octet-stream"});
  };

  const std::string filekey(32, 'a');
  json slot = slot_for(data, filekey);
  ASSERT_EQ(slot["ret"], 0) << slot;
  const std::string cipher = aes128_ecb(key, data, true);
  ASSERT_EQ(cipher.size(), 64u);

  // Broken uploads are refused by the CDN.
  std::string other_key_cipher = aes128_ecb(std::string(16, '\x22'), data, true);
  // Sixteen zero bytes bring the data to 64 without real padding. The size is the announced one,
  // so only the check of the padding can refuse it.
  std::string bad_padding = aes128_ecb(key, data + std::string(16, '\0'), true, false);
  struct Bad {
    const char* name;
    std::string body;
  };
  // Each body fails for its own reason. The last one has the right key, size and padding but
  // different content, so it can be told apart only by the checksum given with the slot.
  const std::vector<Bad> bad = {{"short", cipher.substr(0, 48)},
                                {"other key", other_key_cipher},
                                {"no padding", bad_padding},
                                {"other bytes", aes128_ecb(key, std::string(data.size(), 'q'), true)}};
  // All of these use the same slot, and the correct upload below uses it again, so a refused
  // upload must not use the slot up.
  for (const auto& b : bad) EXPECT_EQ(upload(slot, filekey, b.body).status, 400) << b.name;
  EXPECT_EQ(standin_http("POST", wx.cdn() + "/upload?encrypted_query_param=up_x&filekey=" + filekey, cipher,
                         {"Content-Type: application/octet-stream"})
                .status,
            400);

  auto up = upload(slot, filekey, cipher);
  ASSERT_EQ(up.status, 200) << up.body;
  // The CDN names the stored media in a reply header, looked up here in lowercase. The message
  // must refer to the media by this value, not by the slot's parameter.
  const std::string param = up.headers["x-encrypted-param"];
  ASSERT_FALSE(param.empty());
  auto rec = wx.calls("cdn_upload");
  ASSERT_FALSE(rec.empty());
  // The record holds the decrypted content, so tests can compare it with the original without
  // handling keys.
  EXPECT_EQ(JovixStandIn::unb64(rec.back()["data_b64"].get<std::string>()), data);
  EXPECT_EQ(rec.back()["media_type"], 1);

  // Sends an image message with the uploaded media; only the sender and the key vary, so each
  // refusal below can be traced to one of them. The key is the base64 of its hex digits, and
  // mid_size is the encrypted size of 64.
  auto send = [&](const std::string& from, const std::string& aes_key) {
    return ilink_call(wx, "sendmessage",
                      {{"msg",
                        {{"from_user_id", from},
                         {"to_user_id", "u1@im.wechat"},
                         {"client_id", "c0ffee00-0000-4000-8000-000000000000"},
                         {"message_type", 2},
                         {"message_state", 2},
                         {"item_list",
                          {{{"type", 2},
                            {"image_item",
                             {{"media", {{"encrypt_query_param", param}, {"aes_key", aes_key}, {"encrypt_type", 1}}},
                              {"mid_size", 64}}}}}}}},
                       {"base_info", json::object()}})
        .json();
  };
  // The key must be the one the slot was requested with. The second call has the right key but a
  // sender that is not this bot's id.
  EXPECT_EQ(send("b1@im.bot", JovixStandIn::b64(hex(std::string(16, '\x33'))))["ret"], -2);
  EXPECT_EQ(send("someone@im.bot", JovixStandIn::b64(hex(key)))["ret"], -2);
  EXPECT_EQ(send("b1@im.bot", JovixStandIn::b64(hex(key)))["ret"], 0);
  auto sent = wx.calls("sendmessage");
  // Refused messages count as calls too. Only the accepted one, the third, has its media attached
  // to the record.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[0].contains("media"));
  EXPECT_EQ(JovixStandIn::unb64(sent[2]["media"]["data_b64"].get<std::string>()), data);

  // The slot request is checked too: the encrypted size must be padded.
  json wrong = ilink_call(wx, "getuploadurl",
                          {{"filekey", filekey}, {"media_type", 3}, {"to_user_id", "u"}, {"rawsize", 16},
                           {"rawfilemd5", md5_hex(std::string(16, 'x'))}, {"filesize", 16}, {"no_need_thumb", true},
                           {"aeskey", hex(key)}, {"base_info", json::object()}})
                   .json();
  // Sixteen plain bytes need 32 encrypted ones because of the extra padding block, so an announced
  // filesize of 16 is refused.
  EXPECT_EQ(wrong["ret"], -2);
  // Asked for, the slot comes as a full address instead of a parameter.
  wx.control("config", {{"upload_url", "full"}});
  // A new filekey makes a new slot, but the content and key are the same as before, so the
  // ciphertext made earlier fits it as well.
  json full = slot_for(data, std::string(32, 'b'));
  EXPECT_FALSE(full.contains("upload_param"));
  auto direct = standin_http("POST", full["upload_full_url"].get<std::string>(), cipher,
                             {"Content-Type: application/octet-stream"});
  EXPECT_EQ(direct.status, 200) << direct.body;
}

// A typing ticket is bound to the user it was requested for: the same ticket fails for another
// user, as does an invented one.
TEST(ILinkStandIn, TypingNeedsTheTicketOfGetconfig) {
  JovixStandIn wx(JovixStandIn::Upstream::ilink);
  json config = ilink_call(wx, "getconfig",
                           {{"ilink_user_id", "u1"}, {"context_token", ""}, {"base_info", json::object()}})
                    .json();
  ASSERT_EQ(config["ret"], 0);
  const std::string ticket = config["typing_ticket"];
  auto typing = [&](const std::string& user, const std::string& t) {
    return ilink_call(wx, "sendtyping",
                      {{"ilink_user_id", user}, {"typing_ticket", t}, {"status", 1}, {"base_info", json::object()}})
        .json()["ret"];
  };
  EXPECT_EQ(typing("u1", ticket), 0);
  EXPECT_EQ(typing("u2", ticket), -2);
  EXPECT_EQ(typing("u1", "tt_forged"), -2);
  // From here on getconfig leaves the ticket out entirely, so a client has to cope with the field
  // being absent.
  wx.control("config", {{"typing_ticket", false}});
  EXPECT_FALSE(ilink_call(wx, "getconfig", {{"ilink_user_id", "u1"}, {"context_token", "c"}, {"base_info", {}}})
                   .json()
                   .contains("typing_ticket"));
}

// Walks a QR login from a fresh code through scanned to confirmed, then uses the token it yields
// to send a message as the new bot.
TEST(ILinkStandIn, QrLoginMovesOnAsScriptedAndMakesABot) {
  JovixStandIn wx(JovixStandIn::Upstream::ilink);
  // Lets a status request wait for a change, which the first request below depends on.
  wx.control("config", {{"qr_hold", 45}});
  EXPECT_EQ(standin_http("GET", wx.base() + "/ilink/bot/get_bot_qrcode?bot_type=2").status, 400);
  json qr = standin_http("GET", wx.base() + "/ilink/bot/get_bot_qrcode?bot_type=3").json();
  const std::string code = qr["qrcode"];
  ASSERT_FALSE(code.empty());
  ASSERT_FALSE(qr["qrcode_img_content"].get<std::string>().empty());
  auto status = [&] {
    return standin_http("GET", wx.base() + "/ilink/bot/get_qrcode_status?qrcode=" + code).json();
  };

  auto first = std::async(std::launch::async, status);
  ASSERT_TRUE(wx.wait_polling("get_qrcode_status"));
  // The status text is matched exactly as it is spelled here, so it must not be corrected on one
  // side only.
  wx.control("qr", {{"qrcode", code}, {"status", "scaned"}});
  EXPECT_EQ(first.get()["status"], "scaned");

  // Nobody is waiting now. The change is kept, and the next status request finds it.
  wx.control("qr", {{"qrcode", code}, {"status", "confirmed"}, {"ilink_user_id", "owner@im.wechat"}});
  json done = status();
  EXPECT_EQ(done["status"], "confirmed");
  EXPECT_EQ(done["baseurl"], wx.base());
  EXPECT_EQ(done["ilink_user_id"], "owner@im.wechat");
  const std::string token = done["bot_token"], bot_id = done["ilink_bot_id"];
  ASSERT_FALSE(token.empty());
  ASSERT_FALSE(bot_id.empty());

  // The new bot's messages must come from its own id.
  auto text = [&](const std::string& from) {
    return ilink_call(wx, "sendmessage",
                      {{"msg",
                        {{"from_user_id", from}, {"to_user_id", "owner@im.wechat"}, {"client_id", "c1"},
                         {"message_type", 2}, {"message_state", 2},
                         {"item_list", {{{"type", 1}, {"text_item", {{"text", "hi"}}}}}}}},
                       {"base_info", json::object()}},
                      ilink_headers(token))
        .json()["ret"];
  };
  EXPECT_EQ(text(bot_id), 0);
  EXPECT_EQ(text("someone-else"), -2);
  // An unknown code is not an HTTP error. It reads as an expired one, so a client handles both in
  // the same way.
  EXPECT_EQ(standin_http("GET", wx.base() + "/ilink/bot/get_qrcode_status?qrcode=qr_unknown").json()["status"],
            "expired");
}

}  // namespace
}  // namespace mirvane::testing
