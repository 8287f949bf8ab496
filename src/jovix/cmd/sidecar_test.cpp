#include "jovix/cmd/sidecar.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <map>
#include <stop_token>

namespace jovix::cmd {
namespace {

constexpr std::int64_t kDay = 86400000;
std::int64_t g_now = 0;
std::int64_t test_clock() { return g_now; }

class SidecarStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(ctx, (dir.path() / "gw.db").string(), &test_clock);
    ASSERT_TRUE(s.ok()) << s.error().full();
    st = std::move(*s);
  }
  void TearDown() override { (void)st->close(); }

  std::map<std::string, std::int64_t> stats(const std::string& app) {
    auto s = st->event_stats(ctx, app);
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : std::map<std::string, std::int64_t>{};
  }

  mirvane::testing::TempDir dir;
  std::stop_token ctx;
  std::unique_ptr<store::Store> st;
};

TEST_F(SidecarStore, BuiltInAppIsMadeOnceAndLeftAsItIs) {
  g_now = 1'800'000'000'000;
  ASSERT_TRUE(ensure_sidecar_app(ctx, *st).ok());
  auto app = st->get_app(ctx, "app_local");
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app->owner_id, "local");
  EXPECT_EQ(app->name, "local");
  EXPECT_EQ(app->webhook_url, "");
  EXPECT_EQ(app->webhook_secret, "");
  EXPECT_FALSE(app->disabled);
  EXPECT_EQ(app->created_at, g_now);

  // A disabled built-in app stays disabled across starts.
  app->disabled = true;
  ASSERT_TRUE(st->update_app(ctx, *app).ok());
  g_now += kDay;
  ASSERT_TRUE(ensure_sidecar_app(ctx, *st).ok());
  auto again = st->get_app(ctx, "app_local");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->disabled);
  EXPECT_EQ(again->created_at, g_now - kDay);
}

TEST_F(SidecarStore, PruningKeepsPendingAndRecentEvents) {
  const std::int64_t now = 1'800'000'000'000;
  ASSERT_TRUE(ensure_sidecar_app(ctx, *st).ok());
  struct Made {
    std::int64_t age_ms;
    std::string end;  // "delivered", "failed" or "pending"
  };
  int n = 0;
  for (const Made& m : {Made{8 * kDay, "delivered"}, Made{8 * kDay, "failed"},
                        Made{8 * kDay, "pending"}, Made{6 * kDay, "delivered"},
                        Made{6 * kDay, "failed"}}) {
    g_now = now - m.age_ms;
    store::Event e;
    e.id = "evt_" + std::to_string(++n);
    e.app_id = "app_local";
    e.type = "message.received";
    e.seq_key = "acc_1:chat" + std::to_string(n);
    e.payload = "{}";
    auto added = st->add_event(ctx, e);
    ASSERT_TRUE(added.ok() && *added) << n;
    if (m.end == "delivered") {
      ASSERT_TRUE(st->mark_delivered(ctx, e.seq).ok());
    }
    if (m.end == "failed") {
      ASSERT_TRUE(st->mark_retry(ctx, e.seq, 0, "gave up").ok());
    }
  }
  g_now = now;
  EXPECT_EQ(stats("app_local"),
            (std::map<std::string, std::int64_t>{{"delivered", 2}, {"failed", 2}, {"pending", 1}}));
  prune_once(ctx, *st);
  EXPECT_EQ(stats("app_local"),
            (std::map<std::string, std::int64_t>{{"delivered", 1}, {"failed", 1}, {"pending", 1}}));
}

}  // namespace
}  // namespace jovix::cmd
