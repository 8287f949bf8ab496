// The runner's arithmetic, and pods sharing accounts through leases on one
// database (SQLite and PostgreSQL) with real pollers on the Bot API stand-in.
#include "jovix/internal/runner/test_fixture.h"

#include <algorithm>
#include <set>

namespace jovix::runner::testing {
namespace {

TEST(RunnerBackoff, DoublesFromTheBaseUpToAMinute) {
  struct Case {
    Duration base;
    int64_t failures;
    Duration want;
  } cases[] = {
      {3s, 0, 3s},  {3s, 1, 3s},   {3s, 2, 6s},   {3s, 3, 12s},  {3s, 4, 24s},
      {3s, 5, 48s}, {3s, 6, 60s},  {3s, 40, 60s}, {3s, std::numeric_limits<int64_t>::max(), 60s},
      {70s, 1, 60s}, {20ms, 3, 80ms},
  };
  for (const auto& c : cases)
    EXPECT_EQ(backoff(c.base, c.failures), c.want) << c.base.count() << " x" << c.failures;
}

TEST(RunnerFairShare, CeilOfActivePerLivePodCappedByMaxPerPod) {
  struct Case {
    int64_t active, pods, max, want;
  } cases[] = {
      {3, 1, 1000, 3}, {5, 2, 1000, 3}, {4, 2, 1000, 2}, {10, 1, 2, 2},
      {5, 0, 1000, 5}, {5, -1, 1000, 5}, {0, 3, 1000, 0}, {1, 3, 1000, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fair_share(c.active, c.pods, c.max), c.want) << c.active << "/" << c.pods;
}

class RunnerPodsTest : public RunnerStoreTest {
 protected:
  // A runner of the pod `pod` on the Bot API stand-in, its pollers' I/O
  // started; `tune` changes its configuration first.
  std::unique_ptr<Runner> started_runner(const std::string& pod, void (*tune)(Config&) = nullptr) {
    Config c = config(pod);
    c.telegram_base_url = tg_.base();
    if (tune) tune(c);
    auto r = std::make_unique<Runner>(*st_, box_, c);
    r->start_io();
    return r;
  }
  static std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  JovixStandIn tg_{JovixStandIn::Upstream::telegram};
};

TEST_P(RunnerPodsTest, TwoPodsNeverPollOneBotAtOnce) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 5; ++i) ids.push_back(telegram_account("80000" + std::to_string(i) + ":AAt").id);
  std::sort(ids.begin(), ids.end());
  Config ca = config("pod-a"), cb = config("pod-b");
  ca.telegram_base_url = cb.telegram_base_url = tg_.base();
  Runner a(*st_, box_, ca), b(*st_, box_, cb);
  a.start_io();
  b.start_io();
  std::stop_source ctx;

  auto check = [&](const char* when) {
    const auto ra = a.running(), rb = b.running();
    std::set<std::string> both(ra.begin(), ra.end());
    for (const auto& id : rb) EXPECT_TRUE(both.insert(id).second) << id << " polled twice " << when;
    auto rows = st_->query({}, "SELECT account_id, holder FROM leases WHERE expires_at > ?",
                           {store::system_now()});
    ASSERT_TRUE(rows.ok());
    std::map<std::string, std::string> holder;
    for (size_t i = 0; i < rows->size(); ++i) holder[rows->text(i, 0)] = rows->text(i, 1);
    for (const auto& id : ra) EXPECT_EQ(holder[id], "pod-a") << when;
    for (const auto& id : rb) EXPECT_EQ(holder[id], "pod-b") << when;
  };

