#include "desktop/service/act_lane.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "core/model/db/settings_keys.h"
#include "desktop/service/test_owner_thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using testing::OwnerQueue;

std::string dump(const codec::Value& v) { return codec::to_json(v).value(); }

// A service that logs each `act` it gets; it can hold calls until let go
// and refuse the `Save`s.
struct FakeService {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> log;
  std::vector<std::thread::id> threads;
  bool hold = false;
  bool refuse_saves = false;
  uint64_t revision = 10;
  // The reply text to give instead of a good one.
  std::optional<std::string> reply_text;

  ServiceTransport transport() {
    return [this](std::string_view method, const codec::Value& params) -> base::Result<codec::Value> {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !hold; });
      threads.push_back(std::this_thread::get_id());
      log.push_back(std::string(method) + " " + dump(params));
      if (refuse_saves && params.find("Save")) return base::Error("the service refused");
      if (reply_text) return codec::parse(*reply_text).value();
      codec::Value reply = codec::Value::object();
      reply.set("revision", codec::Value(++revision));
      reply.set("instance", codec::Value("run-1"));
      reply.set("result", codec::Value("done"));
      return reply;
    };
  }
  void set_hold(bool h) {
    std::lock_guard lock(mu);
    hold = h;
    cv.notify_all();
  }
  size_t calls() {
    std::lock_guard lock(mu);
    return log.size();
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(log, {});
  }
};

struct LaneFixture {
  OwnerQueue owner;
  FakeService service;
  core::Prefs prefs = core::prefs_defaults();
  std::shared_ptr<ActLane> lane = ActLane::create(
      service.transport(), blocking_pool_runner(), owner.post(),
      [this](const EditValues& baseline) { return mirror_edits(baseline, prefs, {}, {}); });

  void agree() { lane->set_baseline(edit_values_of(prefs, {}, {})); }
  // Acts and waits for the answer: the result's text or the error's.
  std::string act(const char* action) {
    std::optional<std::string> out;
    lane->act(codec::parse(action).value(),
              [&](base::Result<codec::Value> r) { out = r.ok() ? dump(*r) : "error: " + r.error().full(); });
    EXPECT_TRUE(owner.until([&] { return out.has_value(); }));
    return out.value_or("<none>");
  }
};

TEST(ActLane, PendingEditsGoFirstAndTheBaselineMovesWithTheReply) {
  LaneFixture f;
  f.agree();
  EXPECT_EQ(f.act(R"({"Stop":3})"), R"("done")");
  EXPECT_EQ(f.service.take(), (std::vector<std::string>{R"(act {"Stop":3})"}));

  f.prefs.theme = "dark";
  EXPECT_EQ(f.act(R"({"Read":3})"), R"("done")");
  EXPECT_EQ(f.service.take(),
            (std::vector<std::string>{
                R"(act {"Save":{"prefs":{"theme":"dark"},"workspaces":{},"threads":{},"new_threads":[]}})",
                R"(act {"Read":3})"}));
  ASSERT_TRUE(f.lane->last_act().has_value());
  EXPECT_EQ(f.lane->last_act()->instance, "run-1");
  EXPECT_EQ(f.lane->last_act()->revision, 13u);  // Stop, Save, Read
  EXPECT_EQ(dump(*f.lane->baseline().prefs.find("theme")), R"("dark")");
  // Nothing left to send.
  f.lane->save();
  f.owner.drain();
  EXPECT_EQ(f.act(R"("RefreshHosts")"), R"("done")");
  EXPECT_EQ(f.service.take(), (std::vector<std::string>{R"(act "RefreshHosts")"}));
  // The calls ran on the pool, never on the owner's thread.
  for (auto id : f.service.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ActLane, AFailedSaveStopsItsActionAndIsSentAgain) {
  LaneFixture f;
  // Before the first snapshot nothing is sent.
  EXPECT_EQ(f.act(R"({"Stop":3})"), "error: Waiting for the Mirvane service");
  EXPECT_EQ(f.service.calls(), 0u);

  f.agree();
  f.prefs.theme = "dark";
  f.service.refuse_saves = true;
  EXPECT_EQ(f.act(R"({"Stop":3})"), "error: the service refused");
  EXPECT_EQ(f.service.take().size(), 1u);
  EXPECT_TRUE(f.lane->baseline().prefs.find("theme")->is_null());

  f.service.refuse_saves = false;
  f.prefs.sidebar_usage = false;
  EXPECT_EQ(f.act(R"({"Stop":3})"), R"("done")");
  EXPECT_EQ(f.service.take(),
            (std::vector<std::string>{R"(act {"Save":{"prefs":{"sidebar_usage":false,"theme":"dark"},)"
                                      R"("workspaces":{},"threads":{},"new_threads":[]}})",
                                      R"(act {"Stop":3})"}));
}

TEST(ActLane, SavesAreCoalescedOneInFlightOnePending) {
  LaneFixture f;
  f.agree();
  f.service.set_hold(true);
  f.prefs.theme = "a";
  // In flight from here on (its edits taken now), held by the service.
  f.lane->save();
  for (const char* theme : {"b", "c", "d"}) {
    f.prefs.theme = theme;
    f.lane->save();  // one pending save for all three
  }
  f.lane->act(codec::parse(R"({"Stop":1})").value(), [](base::Result<codec::Value>) {});
  f.service.set_hold(false);
  ASSERT_TRUE(f.owner.until([&] { return f.service.calls() == 3; }));
  f.owner.drain();
  auto log = f.service.take();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find(R"("theme":"a")"), std::string::npos) << log[0];
  // The pending save compared the mirror when it started: the last theme.
  EXPECT_NE(log[1].find(R"("theme":"d")"), std::string::npos) << log[1];
  // The action found nothing more to save.
  EXPECT_EQ(log[2], R"(act {"Stop":1})");
}

