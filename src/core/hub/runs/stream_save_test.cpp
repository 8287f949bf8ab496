// A running turn reaches the database as it streams: in batches of
// kStreamSaveItems changed items, and a smaller batch within kStreamSaveEvery,
// with no turn end needed. Read back through a handle of its own, as the
// next start would.
#include "core/hub/runs/stream_save.h"

#include "core/model/db/thread_db.h"
#include "core/model/db/writer.h"
#include "core/hub/actor/hub_run_fixture.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/turn_driver.h"
#include "eventually.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core {
namespace {

using E = zorbel::AgentEvent;

struct Streaming : testing::HubFixture {
  Streaming() {
    step([](HubState& s, const HubCtx&) {
      s.store.threads.push_back(testing::plain_thread(1, "codex"));
      filled(hub_run(s, 1).pending).push_back(PendingPrompt{"t1", UserMessage::from_text("go"), {}});
      return 0;
    });
    drive(E::TurnStarted{"t1"});
  }
  void drive(E e) {
    step([&](HubState& s, const HubCtx& c) {
      drive_turn(s, c, 1, std::move(e));
      return 0;
    });
  }
  void tool(std::size_t n) { drive(E::ToolStart{"c" + std::to_string(n), "shell", {}}); }
  // The transcript the database holds for thread 1.
  std::vector<std::string> stored() {
    auto db = db_open_connection(app_db_path());
    EXPECT_TRUE(db.ok());
    if (!db.ok()) return {};
    for (const Thread& t : db_load_threads(*db))
      if (t.id == 1) return testing::transcript(t);
    return {};
  }
  std::vector<std::string> live() {
    return read([](const HubState& s) { return testing::transcript(*hub_state_thread(s, 1)); });
  }
};

TEST(StreamSave, ABatchOfChangesIsSavedAtOnce) {
  Streaming f;
  ASSERT_EQ(f.stored(), (std::vector<std::string>{"User go"}));
  for (std::size_t i = 1; i < kStreamSaveItems; ++i) f.tool(i);
  // Short of a batch, and no loop turn for the timed save yet.
  EXPECT_EQ(f.stored(), (std::vector<std::string>{"User go"}));
  f.tool(kStreamSaveItems);
  EXPECT_EQ(f.stored(), f.live());
  EXPECT_EQ(f.stored().size(), kStreamSaveItems + 1);
}

TEST(StreamSave, TextGrowingInOneItemCountsThatItemOnce) {
  // Many events that each grow the last item: a batch counts items, so
  // they wait for the timed save however many there are.
  const std::vector<std::pair<const char*, E>> cases = {
      {"text", E::TextDelta{"more ", {}}},
      {"reasoning", E::Reasoning{"hmm "}},
  };
  for (const auto& [name, event] : cases) {
    SCOPED_TRACE(name);
    Streaming f;
    for (std::size_t i = 0; i < 3 * kStreamSaveItems; ++i) f.drive(event);
    ASSERT_EQ(f.live().size(), 2u);
    EXPECT_EQ(f.stored(), (std::vector<std::string>{"User go"}));
    EXPECT_TRUE(mirvane::testing::eventually([&] {
      f.loop.run_for(std::chrono::milliseconds(20));
      return f.stored() == f.live();
    }));
    // New items after the grown one count from it on.
    for (std::size_t i = 1; i < kStreamSaveItems; ++i) f.tool(i);
    EXPECT_NE(f.stored(), f.live());
    f.tool(kStreamSaveItems);
    EXPECT_EQ(f.stored(), f.live());
  }
}

TEST(StreamSave, ASmallBatchIsSavedWithinTheWindowWithoutATurnEnd) {
  // Each kind of change a turn streams.
  const std::vector<std::pair<const char*, E>> cases = {
      {"text", E::TextDelta{"Hello", {}}},
      {"reasoning", E::Reasoning{"Thinking it over"}},
      {"a tool", E::ToolStart{"c1", "shell", {}}},
      {"an approval request", E::PermissionRequest{"r1", "shell", "Run", {}, {"allow", "deny"}, 0, {}}},
      {"an error", E::Error{"bad"}},
  };
  for (const auto& [name, event] : cases) {
    SCOPED_TRACE(name);
    Streaming f;
    f.drive(event);
    ASSERT_EQ(f.live().size(), 2u);
    EXPECT_EQ(f.stored(), (std::vector<std::string>{"User go"}));
    EXPECT_TRUE(mirvane::testing::eventually([&] {
      f.loop.run_for(std::chrono::milliseconds(20));
      return f.stored() == f.live();
    })) << f.stored().size();
    EXPECT_FALSE(f.read([](const HubState& s) { return s.stream_save_due; }));
  }
}

// Through the writer thread, as the service saves: each batch hands over
// only the changed part of the thread, which must still add up to the live
// transcript, with text growing in the last item, a tool result landing in
// an earlier item and new items. A patch the database refuses makes the
// next save a complete one.
TEST(StreamSave, ThroughTheWriterEveryBatchAddsUpToTheLiveTranscript) {
  Streaming f;
  f.step([&](HubState& s, const HubCtx&) {
    db_writer_start(*s.store.app_db, app_db_path());
    return 0;
  });
  // Feeds a batch's worth of changes, then lets the timed save of what is
  // left come due and the writer catch up.
  auto feed = [&](auto&& one) {
    for (std::size_t i = 0; i < kStreamSaveItems; ++i) one(i);
    EXPECT_TRUE(mirvane::testing::eventually([&] {
      f.loop.run_for(std::chrono::milliseconds(20));
      db_writer_flush();
      return f.read([](const HubState& s) { return s.stream_unsaved == 0 && !s.stream_save_due; });
    }));
  };
  auto batch_of = [&](auto&& one) {
    feed(one);
    EXPECT_EQ(f.stored(), f.live());
  };
  batch_of([&](std::size_t i) { f.tool(i); });
  batch_of([&](std::size_t i) {
    if (i == 0) f.drive(E::ToolEnd{"c3", true, "done", {}});
    else f.drive(E::TextDelta{"more ", {}});
  });
  batch_of([&](std::size_t i) {
    if (i % 2) f.drive(E::Reasoning{"hmm "});
    else f.drive(E::TextDelta{"text ", {}});
  });

  // A refused write: the next save takes the whole list.
  {
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->conn
                    .exec_batch("CREATE TRIGGER refuse BEFORE INSERT ON items "
                                "WHEN NEW.data LIKE '%refused%' BEGIN SELECT RAISE(ABORT, 'no'); END")
                    .ok());
  }
  ::testing::internal::CaptureStderr();
  f.drive(E::ToolStart{"refused", "shell", {}});
  feed([&](std::size_t i) { f.tool(100 + i); });
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("saving a running turn failed"));
  EXPECT_NE(f.stored(), f.live());
  {
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->conn.exec_batch("DROP TRIGGER refuse").ok());
  }
  batch_of([&](std::size_t) { f.drive(E::TextDelta{"after ", {}}); });

  // The turn ends and the next one streams: each saved as it comes, the
  // ended turn's items kept as they were.
  E::TurnEnded end;
  end.turn_id = "t1";
  end.outcome = zorbel::TurnOutcome::completed;
  f.drive(std::move(end));
  db_writer_flush();
  EXPECT_EQ(f.stored(), f.live());
  f.step([](HubState& s, const HubCtx&) {
    filled(hub_run(s, 1).pending).push_back(PendingPrompt{"t2", UserMessage::from_text("again"), {}});
    return 0;
  });
  f.drive(E::TurnStarted{"t2"});
  db_writer_flush();
  EXPECT_EQ(f.stored(), f.live());
  batch_of([&](std::size_t i) {
    if (i == 1) f.drive(E::ToolEnd{"c200", true, "late", {}});
    else f.tool(200 + i);
  });
}

}  // namespace
}  // namespace mirvane::core
