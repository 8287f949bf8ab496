// The service's snapshots that withhold a thread's leading items, applied
// to the mirror: turns that stream into a thread whose items were withheld,
// the thread opened while one streams, and a reply that asks for the items
// dropped because another one came first. After each pull the mirror holds
// every item of the service's thread exactly once, in order.
#include "desktop/mirror/apply_snapshot.h"

#include "base/codec/value.h"
#include "core/hub/actor/hub_state.h"
#include "core/hub/actor/revision_log.h"
#include "core/hub/desktop/snapshot_builder.h"
#include "core/links/live/feed_testing.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using core::ChatItem;

codec::Value ids(const std::vector<uint64_t>& list) {
  codec::Value out = codec::Value::array();
  for (uint64_t id : list) out.push_back(codec::Value(id));
  return out;
}

// A pull as the desktop makes it: from where the mirror stands, asking for
// `whole` and saying which of them it holds only the end of.
codec::Value pull_params(const HubMirror& m, const std::vector<uint64_t>& whole) {
  codec::Value p = codec::Value::object();
  p.set("deltas", codec::Value(true));
  p.set("withhold", codec::Value(true));
  if (m.revision != 0) {
    p.set("instance", codec::Value(m.instance));
    p.set("since", codec::Value(m.revision));
  }
  std::vector<uint64_t> missing;
  for (uint64_t id : whole)
    if (mirror_items_withheld(m.state, id)) missing.push_back(id);
  p.set("whole", ids(whole));
  p.set("missing", ids(missing));
  return p;
}

std::string build(const core::HubState& s, const codec::Value& params, core::DeltaCache& cache) {
  auto text = core::build_snapshot_text(s, params, cache);
  EXPECT_TRUE(text.ok()) << text.error().full();
  return text.ok() ? std::move(text).value() : std::string();
}

MirrorUpdate::Outcome apply_text(HubMirror& m, const std::string& text) {
  return apply_hub_snapshot_text(m, text, {}).outcome;
}

// The mirror's items of the thread, the withheld ones counted but not
// known: equal to the service's when nothing is withheld, else its end.
void expect_items(const HubMirror& m, const core::HubState& s, uint64_t id, bool whole, const std::string& step) {
  const core::Thread* mine = mirror_thread(m.state, id);
  const core::Thread* theirs = core::hub_state_thread(s, id);
  ASSERT_TRUE(mine && theirs) << step;
  EXPECT_EQ(mirror_items_withheld(m.state, id), !whole) << step;
  const std::vector<ChatItem> items = mirror_whole_items(m.state, *mine);
  if (whole) {
    EXPECT_EQ(items, theirs->items) << step;
    return;
  }
  const size_t count = m.state.held.at(id).count;
  ASSERT_EQ(count + items.size(), theirs->items.size()) << step;
  EXPECT_TRUE(std::equal(items.begin(), items.end(), theirs->items.begin() + static_cast<std::ptrdiff_t>(count)))
      << step;
}

// A finished turn, then the start of a new one.
core::Thread long_thread(uint64_t id) {
  core::Thread t = core::feed_testing::thread_with(id, 40);
  core::TurnEnd end;
  end.ms = 1200;
  t.items.push_back(ChatItem(end));
  t.items.push_back(ChatItem(core::UserMessage::from_text("go on")));
  return t;
}

void stream(core::HubState& s, uint64_t id, const std::string& text) {
  core::hub_state_thread(s, id)->items.push_back(ChatItem(core::AssistantItem{text}));
  core::revision_log_push(core::HubEvent::thread_changed(id));
}

TEST(WithheldItems, StreamedTurnsAndAnOpenedThreadKeepEveryItemOnce) {
  mirvane::testing::TempHome home;
  core::HubState s;
  s.store.threads = {long_thread(1), long_thread(2)};
  core::revision_log_push(std::nullopt);
  core::DeltaCache cache;
  HubMirror m;
  std::vector<uint64_t> whole;

  ASSERT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Applied);
  expect_items(m, s, 1, false, "first snapshot");
  expect_items(m, s, 2, false, "first snapshot");
  // The sidebar's end: the last turn's end and what follows it.
  EXPECT_EQ(mirror_thread(m.state, 1)->items.size(), 2u);

  for (int i = 0; i < 3; ++i) {
    stream(s, 1, "streamed " + std::to_string(i));
    ASSERT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Applied);
    expect_items(m, s, 1, false, "streamed into a withheld thread " + std::to_string(i));
  }

  // Opened while the turn streams: the pull that asks for it carries the
  // item streamed just before, once.
  whole.push_back(1);
  stream(s, 1, "streamed while opening");
  ASSERT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Applied);
  expect_items(m, s, 1, true, "opened");
  for (int i = 0; i < 3; ++i) {
    stream(s, 1, "streamed after opening " + std::to_string(i));
    ASSERT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Applied);
    expect_items(m, s, 1, true, "streamed into the opened thread " + std::to_string(i));
  }
  expect_items(m, s, 2, false, "the other thread meanwhile");

  // Thread 2 is opened while a long poll from the same revision is on its
  // way: the poll's reply comes first, the one that asks for the items
  // finds the mirror moved on and is dropped; the next pull asks again.
  const uint64_t since = m.revision;
  const codec::Value poll = pull_params(m, whole);
  stream(s, 2, "streamed before the fetch");
  const std::string polled = build(s, poll, cache);
  whole.push_back(2);
  // Built after the poll's reply, so the service counts it sent; the Hub
  // drops it (Hub::apply_pulled), the mirror no longer standing at `since`.
  (void)build(s, pull_params(m, whole), cache);
  ASSERT_EQ(apply_text(m, polled), MirrorUpdate::Outcome::Applied);
  ASSERT_NE(m.revision, since);
  expect_items(m, s, 2, false, "after the poll");
  stream(s, 2, "streamed after the dropped fetch");
  ASSERT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Applied);
  expect_items(m, s, 2, true, "asked again");
  expect_items(m, s, 1, true, "asked again");

  // Asked for while nothing changes: the reply, of the revision the mirror
  // has, still brings the items.
  s.store.threads.push_back(long_thread(3));
  core::revision_log_push(core::HubEvent::thread_changed(3));
  ASSERT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Applied);
  expect_items(m, s, 3, false, "a new thread");
  const uint64_t quiet = m.revision;
  whole.push_back(3);
  ASSERT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Applied);
  EXPECT_EQ(m.revision, quiet);
  expect_items(m, s, 3, true, "asked for while nothing changed");
  // And once whole, a reply of that revision is no news again.
  EXPECT_EQ(apply_text(m, build(s, pull_params(m, whole), cache)), MirrorUpdate::Outcome::Stale);
}

}  // namespace
}  // namespace mirvane::desktop