TEST(ActLane, ARepliesPositionIsCheckedBeforeItCounts) {
  struct Case {
    const char* reply;
    const char* outcome;
  } cases[] = {
      {R"({"instance":"a","revision":7})", "null"},
      {R"({"instance":"a","revision":7,"result":[1],"extra":0})", "[1]"},
      {R"({"instance":"a","revision":-1})", "error: missing core revision"},
      {R"({"instance":"a","revision":1.5})", "error: missing core revision"},
      {R"({"instance":"a","revision":"7"})", "error: missing core revision"},
      {R"({"instance":"a"})", "error: missing core revision"},
      {R"({"revision":7})", "error: missing core instance"},
      {R"({"instance":3})", "error: missing core instance"},
      {R"([1,2])", "error: missing core instance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    LaneFixture f;
    f.agree();
    f.service.reply_text = R"({"instance":"before","revision":3})";
    f.act(R"({"Stop":1})");
    f.service.reply_text = c.reply;
    EXPECT_EQ(f.act(R"({"Stop":1})"), c.outcome);
    ASSERT_TRUE(f.lane->last_act().has_value());
    const bool good = std::string(c.outcome).find("error") == std::string::npos;
    EXPECT_EQ(f.lane->last_act()->instance, good ? "a" : "before");
    EXPECT_EQ(f.lane->last_act()->revision, good ? 7u : 3u);
  }
}

// Edits captured for a snapshot go out ahead of a save that waits behind
// the call on its way: that save compares the mirror when it starts, so it
// carries the change made after the capture, which the captured older
// values must not undo.
TEST(ActLane, CapturedEditsGoAheadOfAWaitingSave) {
  LaneFixture f;
  f.agree();
  f.service.set_hold(true);
  f.lane->act(codec::parse(R"({"Stop":1})").value(), [](base::Result<codec::Value>) {});
  f.prefs.theme = "dark";
  f.lane->save();
  f.lane->capture_edits();
  // The snapshot lays the service's older values over the mirror; then the
  // theme changes here again.
  f.prefs.theme = std::nullopt;
  f.agree();
  f.prefs.theme = "light";
  f.service.set_hold(false);
  ASSERT_TRUE(f.owner.until([&] { return !f.lane->busy(); }));
  auto log = f.service.take();
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], R"(act {"Stop":1})");
  EXPECT_NE(log[1].find(R"("theme":"dark")"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find(R"("theme":"light")"), std::string::npos) << log[2];
}

// A snapshot about to overwrite the mirror: its edits are taken as they
// stand, a baseline set from that snapshot stays while they are on their
// way, and edits that did not go out go first with the next call.
TEST(ActLane, CapturedEditsSurviveTheSnapshotThatReplacesThem) {
  LaneFixture f;
  f.agree();
  f.service.set_hold(true);
  f.prefs.theme = "dark";
  f.lane->capture_edits();
  // The snapshot lays the service's older values over the mirror and
  // becomes the baseline while the save is held.
  f.prefs.theme = std::nullopt;
  f.agree();
  f.service.set_hold(false);
  ASSERT_TRUE(f.owner.until([&] { return f.service.calls() == 1; }));
  f.owner.drain();
  EXPECT_NE(f.service.take()[0].find(R"("theme":"dark")"), std::string::npos);
  // The later baseline stays: comparing it with the mirror finds nothing to
  // send back, which would undo the save.
  EXPECT_TRUE(f.lane->baseline().prefs.find("theme")->is_null());
  EXPECT_EQ(f.act(R"({"Stop":2})"), R"("done")");
  EXPECT_EQ(f.service.take(), (std::vector<std::string>{R"(act {"Stop":2})"}));
  ASSERT_TRUE(f.lane->last_act().has_value());
  EXPECT_EQ(f.lane->last_act()->revision, 12u);  // the save's reply counted too

  // Refused: kept, and sent before the next action.
  f.service.refuse_saves = true;
  f.prefs.theme = "light";
  f.lane->capture_edits();
  f.prefs.theme = std::nullopt;
  f.agree();
  ASSERT_TRUE(f.owner.until([&] { return f.lane->holds_unsent_edits(); }));
  f.service.take();
  f.service.refuse_saves = false;
  EXPECT_EQ(f.act(R"({"Stop":3})"), R"("done")");
  auto log = f.service.take();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_NE(log[0].find(R"("theme":"light")"), std::string::npos) << log[0];
  EXPECT_EQ(log[1], R"(act {"Stop":3})");
  EXPECT_FALSE(f.lane->holds_unsent_edits());
}

}  // namespace
}  // namespace mirvane::desktop
