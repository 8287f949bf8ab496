// A real `mirvane serve` followed by a mirror: a thread changes in the
// service, the long-polled snapshot carries only the change, and the
// mirror ends equal to the service's own record of the thread.
#include "desktop/mirror/apply_snapshot.h"

#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/live/feed_testing.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

base::Result<std::string> desktop_call(std::string_view method, codec::Value params) {
  return core::service_command(std::nullopt, core::command_desktop(method, std::move(params)));
}

codec::Value json(std::string_view text) { return codec::parse_value(text).value(); }

// The thread's JSON text, or empty.
std::string thread_text(const MirrorState& s, uint64_t id) {
  const core::Thread* t = mirror_thread(s, id);
  return t ? codec::to_json(*t).value() : std::string();
}

TEST(MirrorOfAService, FollowsAThreadChangeThroughALongPoll) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  constexpr uint64_t kId = 9001;
  core::Thread started = core::feed_testing::thread_with(kId, 3);
  started.title = "first";
  const std::string save_new = R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" +
                               codec::to_json(started).value() + "]}}";
  auto created = desktop_call("act", json(save_new));
  ASSERT_TRUE(created.ok()) << created.error().full();

  HubMirror mirror;
  auto first = desktop_call("snapshot", json(R"({"deltas":true})"));
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_EQ(apply_hub_snapshot_text(mirror, *first, {}).outcome, MirrorUpdate::Outcome::Applied);
  ASSERT_EQ(thread_text(mirror.state, kId), codec::to_json(started).value());

  // Long polls from the mirror's revision until the renamed thread is in.
  // A poll may also end on another change of the service, or with null.
  bool delta_seen = false;
  for (int round = 0; round < 20 && !delta_seen; ++round) {
    codec::Value poll = codec::Value::object();
    poll.set("wait", codec::Value(true));
    poll.set("deltas", codec::Value(true));
    poll.set("instance", codec::Value(mirror.instance));
    poll.set("since", codec::Value(mirror.revision));
    auto waiting = std::async(std::launch::async, [poll] { return desktop_call("snapshot", poll); });
    if (round == 0) {
      auto renamed = desktop_call(
          "act", json(R"({"Save":{"prefs":{},"workspaces":{},"threads":{"9001":{"title":"second"}},"new_threads":[]}})"));
      ASSERT_TRUE(renamed.ok()) << renamed.error().full();
    }
    auto reply = waiting.get();
    ASSERT_TRUE(reply.ok()) << reply.error().full();
    if (*reply == "null") continue;
    auto snap = core::Snapshot::from_json_text(*reply);
    ASSERT_TRUE(snap.ok()) << snap.error().full();
    EXPECT_FALSE(snap->reset);
    for (const auto& t : snap->threads) {
      if (t.id != kId) continue;
      // Only the title moved: no item sent, all three kept.
      EXPECT_TRUE(t.items.empty());
      EXPECT_EQ(snap->prefixes.at(kId), 3u);
      delta_seen = true;
    }
    ASSERT_EQ(apply_hub_snapshot(mirror, std::move(snap).value(), {}).outcome,
              MirrorUpdate::Outcome::Applied);
  }
  ASSERT_TRUE(delta_seen);

  // The service's own record, from a full snapshot.
  auto whole = desktop_call("snapshot", json("{}"));
  ASSERT_TRUE(whole.ok()) << whole.error().full();
  auto full = core::Snapshot::from_json_text(*whole);
  ASSERT_TRUE(full.ok()) << full.error().full();
  EXPECT_TRUE(full->reset);
  HubMirror service;
  service.state.store.threads = std::move(full->threads);
  EXPECT_EQ(thread_text(mirror.state, kId), thread_text(service.state, kId));
  EXPECT_NE(thread_text(mirror.state, kId).find("\"title\":\"second\""), std::string::npos);
  EXPECT_EQ(mirror.state.store.threads.size(), service.state.store.threads.size());
  EXPECT_FALSE(serve.exited()) << serve.err();
}

}  // namespace
}  // namespace mirvane::desktop
