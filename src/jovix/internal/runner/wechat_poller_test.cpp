// The WeChat poller against the loopback iLink stand-in with its CDN, on
// SQLite and PostgreSQL: messages with their decrypted attachments become
// ordered events, replays are dropped, -14 answers expire the account.
#include "jovix/internal/runner/test_fixture.h"

namespace jovix::runner::testing {
namespace {

using nlohmann::json;

class WeChatPollerTest : public RunnerStoreTest {
 protected:
  void SetUp() override {
    RunnerStoreTest::SetUp();
    if (IsSkipped()) return;
    wx_.control("config", {{"poll_hold", 2}});
  }
  Config wx_config() const {
    Config c = config("p1");
    c.ilink_base_url = wx_.base();
    c.cdn_base_url = wx_.cdn();
    return c;
  }
  JovixStandIn wx_{JovixStandIn::Upstream::ilink};
};

TEST_P(WeChatPollerTest, MessagesBecomeOrderedEventsAndReplaysAreDropped) {
  const std::string token = "wxtoken1";
  const store::Account acc = wechat_account(token, "owner@im.wechat");
  const std::string pdf = "%PDF-1.4\n" + std::string(40, 'p');
  auto text = [](const std::string& t) { return json{{"type", "text"}, {"text", t}}; };
  wx_.control("message", {{"token", token},
                          {"from_user_id", "owner@im.wechat"},
                          {"context_token", "ctx-1"},
                          {"items", json::array({text("look"),
                                                 {{"type", "image"}, {"fill_size", 100}},
                                                 {{"type", "image"}, {"fill_size", 5}, {"no_param", true}}})}});
  wx_.control("message", {{"token", token},
                          {"from_user_id", "other@im.wechat"},
                          {"items", json::array({{{"type", "voice"}, {"text", "spoken words"}}})}});
  wx_.control("message", {{"token", token},
                          {"from_user_id", "other@im.wechat"},
                          {"items", json::array({{{"type", "voice"}, {"playtime", 3}}})}});
  wx_.control(
      "message", {{"token", token},
                  {"from_user_id", "owner@im.wechat"},
                  {"context_token", ""},
                  {"items", json::array({{{"type", "file"},
                                          {"data_b64", JovixStandIn::b64(pdf)},
                                          {"file_name", "report.pdf"},
                                          {"key_form", "raw"}}})}});
  {
    Running r(*st_, box_, wx_config());
    ASSERT_TRUE(eventually([&] { return events_of("message.received").size() >= 3; }));
    ASSERT_TRUE(eventually([&] { return !account(acc.id).sync_cursor.empty(); }));
  }
  auto got = events_of("message.received");
  ASSERT_EQ(got.size(), 3u);
  const json first = got[0].payload["message"];
  EXPECT_EQ(first["text"], "look");
  EXPECT_EQ(first["chatType"], "dm");
  EXPECT_EQ(first["sender"]["isOwner"], true);
  ASSERT_EQ(first["media"].size(), 1u);  // the image without a reference is skipped
  EXPECT_EQ(first["media"][0]["kind"], "image");
  EXPECT_EQ(first["media"][0]["size"], 100);
  EXPECT_EQ(got[0].seq_key, acc.id + ":owner@im.wechat");
  EXPECT_EQ(got[0].dedupe_key, "wechat:bot_" + token + ":" + first["id"].get<std::string>());
  EXPECT_EQ(got[1].payload["message"]["text"], "spoken words");
  EXPECT_EQ(got[1].payload["message"]["sender"]["isOwner"], false);
  const json file = got[2].payload["message"]["media"][0];
  EXPECT_EQ(file["kind"], "file");
  EXPECT_EQ(file["filename"], "report.pdf");
  EXPECT_EQ(file["contentType"], "application/pdf");
  auto stored = st_->get_media({}, app_.id, file["id"].get<std::string>());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->data, pdf);
  auto ctx_token = st_->chat_token({}, acc.id, "owner@im.wechat");
  ASSERT_TRUE(ctx_token.ok());
  EXPECT_EQ(*ctx_token, "ctx-1");

