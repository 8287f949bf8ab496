/*
 * Checks the iLink records against literal JSON in both directions. Answers are parsed with
 * codec::from_json, which pins the loose reading rules: missing, null and unknown members are
 * accepted, a wrongly typed one is not. Outgoing records pass through jsonw::encode and are
 * compared as whole strings, so a change in key order, escaping or left-out members fails here.
 */
#include "jovix/pkg/ilink/records.h"

#include "jovix/internal/jsonw/json_out.h"

#include <gtest/gtest.h>

namespace jovix::ilink {
namespace {

// longpolling_timeout_ms and create_time_ms have no member in the records, so parsing succeeds
// only if unknown keys are skipped both at the top level and inside a message.
TEST(Records, UpdatesAnswerReadsMessagesAndSkipsUnknownKeys) {
  const char* body = R"({
    "ret": 0, "errcode": -14, "errmsg": "session timeout", "get_updates_buf": "cur2",
    "longpolling_timeout_ms": 35000,
    "msgs": [{
      "seq": 3, "message_id": -9007199254740993, "from_user_id": "u@im.wechat",
      "to_user_id": "b@im.bot", "message_type": 1, "message_state": 2,
      "create_time_ms": 1, "context_token": "ctx",
      "item_list": [
        {"type": 1, "text_item": {"text": "hi"}},
        {"type": 2, "image_item": {"media": {"encrypt_query_param": "q", "aes_key": "k", "encrypt_type": 1}, "mid_size": 32}},
        {"type": 3, "voice_item": {"text": "spoken", "playtime": 1200}},
        {"type": 4, "file_item": {"file_name": "a.pdf", "len": "15"}},
        {"type": 5, "video_item": {"video_size": 48}}
      ]
    }]
  })";
  auto got = codec::from_json<UpdatesResponse>(body);
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(got->errcode, kErrSessionExpired);
  EXPECT_EQ(got->get_updates_buf, "cur2");
  ASSERT_EQ(got->msgs.size(), 1u);
  const Message& m = got->msgs[0];
  // The magnitude is 2^53 + 1, which a double cannot hold: an id read through floating point would
  // come back as -9007199254740992.
  EXPECT_EQ(m.message_id, -9007199254740993);
  EXPECT_EQ(m.context_token, "ctx");
  ASSERT_EQ(m.item_list.size(), 5u);
  EXPECT_EQ(m.item_list[0].text_item->text, "hi");
  EXPECT_EQ(m.item_list[1].image_item->media->encrypt_query_param, "q");
  EXPECT_EQ(m.item_list[1].image_item->mid_size, 32);
  EXPECT_EQ(m.item_list[2].voice_item->playtime, 1200);
  EXPECT_EQ(m.item_list[3].file_item->len, "15");
  EXPECT_FALSE(m.item_list[3].file_item->media.has_value());
  EXPECT_EQ(m.item_list[4].video_item->video_size, 48);

  // An empty object is a valid answer with every member empty.
  auto empty = codec::from_json<UpdatesResponse>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, UpdatesResponse{});
  // Null members are empty ones, at every level.
  auto nulls = codec::from_json<UpdatesResponse>(
      R"({"ret": null, "errmsg": null, "msgs": null, "get_updates_buf": null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error().full();
  EXPECT_EQ(*nulls, UpdatesResponse{});
  auto inner = codec::from_json<Message>(
      R"({"context_token": null, "item_list": [{"type": 1, "text_item": {"text": null}}, {"type": 2, "image_item": null}]})");
  ASSERT_TRUE(inner.ok()) << inner.error().full();
  ASSERT_EQ(inner->item_list.size(), 2u);
  // A null text leaves text_item present with an empty string, while a null image_item leaves the
  // whole record absent.
  EXPECT_EQ(inner->item_list[0].text_item->text, "");
  EXPECT_FALSE(inner->item_list[1].image_item.has_value());
  // A member of the wrong type is not.
  EXPECT_FALSE(codec::from_json<UpdatesResponse>(R"({"ret": "0"})").ok());
}

TEST(Records, ItemsLeaveOutEmptyMembers) {
  const MediaInfo media{"q", "a2V5", 1};
  struct Case {
    Item item;
    std::string json;
  };
  // Item is filled by position as type, text, image, voice, video, file, so the video slot
  // precedes the file slot although kItemFile is 4 and kItemVideo is 5. An empty text is still
  // written, but an empty url, a zero size and an absent media are not.
  const Case cases[] = {
      {{kItemText, TextItem{""}, {}, {}, {}, {}}, R"({"type":1,"text_item":{"text":""}})"},
      {{kItemImage, {}, ImageItem{"", media, 32}, {}, {}, {}},
       R"({"type":2,"image_item":{"media":{"encrypt_query_param":"q","aes_key":"a2V5","encrypt_type":1},"mid_size":32}})"},
      {{kItemImage, {}, ImageItem{}, {}, {}, {}}, R"({"type":2,"image_item":{}})"},
      {{kItemVideo, {}, {}, {}, VideoItem{media, 0}, {}},
       R"({"type":5,"video_item":{"media":{"encrypt_query_param":"q","aes_key":"a2V5","encrypt_type":1}}})"},
      {{kItemFile, {}, {}, {}, {}, FileItem{std::nullopt, "a<b>.pdf", "15"}},
       R"({"type":4,"file_item":{"file_name":"a\u003cb\u003e.pdf","len":"15"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonw::encode(to_json(c.item)), c.json);
}

TEST(Records, SendRequestCarriesTheContextTokenOnlyWhenSet) {
  const std::vector<Item> items = {{kItemText, TextItem{"hi"}, {}, {}, {}, {}}};
  // With an empty token the key is missing altogether rather than written as an empty string; when
  // set, it follows item_list.
  EXPECT_EQ(jsonw::encode(send_request("bot", "user", "cid", "", items)),
            R"({"msg":{"from_user_id":"bot","to_user_id":"user","client_id":"cid","message_type":2,)"
            R"("message_state":2,"item_list":[{"type":1,"text_item":{"text":"hi"}}]},"base_info":{}})");
  EXPECT_EQ(jsonw::encode(send_request("bot", "user", "cid", "tok", items)),
            R"({"msg":{"from_user_id":"bot","to_user_id":"user","client_id":"cid","message_type":2,)"
            R"("message_state":2,"item_list":[{"type":1,"text_item":{"text":"hi"}}],"context_token":"tok"},"base_info":{}})");
  EXPECT_EQ(jsonw::encode(base_info("1.0.0")), R"({"channel_version":"1.0.0"})");
}

TEST(Records, CredentialsRoundTripAndComeFromAConfirmedLogin) {
  auto status = codec::from_json<QRStatus>(
      R"({"status":"confirmed","bot_token":"t","ilink_bot_id":"b@im.bot","baseurl":"https://x","ilink_user_id":"u"})");
  ASSERT_TRUE(status.ok());
  const Credentials c = status->credentials();
  EXPECT_EQ(c, (Credentials{"t", "b@im.bot", "https://x", "u"}));
  const std::string text = credentials_text(c);
  // The exact text matters because a stored key that no longer matches would be read as an empty
  // member, not as an error, and the round trip below would still pass if reader and writer
  // changed together.
  EXPECT_EQ(text, R"({"botToken":"t","botId":"b@im.bot","baseUrl":"https://x","userId":"u"})");
  auto back = parse_credentials(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, c);
}

}  // namespace
}  // namespace jovix::ilink
