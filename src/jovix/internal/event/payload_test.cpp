/*
 * Checks the exact JSON text of payloads, the time format and the queueing of events. The encoding
 * tests compare strings rather than parsed JSON, because key order, left-out members and escapes
 * are part of what receivers get. The last test queues into a real SQLite store with a fixed
 * clock, then claims and lists the events to see what was stored.
 */
#include "jovix/internal/event/payload.h"

#include "temp_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

namespace jovix::event {
namespace {

Account bot() { return Account{"acc_0123456789abcdef01234567", "telegram", "777", "alice"}; }

TEST(Payload, WithoutMessageAndReasonHasExactlyFourKeys) {
  Payload p;
  p.id = "evt_aaaaaaaaaaaaaaaaaaaaaaaa";
  p.type = std::string(kAccountConnected);
  p.created_at = "2026-12-19T07:00:00Z";
  p.account = bot();
  EXPECT_EQ(encode(p),
            "{\"id\":\"evt_aaaaaaaaaaaaaaaaaaaaaaaa\",\"type\":\"account.connected\","
            "\"createdAt\":\"2026-12-19T07:00:00Z\",\"account\":{\"id\":"
            "\"acc_0123456789abcdef01234567\",\"channel\":\"telegram\",\"externalId\":\"777\","
            "\"owner\":\"alice\"}}");
  // The same payload with a reason shows that the key comes last, after the account, and that no
  // message key appears.
  p.type = std::string(kAccountDisconnected);
  p.reason = "rebound";
  EXPECT_TRUE(encode(p).ends_with("\"owner\":\"alice\"},\"reason\":\"rebound\"}")) << encode(p);
}

TEST(Payload, MessageKeepsItsOrderAndLeavesOutEmptyMembers) {
  Payload p;
  p.id = "evt_1";
  p.type = std::string(kMessageReceived);
  p.created_at = "2026-12-19T07:00:00.5Z";
  p.account = bot();
  Message m;
  m.id = "1001";
  m.chat_id = "-100";
  m.chat_type = "group";
  m.sender = Sender{"42", false, "", ""};
  m.text = "";
  p.message = m;
  // The bare form: empty name, username, media and link leave no key, while the empty text stays
  // as "".
  const std::string bare = encode(p);
  EXPECT_TRUE(bare.ends_with(",\"message\":{\"id\":\"1001\",\"chatId\":\"-100\",\"chatType\":"
                             "\"group\",\"sender\":{\"id\":\"42\",\"isOwner\":false},\"text\":\"\"}}"))
      << bare;

  m.sender = Sender{"42", true, "Ann <a&b>", "ann"};
  m.text = "hi <b>&</b> \xE2\x80\xA8";
  // The first entry has no filename and so no such key; the second has size 0, which is still
  // written.
  m.media = {MediaRef{"med_1", "image", "image/png", "", 10},
             MediaRef{"med_2", "file", "application/pdf", "a.pdf", 0}};
  m.link = Link{"lnk_1", true, ""};
  p.message = m;
  const std::string full = encode(p);
  EXPECT_TRUE(full.ends_with(
      ",\"message\":{\"id\":\"1001\",\"chatId\":\"-100\",\"chatType\":\"group\",\"sender\":{"
      "\"id\":\"42\",\"isOwner\":true,\"name\":\"Ann \\u003ca\\u0026b\\u003e\",\"username\":"
      "\"ann\"},\"text\":\"hi \\u003cb\\u003e\\u0026\\u003c/b\\u003e \\u2028\",\"media\":[{"
      "\"id\":\"med_1\",\"kind\":\"image\",\"contentType\":\"image/png\",\"size\":10},{\"id\":"
      "\"med_2\",\"kind\":\"file\",\"contentType\":\"application/pdf\",\"filename\":\"a.pdf\","
      "\"size\":0}],\"link\":{\"token\":\"lnk_1\",\"valid\":true}}}"))
      << full;
  // An invalid link still appears with "valid":false, and its data shows up once it is not empty.
  p.message->link = Link{"lnk_2", false, "ref=7"};
  EXPECT_TRUE(encode(p).ends_with("\"link\":{\"token\":\"lnk_2\",\"valid\":false,\"data\":\"ref=7\"}}}"));
}

TEST(Payload, CreatedAtDropsTrailingZerosOfTheFraction) {
  const int64_t second = 1'766'127'600'000;  // 2025-12-19T07:00:00Z
  struct Case {
    int64_t ms;
    const char* want;
  };
  // Only zeros at the end go: 120 ms becomes .12, but 5 ms stays .005, since its leading zeros
  // carry the value. A whole second has no dot at all.
  for (const Case& c : {Case{second, "2025-12-19T07:00:00Z"}, Case{second + 400, "2025-12-19T07:00:00.4Z"},
                        Case{second + 120, "2025-12-19T07:00:00.12Z"},
                        Case{second + 5, "2025-12-19T07:00:00.005Z"},
                        Case{second + 999, "2025-12-19T07:00:00.999Z"},
                        Case{0, "1970-01-01T00:00:00Z"}}) {
    EXPECT_EQ(format_created_at(c.ms), c.want) << c.ms;
  }
}

// The app id and credentials set here have no place in the event form, so they cannot reach a
// webhook body.
TEST(Payload, AccountOfCopiesTheFourFields) {
  store::Account a;
  a.id = "acc_x";
  a.app_id = "app_y";
  a.owner = "o";
  a.channel = "wechat";
  a.external_id = "bot@im.bot";
  a.credentials = "secret";
  Account e = account_of(a);
  EXPECT_EQ(e.id, "acc_x");
  EXPECT_EQ(e.channel, "wechat");
  EXPECT_EQ(e.external_id, "bot@im.bot");
  EXPECT_EQ(e.owner, "o");
}

// 120 ms past a whole second, so the stored createdAt must end in .12Z.
std::atomic<int64_t> g_now{1'766'127'600'120};
int64_t fake_now() { return g_now.load(); }

TEST(Payload, QueueFillsIdAndTimeAndStoresOncePerDedupeKey) {
  mirvane::testing::TempDir dir;
  auto opened = store::Store::open({}, (dir.path() / "j.db").string(), &fake_now);
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  // The store belongs to opened; this reference is good only as long as that lives.
  store::Store& st = **opened;
  store::App app;
  app.id = "app_1";
  app.owner_id = "usr_1";
  app.name = "a";
  ASSERT_TRUE(st.create_app({}, app).ok());

  Payload p;
  p.type = std::string(kMessageReceived);
  p.account = bot();
  p.message = Message{"1001", "55", "dm", Sender{"55", true, "", ""}, "hello", {}, std::nullopt};
  const std::string key = p.account.id + ":55";
  // The first call with this dedupe key stores the event. The replay below is not an error but
  // returns false, and stores nothing.
  auto first = queue({}, st, app.id, key, "telegram:777:1", p);
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_TRUE(*first);
  EXPECT_TRUE(p.id.empty());  // the caller's copy is left alone
  auto replay = queue({}, st, app.id, key, "telegram:777:1", p);
  ASSERT_TRUE(replay.ok());
  EXPECT_FALSE(*replay);
  // Without a dedupe key every call is stored.
  EXPECT_TRUE(*queue({}, st, app.id, key, "", p));
  // Three events of one chat are now queued: the first one and two without a dedupe key.
  EXPECT_TRUE(*queue({}, st, app.id, key, "", p));

  // The limit of 32 would let all three through, so it is the shared seq_key that leaves one. The
  // oldest comes first, as its dedupe key shows.
  auto claimed = st.claim_app_events({}, app.id, "sse_t", g_now + 1000, 32);
  ASSERT_TRUE(claimed.ok());
  ASSERT_EQ(claimed->size(), 1u);  // one chat: one at a time
  const store::Event& e = (*claimed)[0];
  EXPECT_EQ(e.type, "message.received");
  EXPECT_EQ(e.seq_key, key);
  EXPECT_EQ(e.dedupe_key, "telegram:777:1");
  auto j = nlohmann::json::parse(e.payload);
  EXPECT_EQ(j["id"], e.id);
  // The prefix "evt_" has 4 characters and 24 follow it. The id inside the JSON is the same as
  // that of the row.
  EXPECT_EQ(e.id.size(), 28u);
  EXPECT_TRUE(e.id.starts_with("evt_"));
  EXPECT_EQ(j["createdAt"], "2025-12-19T07:00:00.12Z");
  EXPECT_EQ(j["message"]["text"], "hello");
  // A given id and time are kept.
  p.id = "evt_given";
  p.created_at = "2020-01-01T00:00:00Z";
  // A different seq_key is used, so this event belongs to another chat than the ones above.
  ASSERT_TRUE(*queue({}, st, app.id, "other", "", p));
  // With a limit of 1 the list gives the event queued last, although the clock stood still for all
  // of them.
  auto rows = st.list_owner_events({}, "usr_1", "", "", 1);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].id, "evt_given");
  EXPECT_EQ(nlohmann::json::parse((*rows)[0].payload)["createdAt"], "2020-01-01T00:00:00Z");
}

}  // namespace
}  // namespace jovix::event
