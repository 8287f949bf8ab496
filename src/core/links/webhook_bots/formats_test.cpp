/*
 * Pins down the exact texts of a webhook-bot turn: signatures, relay errors, record parsing,
 * request URLs, headers and history. Nothing is sent; the tests look at the request values that
 * the builders return. Most results are compared in full, so a changed header order, key order or
 * wording fails here even where a receiver would not mind.
 */
#include "core/links/webhook_bots/formats.h"

#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "run_async.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Secrets with and without the prefix must give the same signature for the same message. The
// expected HMAC digest holds a zero byte, so its length of 32 is given outright; without it the
// string would end early.
TEST(ZariFormats, StandardWebhooksSignatures) {
  // The published reference vector of Standard Webhooks signing.
  EXPECT_EQ(zari_bot_sign_standard_webhooks("whsec_MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw", "msg_p5jXN8AQM9LWM0D4loKWxJek",
                                            "1614265330", R"({"test": 2432232314})"),
            "v1,g0hM9SsE+OTPJTGt/tmIKtSyZlE3uFJELVlNIOLJ1OE=");
  // The prefix is optional, white space around the secret is dropped.
  EXPECT_EQ(zari_bot_sign_standard_webhooks("  MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw ", "msg_p5jXN8AQM9LWM0D4loKWxJek",
                                            "1614265330", R"({"test": 2432232314})"),
            "v1,g0hM9SsE+OTPJTGt/tmIKtSyZlE3uFJELVlNIOLJ1OE=");
  // A secret that is not Base64 signs with its own bytes (RFC 4231 case 2).
  EXPECT_EQ(hmac_sha256("Jefe", "what do ya want for nothing?"),
            std::string("\x5b\xdc\xc1\x46\xbf\x60\x75\x4e\x6a\x04\x24\x26\x08\x95\x75\xc7\x5a\x00\x3f\x08\x9d\x27\x39"
                        "\x83\x9d\xec\x58\xb9\x64\xec\x38\x43",
                        32));
  const std::string plain = zari_bot_sign_standard_webhooks("Jefe", "m", "1", "p");
  // 32 digest bytes make 44 Base64 characters, and "v1," adds 3.
  EXPECT_EQ(plain.size(), 47u);
  EXPECT_NE(plain, zari_bot_sign_standard_webhooks("Jefe", "m", "1", "q"));
  EXPECT_EQ(zari_bot_sign_standard_webhooks("", "m", "1", "p").size(), 47u);
}

TEST(ZariFormats, RelayErrorTexts) {
  // Longer than the 200 characters that are kept, to show the cut.
  const std::string long_body(300, 'z');
  // The first case has a usable message, which is trimmed and stands alone. The others fall back
  // to the status: an empty body, a long one, an `error` that is not an object, and a message that
  // is blank after trimming.
  const std::pair<std::pair<uint16_t, std::string>, std::string> cases[] = {
      {{401, R"({"error":{"message":"  token revoked  "}})"}, "token revoked"},
      {{502, ""}, "account.mirvane.app relay returned HTTP 502"},
      {{502, long_body}, "account.mirvane.app relay returned HTTP 502: " + long_body.substr(0, 200)},
      {{400, R"({"error":"bad"})"}, R"(account.mirvane.app relay returned HTTP 400: {"error":"bad"})"},
      {{403, R"({"error":{"message":"  "}})"}, R"(account.mirvane.app relay returned HTTP 403: {"error":{"message":"  "}})"},
  };
  for (const auto& [in, text] : cases) EXPECT_EQ(zari_bot_relay_error(in.first, in.second).message(), text);
}

