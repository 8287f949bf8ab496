// The Telegram poller against the loopback Bot API stand-in, on SQLite and
// PostgreSQL: messages become ordered events, replays are dropped by their
// dedupe keys, start links carry their verdict and a revoked bot expires.
#include "jovix/internal/runner/test_fixture.h"

namespace jovix::runner::testing {
namespace {

using nlohmann::json;

class TelegramPollerTest : public RunnerStoreTest {
 protected:
  Config tg_config(const std::string& pod = "p1") const {
    Config c = config(pod);
    c.telegram_base_url = tg_.base();
    return c;
  }
  json message(const std::string& token, int64_t chat, const std::string& text) const {
    return tg_.control("message", {{"token", token}, {"chat_id", chat}, {"text", text}});
  }
  JovixStandIn tg_{JovixStandIn::Upstream::telegram};
};

TEST_P(TelegramPollerTest, MessagesBecomeOrderedEventsAndReplaysAreDropped) {
  const std::string token = "700001:AAtoken";
  const store::Account acc = telegram_account(token);
  std::vector<int64_t> update_ids;
  for (const char* t : {"one", "two", "three"})
    update_ids.push_back(message(token, 42, t)["update_id"].get<int64_t>());
  message(token, -100, "in the group");
  tg_.control("message", {{"token", token}, {"chat_id", 42}, {"sticker", {{"file_id", "s1"}}}});
  tg_.control("message", {{"token", token},
                          {"chat_id", 42},
                          {"from", {{"id", 9}, {"is_bot", true}, {"first_name", "Other bot"}}},
                          {"text", "from a bot"}});
  const int64_t last = message(token, 42, "four")["update_id"].get<int64_t>();
  {
    Running r(*st_, box_, tg_config());
    ASSERT_TRUE(eventually([&] { return has_text("four"); }));
    ASSERT_TRUE(eventually([&] { return account(acc.id).sync_cursor == std::to_string(last + 1); }));
  }

  const auto got = events_of("message.received");
  ASSERT_EQ(got.size(), 6u);  // the sticker arrives too, marked unsupported
  std::vector<std::string> dm_texts;
  for (const auto& e : got) {
    const json& m = e.payload["message"];
    EXPECT_EQ(e.payload["account"]["id"], acc.id);
    EXPECT_EQ(e.seq_key, acc.id + ":" + m["chatId"].get<std::string>());
    EXPECT_EQ(m["sender"]["isOwner"], false);
    if (m["chatId"] == "42") {
      EXPECT_EQ(m["chatType"], "dm");
      dm_texts.push_back(m["text"]);
    } else {
      EXPECT_EQ(m["chatType"], "group");
      EXPECT_EQ(m["text"], "in the group");
    }
  }
  EXPECT_EQ(dm_texts, (std::vector<std::string>{"one", "two", "three", "", "four"}));
  EXPECT_EQ(got[0].dedupe_key, "telegram:700001:" + std::to_string(update_ids[0]));
  // Stopping gave the lease back and removed the pod.
  auto leases = st_->query({}, "SELECT expires_at FROM leases WHERE account_id = ?", {acc.id});
  ASSERT_TRUE(leases.ok());
  ASSERT_EQ(leases->size(), 1u);
  EXPECT_EQ(leases->integer(0, 0), 0);
  EXPECT_EQ(*st_->live_pods({}, 60'000), 0);

  // A crash before the cursor was stored: the same update comes back.
  ASSERT_TRUE(st_->set_sync_cursor({}, acc.id, "").ok());
  tg_.control("update", {{"token", token},
                         {"update", {{"update_id", update_ids[0]},
                                     {"message", {{"message_id", 1},
                                                  {"date", 1},
                                                  {"chat", {{"id", 42}, {"type", "private"}}},
                                                  {"from", {{"id", 42}, {"first_name", "A"}}},
                                                  {"text", "one again"}}}}}});
  message(token, 42, "five");
  {
    Running r(*st_, box_, tg_config());
    ASSERT_TRUE(eventually([&] { return has_text("five"); }));
  }
  EXPECT_EQ(events_of("message.received").size(), 7u);
  EXPECT_FALSE(has_text("one again"));
}

TEST_P(TelegramPollerTest, StartLinksCarryTheirVerdict) {
  const std::string token = "700002:AAtoken";
  const store::Account acc = telegram_account(token);
  store::LinkRecord link;
  link.token = "lnk_0123456789abcdef01234567";
  link.app_id = app_.id;
  link.account_id = acc.id;
  link.data = "pairing-data";
  link.expires_at = store::system_now() + 3'600'000;
  ASSERT_TRUE(st_->put_link({}, link).ok());
  const std::string open = "/start " + link.token;

  message(token, 42, open);                  // first private chat: claims it
  message(token, -7, open);                  // a group: no claim at all
  message(token, 43, open);                  // another private chat: refused
  message(token, 42, open);                  // the claimer again: still valid
  message(token, 44, "/start lnk_unknown");  // no such link
  message(token, 42, "done");
  Running r(*st_, box_, tg_config());
  ASSERT_TRUE(eventually([&] { return has_text("done"); }));

  const auto got = events_of("message.received");
  ASSERT_EQ(got.size(), 6u);
  auto link_of = [&](size_t i) { return got[i].payload["message"].value("link", json()); };
  EXPECT_EQ(link_of(0), (json{{"token", link.token}, {"valid", true}, {"data", "pairing-data"}}));
  EXPECT_TRUE(link_of(1).is_null());
  EXPECT_EQ(got[1].payload["message"]["text"], open);
  EXPECT_EQ(link_of(2), (json{{"token", link.token}, {"valid", false}}));
  EXPECT_EQ(link_of(3)["valid"], true);
  EXPECT_EQ(link_of(4), (json{{"token", "lnk_unknown"}, {"valid", false}}));
  EXPECT_TRUE(link_of(5).is_null());
}

TEST_P(TelegramPollerTest, RevokedTokenExpiresTheAccount) {
  const std::string token = "700003:AAtoken";
  const store::Account acc = telegram_account(token);
  ASSERT_TRUE(st_->set_sync_cursor({}, acc.id, "17").ok());
  Running r(*st_, box_, tg_config());
  ASSERT_TRUE(tg_.wait_polling("getUpdates"));
  tg_.control("bot", {{"token", token}, {"revoked", true}});
  ASSERT_TRUE(eventually([&] { return !events_of("account.disconnected").empty(); }));
  ASSERT_TRUE(eventually([&] { return r.runner->running().empty(); }));

  const auto gone = events_of("account.disconnected");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].payload["reason"], "expired");
  EXPECT_EQ(gone[0].seq_key, acc.id);
  const store::Account after = account(acc.id);
  EXPECT_EQ(after.status, "expired");
  EXPECT_EQ(after.sync_cursor, "");
  auto free = st_->free_accounts({}, 10);
  ASSERT_TRUE(free.ok());
  EXPECT_TRUE(free->empty());  // an expired account is not picked up again
}

TEST_P(TelegramPollerTest, AFailedPollIsRetriedAndAttachmentsAreStored) {
  const std::string token = "700004:AAtoken";
  telegram_account(token);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'x');
  tg_.fail({{"route", "getUpdates"},
            {"body", {{"ok", false}, {"error_code", 500}, {"description", "Internal"}}}});
  tg_.control("message",
              {{"token", token},
               {"chat_id", 42},
               {"caption", "see"},
               {"photo", json::array({{{"fill_size", 10}, {"width", 1}, {"height", 1}},
                                      {{"data_b64", JovixStandIn::b64(png)}, {"width", 9}, {"height", 9}},
                                      {{"fill_size", 20}, {"file_size", 25'000'000}}})},
               {"document", {{"data_b64", JovixStandIn::b64(png)},
                             {"file_name", "pic.png"},
                             {"mime_type", "image/png"}}}});
  Running r(*st_, box_, tg_config());
  ASSERT_TRUE(eventually([&] { return has_text("see"); }));
  const json m = events_of("message.received").at(0).payload["message"];
  ASSERT_EQ(m["media"].size(), 2u);
  // The largest size under 20 MiB; a photo has no name; the document keeps its.
  EXPECT_EQ(m["media"][0]["kind"], "image");
  EXPECT_EQ(m["media"][0]["size"], png.size());
  EXPECT_EQ(m["media"][0]["contentType"], "image/png");
  EXPECT_FALSE(m["media"][0].contains("filename"));
  EXPECT_EQ(m["media"][1]["kind"], "image");
  EXPECT_EQ(m["media"][1]["filename"], "pic.png");
  auto stored = st_->get_media({}, app_.id, m["media"][0]["id"].get<std::string>());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->data, png);
}

