// The stand-ins of the gateway's upstream peers behave as their clients
// rely on: long polls that really wait, error envelopes, uploads read back,
// files served, and the end of the process with its input.
#include "jovix_standin.h"

#include <gtest/gtest.h>

#include <future>

#include "eventually.h"

namespace mirvane::testing {
namespace {

using nlohmann::json;

const std::string kToken = "123456:AAstandin-token_1";

StandInReply bot_call(const JovixStandIn& tg, const std::string& method, const json& body,
                      const std::string& token = kToken) {
  return standin_http("POST", tg.base() + "/bot" + token + "/" + method, body.dump(),
                      {"Content-Type: application/json"});
}

TEST(TelegramStandIn, LongPollWaitsForAQueuedMessageAndOffsetConfirms) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  auto poll = std::async(std::launch::async, [&] {
    return bot_call(tg, "getUpdates", {{"offset", 0}, {"timeout", 45}, {"allowed_updates", {"message"}}});
  });
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  ASSERT_NE(poll.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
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
  const long long next = queued["update_id"].get<long long>() + 1;
  EXPECT_EQ(bot_call(tg, "getUpdates", {{"offset", next}, {"timeout", 0}}).json()["result"], json::array());
  auto pending = tg.control_get("pending", {{"token", kToken}});
  EXPECT_EQ(pending["offset"], next);
  EXPECT_TRUE(pending["updates"].empty());

  // The client's request is on record as sent.
  auto sent = tg.calls("getUpdates", kToken);
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0]["args"]["timeout"], 45);
  EXPECT_EQ(sent[0]["args"]["allowed_updates"], json::array({"message"}));
}

TEST(TelegramStandIn, ASecondPollEndsTheWaitingOneWithAConflict) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  auto first = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  auto second = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  auto r = first.get();
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.json()["error_code"], 409);
  tg.control("message", {{"token", kToken}, {"text", "x"}});
  EXPECT_EQ(second.get().json()["result"].size(), 1u);
}

TEST(TelegramStandIn, AnswersWithEnvelopesAndScriptedFaults) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  tg.control("bot", {{"token", "999:revoked"}, {"revoked", true}});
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

  struct Case {
    const char* name;
    std::string token;
    std::string method;
    json body;
    long status;
    std::string description;
  };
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
  EXPECT_EQ(html.json()["result"]["text"], "a <&> link");
  auto full = bot_call(tg, "sendMessage",
                       {{"chat_id", "5"}, {"text", "<b>" + std::string(4096, 'a') + "</b>"}, {"parse_mode", "HTML"}});
  EXPECT_EQ(full.status, 200) << full.body.substr(0, 200);
}

TEST(TelegramStandIn, FaultKindsBreakTheReplyAsScripted) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  tg.control("message", {{"token", kToken}, {"text", "queued"}});

  tg.fail({{"route", "getUpdates"}, {"kind", "empty"}});
  auto empty = bot_call(tg, "getUpdates", {{"timeout", 45}});
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json()["result"], json::array());

  tg.fail({{"route", "getUpdates"}, {"raw", "<html>bad gateway</html>"}, {"status", 502}});
  auto raw = bot_call(tg, "getUpdates", {{"timeout", 0}});
  EXPECT_EQ(raw.status, 502);
  EXPECT_EQ(raw.body, "<html>bad gateway</html>");

  tg.fail({{"route", "getUpdates"}, {"kind", "cut"}, {"body", {{"ok", true}, {"result", json::array()}}}});
  auto cut = bot_call(tg, "getUpdates", {{"timeout", 0}});
  EXPECT_FALSE(cut.error.empty()) << cut.body;

  tg.fail({{"route", "getUpdates"}, {"kind", "close"}});
  EXPECT_FALSE(bot_call(tg, "getUpdates", {{"timeout", 0}}).error.empty());

  // Faults repeat as asked, and a fault scripted while a poll waits ends it.
  tg.fail({{"route", "sendChatAction"}, {"times", -1}, {"body", {{"ok", false}, {"error_code", 500}}}});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(bot_call(tg, "sendChatAction", {{"chat_id", "5"}, {"action", "typing"}}).status, 500);
  tg.control("clear");
  EXPECT_EQ(bot_call(tg, "sendChatAction", {{"chat_id", "5"}, {"action", "typing"}}).status, 200);

  EXPECT_EQ(bot_call(tg, "getUpdates", {{"offset", 100000002}, {"timeout", 0}}).status, 200);
  auto waiting = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  tg.fail({{"route", "getUpdates"},
           {"body", {{"ok", false}, {"error_code", 401}, {"description", "Unauthorized"}}}});
  EXPECT_EQ(waiting.get().status, 401);
}

TEST(TelegramStandIn, UploadsAreReadBackAndFilesServed) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  const std::string bytes("\x89PNG\r\n\x1a\n\0\r\n--x\r\n", 16);
  auto r = standin_http("POST", tg.base() + "/bot" + kToken + "/sendPhoto", {}, {}, {
      {"chat_id", "-100200", "", ""},
      {"photo", bytes, "photo.png", "application/octet-stream"},
  });
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["result"]["chat"]["id"], -100200);

  auto sent = tg.calls("sendPhoto", kToken, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["args"]["chat_id"], "-100200");
  ASSERT_EQ(sent[0]["files"].size(), 1u);
  EXPECT_EQ(sent[0]["files"][0]["field"], "photo");
  EXPECT_EQ(sent[0]["files"][0]["filename"], "photo.png");
  EXPECT_EQ(sent[0]["files"][0]["content_type"], "application/octet-stream");
  EXPECT_EQ(JovixStandIn::unb64(sent[0]["files"][0]["data_b64"].get<std::string>()), bytes);

  // A photo over 10 MiB is refused as a photo, taken as a document.
  const std::string big(10 * 1024 * 1024 + 1, 'x');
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
  EXPECT_EQ(msg["photo"][0]["file_size"], 5);
  EXPECT_EQ(msg["photo"][1]["file_size"], 25 * 1024 * 1024);
  auto rec = bot_call(tg, "getFile", {{"file_id", msg["document"]["file_id"]}}).json()["result"];
  EXPECT_EQ(rec["file_path"], "documents/a b.pdf");
  EXPECT_EQ(rec["file_size"], 17);
  auto got = standin_http("GET", tg.base() + "/file/bot" + kToken + "/documents/a%20b.pdf");
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, doc);
  EXPECT_EQ(standin_http("GET", tg.base() + "/file/bot" + kToken + "/documents/other.pdf").status, 404);
  EXPECT_EQ(standin_http("GET", tg.base() + "/file/bot999:other/documents/a%20b.pdf").status, 404);

  auto nopath = tg.control("file", {{"token", kToken}, {"data_b64", JovixStandIn::b64("z")}, {"no_path", true}});
  auto norec = bot_call(tg, "getFile", {{"file_id", nopath["file_id"]}}).json()["result"];
  EXPECT_FALSE(norec.contains("file_path"));
}

TEST(TelegramStandIn, EndsWhenItsInputCloses) {
  JovixStandIn tg(JovixStandIn::Upstream::telegram);
  auto waiting = std::async(std::launch::async, [&] { return bot_call(tg, "getUpdates", {{"timeout", 45}}); });
  ASSERT_TRUE(tg.wait_polling("getUpdates"));
  const pid_t pid = tg.pid();
  tg.close_input();
  EXPECT_TRUE(eventually([&] {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid || process_gone(pid);
  }));
  (void)waiting.get();
}

}  // namespace
}  // namespace mirvane::testing