TEST(ZariFormats, RelayRecordsReadStrictly) {
  auto t = read_turn_ticket(R"({"request_id":"r1","callback_url":"https://cb","callback_token":"tok"})");
  // ASSERT rather than EXPECT, because the next line reads through `t`, which holds no ticket if
  // the read failed.
  ASSERT_TRUE(t.ok()) << t.error().full();
  EXPECT_EQ(t->expires_at, "");
  // Without `callback_token` the bot could not answer, so the ticket must not be read as complete.
  EXPECT_FALSE(read_turn_ticket(R"({"request_id":"r1","callback_url":"https://cb"})").ok());
  // A repeated key is refused, instead of the first or the last value winning quietly.
  EXPECT_FALSE(read_turn_ticket(R"({"request_id":"r1","request_id":"r2","callback_url":"c","callback_token":"t"})").ok());

  // The shortest valid answer, with a line break at its end, leaves the other fields at their
  // defaults.
  auto open = read_wait_response("{\"request_id\":\"r1\",\"status\":\"pending\"}\n");
  ASSERT_TRUE(open.ok()) << open.error().full();
  EXPECT_FALSE(open->reply);
  EXPECT_FALSE(open->error);
  EXPECT_TRUE(open->events.empty());
  EXPECT_EQ(open->next_event, 0u);
  // A second JSON value after the record is an error, unlike the line break above.
  EXPECT_FALSE(read_wait_response(R"({"request_id":"r1","status":"pending"} {})").ok());
  EXPECT_FALSE(read_wait_response(R"({"request_id":"r1","status":"replied","reply":5})").ok());
  // -1 does not fit the unsigned `next_event`, and it fails the read rather than wrapping to a
  // huge number.
  EXPECT_FALSE(read_wait_response(R"({"request_id":"r1","status":"x","next_event":-1})").ok());
  // An explicit null is accepted for `reply`, and a negative `at` for an event.
  auto events = read_wait_response(
      R"({"request_id":"r1","status":"replied","reply":null,"events":[{"kind":"progress","text":"a","at":-5}],"next_event":3})");
  ASSERT_TRUE(events.ok()) << events.error().full();
  EXPECT_EQ(events->events.size(), 1u);
  EXPECT_EQ(events->next_event, 3u);
}

TEST(ZariFormats, PayloadAndRequests) {
  // The empty last field is `expires_at`, which the payload does not carry.
  TurnTicket ticket{"r1", "https://relay.example/cb/r1", "cbtok", ""};
  const std::string payload = zari_bot_payload(ticket, "s9", "Helper", "Hi there", {{"user", "before"}, {"assistant", " a "}});
  auto v = codec::parse(payload);
  ASSERT_TRUE(v.ok());
  // Collected in the order of the document, so the comparison checks the order of the keys as well
  // as their names.
  std::vector<std::string> keys;
  for (const auto& m : v->as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"event", "request_id", "session_id", "bot_name", "message", "user_message",
                                            "history", "reply_required", "auto_reply", "response_mode", "callback_url",
                                            "callback_token", "reply_instructions"}));
  const std::string instructions = v->find("reply_instructions")->as_string();
  // The user's text comes first, then a blank line, then the same instructions that stand in their
  // own field.
  EXPECT_EQ(v->find("message")->as_string(), "Hi there\n\n" + instructions);
  EXPECT_TRUE(instructions.starts_with("[Mirvane Webhook Reply]\nAction required: "));
  // The URL and the token must each end their line, so that the bot can copy them without picking
  // up other text.
  EXPECT_NE(instructions.find("\n- URL: https://relay.example/cb/r1\n- Headers:\nAuthorization: Bearer cbtok\n"),
            std::string::npos);
  EXPECT_NE(instructions.find("Mirvane Desktop \u2014 do not"), std::string::npos);
  EXPECT_TRUE(instructions.ends_with(R"(send {"error": "<brief reason>"} to the same callback URL.)"));
  // The spaces around " a " show that history text reaches the bot untrimmed.
  EXPECT_EQ(codec::to_json(*v->find("history")).value(),
            R"([{"role":"user","content":"before"},{"role":"assistant","content":" a "}])");

  // A ZariRelay holds two HTTP clients, and these need an executor. The helper therefore builds
  // the relay inside a coroutine and calls the checks there; the checks themselves await nothing.
  auto run = [](auto body) {
    return testing::run_async([](auto body) -> asio::awaitable<bool> {
      auto ex = co_await asio::this_coro::executor;
      // The nullopt is the email, so the first request below is expected without an email header.
      ZariRelay relay{"https://relay.example", "dtok", "dev1", "acc1", std::nullopt, base::http::Client(ex),
                      base::http::Client(ex)};
      body(relay);
      co_return true;
    }(body));
  };
  run([](ZariRelay& relay) {
    auto open = zari_bot_open_request(relay, "gb_1");
    EXPECT_EQ(open.url, "https://relay.example/api/webhook-bots/v1/turns");
    EXPECT_EQ(open.body, R"({"bot_id":"gb_1","timeout_secs":180})");
    // The whole list is compared, which also proves that no email header was added.
    EXPECT_EQ(open.headers, (base::http::Headers{{"Authorization", "Bearer dtok"},
                                                   {"X-Mirvane-Device-Id", "dev1"},
                                                   {"X-Mirvane-Account-Id", "acc1"},
                                                   {"Content-Type", "application/json"}}));
    // From here on the email is set, so it takes the fourth place after the three fixed account
    // headers, and the request's own header follows it.
    relay.email = "ada@example.com";
    auto wait = zari_bot_wait_request(relay, "r1", 20, 7);
    EXPECT_EQ(wait.url, "https://relay.example/api/webhook-bots/v1/turns/r1/wait?timeout=20&since_event=7");
    EXPECT_EQ(wait.headers.at(3), (std::pair<std::string, std::string>{"X-Mirvane-Account-Email", "ada@example.com"}));
    EXPECT_EQ(wait.headers.back().first, "Accept");
    auto drop = zari_bot_drop_request(relay, "r1");
    EXPECT_EQ(drop.method, "DELETE");
    EXPECT_EQ(drop.url, "https://relay.example/api/webhook-bots/v1/turns/r1");
    EXPECT_FALSE(drop.follow_redirects);
  });

  BotEntry bearer{"gb_1", "Helper", "", "https://hook.example/in", AuthMode::bearer, 0};
  auto b = zari_bot_webhook_request(bearer, "  secret  ", payload, "msg_x", "17");
  // The full list shows that the secret is trimmed and that none of the relay's account headers
  // reach the webhook.
  EXPECT_EQ(b.headers, (base::http::Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer secret"}}));
  EXPECT_EQ(b.body, payload);
  BotEntry signed_entry = bearer;
  signed_entry.auth_mode = AuthMode::standard_webhooks;
  auto s = zari_bot_webhook_request(signed_entry, "whsec_c2VjcmV0", payload, "msg_x", "17");
  // Stops the test before the lines below index into a list that is too short.
  ASSERT_EQ(s.headers.size(), 4u);
  EXPECT_EQ(s.headers[1], (std::pair<std::string, std::string>{"webhook-id", "msg_x"}));
  EXPECT_EQ(s.headers[2], (std::pair<std::string, std::string>{"webhook-timestamp", "17"}));
  // The expected value comes from the signing function itself, so this checks that the right id,
  // time and payload are handed to it. The algorithm is checked against fixed values in the first
  // test.
  EXPECT_EQ(s.headers[3].second, zari_bot_sign_standard_webhooks("whsec_c2VjcmV0", "msg_x", "17", payload));
  const std::string id = zari_bot_message_id();
  // "msg_" and the 32 hex digits of a UUID without dashes.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(id.starts_with("msg_"));
  EXPECT_NE(id, zari_bot_message_id());
}

TEST(ZariFormats, HistoryLeavesOutFailuresBlanksAndNotices) {
  // Of the six messages, 0, 1 and 5 stay. Number 2 is marked as failed, 3 is blank and 4 is a
  // no-reply notice, which is left out although it has a sender.
  std::vector<GroupMessage> messages(6);
  messages[0].text = "question";
  messages[1].text = "answer";
  messages[1].from = "bot-1";
  messages[2].text = "failed";
  messages[2].error = true;
  messages[3].text = "   ";
  messages[4].text = std::string(kZariNoReplySecondNotice);
  messages[4].from = "bot-1";
  messages[5].text = " follow-up ";
  EXPECT_EQ(zari_bot_history_items(messages),
            (std::vector<HistoryItem>{{"user", "question"}, {"assistant", "answer"}, {"user", " follow-up "}}));
  EXPECT_TRUE(is_zari_no_reply_notice(kZariNoReplyNotice));
  // Neither a notice with words added nor one cut short, as on the next line, counts as a notice.
  EXPECT_FALSE(is_zari_no_reply_notice(std::string(kZariNoReplyNotice) + " Really."));
  EXPECT_FALSE(is_zari_no_reply_notice("Message forwarded to Zari Bot."));
  EXPECT_EQ(zari_bot_error_text(std::nullopt), "Remote Zari Bot reported an error.");
  // An error that is present but empty is not replaced by the stock text.
  EXPECT_EQ(zari_bot_error_text(std::string()), "");
}

}  // namespace
}  // namespace mirvane::core