// A message whose attachment cannot be fetched is not lost: its update is
// not confirmed, and it is tried again with back-off. A download that fails
// once brings the attachment on the next try; one that keeps failing
// delivers the message with the attachment marked failed, and the messages
// after it follow in order.
TEST_P(TelegramPollerTest, AFailedAttachmentDownloadIsRetriedNotDropped) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, 'y');
  struct Case {
    const char* token;
    int times;  // failing downloads; -1: every one
  };
  for (const Case c : {Case{"700007:AAtoken", 1}, Case{"700008:AAtoken", -1}}) {
    SCOPED_TRACE(c.times);
    const store::Account acc = telegram_account(c.token);
    // This account's messages, in queue order.
    auto mine = [&] {
      std::vector<json> out;
      for (const auto& e : events_of("message.received"))
        if (e.payload["account"]["id"] == acc.id) out.push_back(e.payload["message"]);
      return out;
    };
    tg_.fail({{"route", "file"}, {"token", c.token}, {"times", c.times}, {"kind", "close"}});
    tg_.control("message", {{"token", c.token},
                            {"chat_id", 42},
                            {"photo", json::array({{{"data_b64", JovixStandIn::b64(png)},
                                                    {"width", 9},
                                                    {"height", 9}}})}});
    const int64_t last = message(c.token, 42, "after the picture")["update_id"].get<int64_t>();
    {
      Running r(*st_, box_, tg_config());
      ASSERT_TRUE(eventually([&] { return mine().size() >= 2; }));
      ASSERT_TRUE(eventually([&] { return account(acc.id).sync_cursor == std::to_string(last + 1); }));
    }
    tg_.control("clear");
    ASSERT_NO_FATAL_FAILURE(expect_picture_then_text(mine(), c.times > 0, png));
    // Every try fetched it again.
    if (c.times <= 0) {
      EXPECT_GE(tg_.calls("file", c.token).size(), static_cast<size_t>(kAttachmentTries));
    }
  }
}