  // The same message read again (a batch retried) queues nothing twice.
  const int64_t first_id = std::stoll(first["id"].get<std::string>());
  wx_.control("message", {{"token", token},
                          {"msg", {{"message_id", first_id},
                                   {"from_user_id", "owner@im.wechat"},
                                   {"message_type", 1},
                                   {"message_state", 2},
                                   {"item_list", json::array({{{"type", 1},
                                                               {"text_item", {{"text", "look again"}}}}})}}}});
  wx_.control("message", {{"token", token}, {"from_user_id", "owner@im.wechat"}, {"items", json::array({text("after")})}});
  {
    Running r(*st_, box_, wx_config());
    ASSERT_TRUE(eventually([&] { return has_text("after"); }));
  }
  EXPECT_EQ(events_of("message.received").size(), 4u);
  EXPECT_FALSE(has_text("look again"));
}

// A message whose attachment cannot be fetched from the CDN is not lost:
// the batch's cursor is not stored and the batch is read again with
// back-off. One failed download brings the attachment on the next try; a
// CDN that keeps failing delivers the message with the attachment marked
// failed, and the message after it follows in order.
TEST_P(WeChatPollerTest, AFailedAttachmentDownloadIsRetriedNotDropped) {
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(40, 'j');
  struct Case {
    const char* token;
    int times;  // failing downloads; -1: every one
  };
  for (const Case c : {Case{"wxtoken3", 1}, Case{"wxtoken4", -1}}) {
    SCOPED_TRACE(c.times);
    const store::Account acc = wechat_account(c.token, "");
    // This account's messages, in queue order.
    auto mine = [&] {
      std::vector<json> out;
      for (const auto& e : events_of("message.received"))
        if (e.payload["account"]["id"] == acc.id) out.push_back(e.payload["message"]);
      return out;
    };
    wx_.fail({{"route", "cdn_download"}, {"times", c.times}, {"kind", "close"}});
    wx_.control("message", {{"token", c.token},
                            {"items", json::array({{{"type", "image"}, {"data_b64", JovixStandIn::b64(jpeg)}}})}});
    wx_.control("message", {{"token", c.token},
                            {"items", json::array({{{"type", "text"}, {"text", "after the picture"}}})}});
    {
      Running r(*st_, box_, wx_config());
      ASSERT_TRUE(eventually([&] { return mine().size() >= 2; }));
      ASSERT_TRUE(eventually([&] { return !account(acc.id).sync_cursor.empty(); }));
    }
    wx_.control("clear");
    ASSERT_NO_FATAL_FAILURE(expect_picture_then_text(mine(), c.times > 0, jpeg));
  }
}

TEST_P(WeChatPollerTest, RepeatedSessionTimeoutsExpireTheAccount) {
  const std::string token = "wxtoken2";
  const store::Account acc = wechat_account(token, "");
  wx_.control("message", {{"token", token}, {"items", json::array({{{"type", "text"}, {"text", "hi"}}})}});
  Config c = wx_config();
  c.expired_after = 3;
  Running r(*st_, box_, c);
  // A cursor is set after the first batch; the rotation then clears it and
  // only the answers without a cursor count.
  ASSERT_TRUE(eventually([&] { return !account(acc.id).sync_cursor.empty(); }));
  wx_.control("bot", {{"token", token}, {"expired", true}});
  ASSERT_TRUE(eventually([&] { return !events_of("account.disconnected").empty(); }));
  ASSERT_TRUE(eventually([&] { return r.runner->running().empty(); }));
  const auto gone = events_of("account.disconnected");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].payload["reason"], "expired");
  EXPECT_EQ(gone[0].payload["account"]["channel"], "wechat");
  EXPECT_EQ(account(acc.id).status, "expired");
  EXPECT_EQ(account(acc.id).sync_cursor, "");
  // Rotation (1) plus three counted answers.
  EXPECT_GE(wx_.calls("getupdates", token).size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, WeChatPollerTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::runner::testing