  a.tick(ctx.get_token());  // alone: takes all five
  EXPECT_EQ(a.running(), ids);
  check("after a's first tick");
  b.tick(ctx.get_token());  // share 3, but nothing is free
  EXPECT_TRUE(b.running().empty());
  a.tick(ctx.get_token());  // b has room below its share: down to the share
  EXPECT_EQ(a.running().size(), 3u);
  check("after the hand-back");
  for (int round = 0; round < 3; ++round) {
    b.tick(ctx.get_token());
    check("after b's tick");
    a.tick(ctx.get_token());
    check("after a's tick");
    EXPECT_EQ(a.running().size(), 3u);
    EXPECT_EQ(b.running().size(), 2u);
  }
  // Every account's poller really polls, each from one pod.
  for (int i = 1; i <= 5; ++i) tg_.control("message", {{"token", "80000" + std::to_string(i) + ":AAt"}, {"text", "m" + std::to_string(i)}});
  ASSERT_TRUE(eventually([&] { return events_of("message.received").size() == 5; }));

  // A pod that goes away gives its accounts back; the other takes them.
  a.shutdown();
  EXPECT_TRUE(a.running().empty());
  b.tick(ctx.get_token());
  EXPECT_EQ(b.running(), ids);
}

// A pod that comes back while the other took over all the bots gets its
// share again: two pods and two bots end one and one, not two and none.
TEST_P(RunnerPodsTest, APodThatComesBackGetsItsShare) {
  const store::Account x = telegram_account("820001:AAt");
  const store::Account y = telegram_account("820002:AAt");
  auto a = started_runner("pod-a");
  std::stop_source ctx;
  a->tick(ctx.get_token());
  EXPECT_EQ(a->running().size(), 2u);
  auto b = started_runner("pod-b");
  for (int round = 0; round < 3; ++round) {
    b->tick(ctx.get_token());
    a->tick(ctx.get_token());
  }
  b->tick(ctx.get_token());
  EXPECT_EQ(a->running().size(), 1u);
  EXPECT_EQ(b->running().size(), 1u);
  std::vector<std::string> all = a->running();
  for (const auto& id : b->running()) all.push_back(id);
  EXPECT_EQ(sorted(all), sorted({x.id, y.id}));
}

// A connected bot is polled at once: the runner's wait for its next tick
// ends when it is woken.
TEST_P(RunnerPodsTest, AWokenRunnerTakesANewBotBeforeItsTick) {
  Config c = config("pod-a");
  c.telegram_base_url = tg_.base();
  c.tick = std::chrono::hours(1);
  Running r(*st_, box_, c);
  ASSERT_TRUE(eventually([&] { return *st_->live_pods({}, 60'000) == 1; }));  // first tick done
  const store::Account x = telegram_account("830001:AAt");
  r.runner->wake();
  ASSERT_TRUE(eventually([&] { return r.runner->running() == std::vector<std::string>{x.id}; }));
}

TEST_P(RunnerPodsTest, StoppedOrChangedAccountsAreHandledAtTheNextTick) {
  const store::Account x = telegram_account("810001:AAt");
  const store::Account y = telegram_account("810002:AAt");
  auto runner = started_runner("pod-a");
  Runner& r = *runner;
  std::stop_source ctx;
  r.tick(ctx.get_token());
  const std::vector<std::string> both = sorted({x.id, y.id});
  ASSERT_EQ(r.running(), both);

  // Expired: stopped and released. New credentials: restarted, lease kept.
  ASSERT_TRUE(st_->set_account_status({}, x.id, "expired").ok());
  store::Account moved = y;
  moved.credentials = box_.seal(nlohmann::json{{"botToken", "810002:AAt"}, {"username", "b"}}.dump());
  ASSERT_TRUE(st_->upsert_account({}, moved).ok());
  r.tick(ctx.get_token());
  EXPECT_EQ(r.running(), std::vector<std::string>{y.id});
  auto rows = st_->query({}, "SELECT account_id, expires_at FROM leases ORDER BY account_id");
  ASSERT_TRUE(rows.ok());
  std::map<std::string, int64_t> expiry;
  for (size_t i = 0; i < rows->size(); ++i) expiry[rows->text(i, 0)] = rows->integer(i, 1);
  EXPECT_EQ(expiry[x.id], 0);
  EXPECT_GT(expiry[y.id], store::system_now());

  // Stopping the runner's loop releases every lease and removes the pod.
  std::stop_source loop;
  std::jthread t([&] { r.run(loop.get_token()); });
  ASSERT_TRUE(eventually([&] { return *st_->live_pods({}, 60'000) == 1; }));
  loop.request_stop();
  t.join();
  EXPECT_TRUE(r.running().empty());
  EXPECT_EQ(*st_->live_pods({}, 60'000), 0);
  auto free = st_->free_accounts({}, 10);
  ASSERT_TRUE(free.ok());
  EXPECT_EQ(*free, std::vector<std::string>{y.id});
}

TEST_P(RunnerPodsTest, DisablingAnAppPausesItsBotsAtTheNextTickAndEnablingResumesThem) {
  const store::Account mine = telegram_account("830001:AAt");
  store::App other;
  other.id = secret::id("app_");
  other.owner_id = "usr_owner";
  other.name = "other app";
  ASSERT_TRUE(st_->create_app({}, other).ok());
  store::Account theirs;
  theirs.id = secret::id("acc_");
  theirs.app_id = other.id;
  theirs.owner = "person";
  theirs.channel = "telegram";
  theirs.external_id = "830002";
  theirs.credentials = box_.seal(nlohmann::json{{"botToken", "830002:AAt"}}.dump());
  ASSERT_TRUE(st_->upsert_account({}, theirs).ok());
  auto runner = started_runner("pod-a");
  Runner& r = *runner;
  std::stop_source ctx;
  r.tick(ctx.get_token());
  const std::vector<std::string> both = sorted({mine.id, theirs.id});
  ASSERT_EQ(r.running(), both);

  store::App app = app_;
  app.disabled = true;
  ASSERT_TRUE(st_->update_app({}, app).ok());
  r.tick(ctx.get_token());
  EXPECT_EQ(r.running(), std::vector<std::string>{theirs.id});
  auto lease = st_->query({}, "SELECT expires_at FROM leases WHERE account_id = ?", {mine.id});
  ASSERT_TRUE(lease.ok());
  ASSERT_EQ(lease->size(), 1u);
  EXPECT_EQ(lease->integer(0, 0), 0);  // given back, not left to run out
  EXPECT_EQ(account(mine.id).status, "active");  // paused, not expired

  app.disabled = false;
  ASSERT_TRUE(st_->update_app({}, app).ok());
  r.tick(ctx.get_token());
  EXPECT_EQ(r.running(), both);
  tg_.control("message", {{"token", "830001:AAt"}, {"text", "back again"}});
  EXPECT_TRUE(eventually([&] { return has_text("back again"); }));
}

TEST_P(RunnerPodsTest, ALostLeaseStopsThePollerAndMaxPerPodCapsTheTake) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 4; ++i) ids.push_back(telegram_account("82000" + std::to_string(i) + ":AAt").id);
  std::sort(ids.begin(), ids.end());
  auto runner = started_runner("pod-a", [](Config& c) { c.max_per_pod = 2; });
  Runner& r = *runner;
  std::stop_source ctx;
  r.tick(ctx.get_token());
  const std::vector<std::string> first = r.running();
  EXPECT_EQ(first, (std::vector<std::string>{ids[0], ids[1]}));  // free ones in id order
  r.tick(ctx.get_token());
  EXPECT_EQ(r.running(), first);

  // The lease ran out (no good tick in time) and another pod took it.
  ASSERT_TRUE(st_->exec({}, "UPDATE leases SET expires_at = 0 WHERE account_id = ?", {ids[0]}).ok());
  ASSERT_TRUE(*st_->acquire_lease({}, ids[0], "pod-b", 60'000));
  r.tick(ctx.get_token());
  // Stopped without touching the other pod's lease; a free one taken instead.
  EXPECT_EQ(r.running(), (std::vector<std::string>{ids[1], ids[2]}));
  auto rows = st_->query({}, "SELECT holder, expires_at FROM leases WHERE account_id = ?", {ids[0]});
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->text(0, 0), "pod-b");
  EXPECT_GT(rows->integer(0, 1), store::system_now());
}

INSTANTIATE_TEST_SUITE_P(Dialects, RunnerPodsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::runner::testing