// Every message from a person becomes an event before its update is
// confirmed: an attachment over the Bot API's 20 MiB download limit, and a
// content the gateway does not read, are listed with their kind and why.
TEST_P(TelegramPollerTest, UnfetchableAndUnreadContentStillMakesAnEvent) {
  const std::string token = "700009:AAtoken";
  const store::Account acc = telegram_account(token);
  const json big = {{"fill_size", 16}, {"file_size", 25'000'000}, {"file_name", "big.zip"}};
  tg_.control("message", {{"token", token}, {"chat_id", 42}, {"document", big}});
  tg_.control("message",
              {{"token", token}, {"chat_id", 42}, {"caption", "a film"}, {"video", big}});
  tg_.control("message", {{"token", token},
                          {"chat_id", 42},
                          {"photo", json::array({{{"fill_size", 8}, {"file_size", 21'000'000}},
                                                 {{"fill_size", 8}, {"file_size", 30'000'000}}})}});
  tg_.control("message", {{"token", token}, {"chat_id", 42}, {"sticker", {{"file_id", "s1"}}}});
  auto raw = [&](const json& content) {
    json m = {{"message_id", 90},
              {"date", 1},
              {"chat", {{"id", 42}, {"type", "private"}}},
              {"from", {{"id", 42}, {"first_name", "A"}}}};
    m.update(content);
    return tg_.control("update", {{"token", token}, {"update", {{"message", m}}}});
  };
  raw({{"location", {{"latitude", 1.5}, {"longitude", 2.5}}}});
  const int64_t last = raw({{"new_chat_title", "renamed"}})["update_id"].get<int64_t>();
  Running r(*st_, box_, tg_config());
  ASSERT_TRUE(eventually([&] { return account(acc.id).sync_cursor == std::to_string(last + 1); }));

  const auto got = events_of("message.received");
  ASSERT_EQ(got.size(), 6u);
  struct Want {
    const char* text;
    const char* kind;
    const char* filename;
    const char* error;  // a part of the entry's error
  };
  const Want want[] = {{"", "file", "big.zip", "too large"},
                       {"a film", "video", "big.zip", "too large"},
                       {"", "image", "", "too large"},
                       {"", "sticker", "", "unsupported attachment kind"},
                       {"", "location", "", "unsupported attachment kind"},
                       {"", "other", "", "unsupported attachment kind"}};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const json& m = got[i].payload["message"];
    EXPECT_EQ(m["text"], want[i].text);
    ASSERT_EQ(m["media"].size(), 1u) << m;
    const json& ref = m["media"][0];
    EXPECT_EQ(ref["id"], "");
    EXPECT_EQ(ref["kind"], want[i].kind);
    EXPECT_EQ(ref.value("filename", ""), want[i].filename);
    EXPECT_NE(ref.value("error", "").find(want[i].error), std::string::npos) << ref;
  }
  // Nothing was downloaded for them.
  EXPECT_TRUE(tg_.calls("file", token).empty());
}

// A batch that failed on a message waits the configured back-off before
// each new try, the same every time.
TEST_P(TelegramPollerTest, AFailedBatchWaitsTheBackOffUndoubled) {
  const std::string token = "700010:AAtoken";
  telegram_account(token);
  tg_.fail({{"route", "file"}, {"token", token}, {"times", -1}, {"kind", "close"}});
  tg_.control("message", {{"token", token},
                          {"chat_id", 42},
                          {"document", {{"fill_size", 8}, {"file_name", "a.bin"}}}});
  Config c = tg_config();
  c.backoff = 1s;
  Running r(*st_, box_, c);
  ASSERT_TRUE(eventually([&] { return !events_of("message.received").empty(); }));
  // One poll per try; the fifth delivers the message with the entry marked.
  const json calls = tg_.calls("getUpdates", token, kAttachmentTries);
  tg_.control("clear");
  ASSERT_GE(calls.size(), static_cast<size_t>(kAttachmentTries));
  // Doubling would make the fourth wait eight seconds.
  const double fourth = calls[4]["at"].get<double>() - calls[3]["at"].get<double>();
  EXPECT_GE(fourth, 0.9);
  EXPECT_LT(fourth, 4.0);
  EXPECT_EQ(events_of("message.received")[0].payload["message"]["media"][0]["kind"], "file");
}

TEST_P(TelegramPollerTest, EmptyAnswersAtOnceDoNotSpinThePollLoop) {
  const std::string token = "700005:AAtoken";
  telegram_account(token);
  Config c = tg_config();
  c.min_poll = 400ms;
  tg_.fail({{"route", "getUpdates"}, {"kind", "empty"}, {"times", -1}});
  Running r(*st_, box_, c);
  const json calls = tg_.calls("getUpdates", token, 4);
  ASSERT_GE(calls.size(), 4u);
  // Each poll began at least the minimum after the one before.
  for (size_t i = 1; i < calls.size(); ++i)
    EXPECT_GE(calls[i]["at"].get<double>() - calls[i - 1]["at"].get<double>(), 0.35) << i;
  tg_.control("clear");
}

TEST_P(TelegramPollerTest, ARateLimitedPollWaitsAsLongAsTheBotApiAsks) {
  const std::string token = "700006:AAtoken";
  telegram_account(token);
  tg_.fail({{"route", "getUpdates"},
            {"token", token},
            {"body", {{"ok", false},
                      {"error_code", 429},
                      {"description", "Too Many Requests: retry after 2"},
                      {"parameters", {{"retry_after", 2}}}}}});
  message(token, 42, "after the wait");
  Running r(*st_, box_, tg_config());
  ASSERT_TRUE(eventually([&] { return has_text("after the wait"); }));
  const json calls = tg_.calls("getUpdates", token, 2);
  ASSERT_GE(calls.size(), 2u);
  // Not the 20 ms back-off of the configuration: the two seconds asked for.
  EXPECT_GE(calls[1]["at"].get<double>() - calls[0]["at"].get<double>(), 1.9);
}

INSTANTIATE_TEST_SUITE_P(Dialects, TelegramPollerTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::runner::testing
