// The transcripts the mirror holds undecoded: which items a thread keeps
// decoded, how the held ones come back, and the snapshots that follow.
#include "desktop/mirror/held_items.h"

#include "base/codec/codec.h"
#include "core/model/threads/thread_files.h"
#include "desktop/mirror/apply_snapshot.h"
#include "desktop/mirror/mirror_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using core::ChatItem;
using core::Snapshot;
using core::Thread;

// Items from letters: U user, A assistant, P plan, T turn end (at its
// position's time), E error, Q an open approval, D a decided one.
std::vector<ChatItem> items_of(const std::string& kinds) {
  std::vector<ChatItem> out;
  for (char k : kinds) {
    const std::string n = std::to_string(out.size());
    switch (k) {
      case 'U': out.emplace_back(core::UserMessage{"ask " + n}); break;
      case 'A': out.emplace_back(core::AssistantItem{"answer " + n}); break;
      case 'P': out.emplace_back(core::PlanItem{}); break;
      case 'T': out.emplace_back(core::TurnEnd{std::nullopt, out.size(), std::nullopt}); break;
      case 'E': out.emplace_back(core::ErrorItem{"failed " + n}); break;
      case 'Q': out.emplace_back(core::ApprovalItem{"r" + n, "run?", std::nullopt, {}, std::nullopt}); break;
      case 'D': out.emplace_back(core::ApprovalItem{"r" + n, "run?", std::nullopt, {}, "yes"}); break;
    }
  }
  return out;
}

std::string json_of(const std::vector<ChatItem>& items) { return codec::to_json(items).value(); }

Thread thread_of(uint64_t id, const std::string& kinds) {
  Thread t;
  t.id = id;
  t.title = "thread " + std::to_string(id);
  t.agent = "codex";
  t.access = core::AccessLevel::full;
  t.updated_at = 1;
  t.items = items_of(kinds);
  return t;
}

Snapshot snapshot_of(uint64_t revision, std::vector<Thread> threads) {
  Snapshot s;
  s.name = "box";
  s.instance = "run";
  s.revision = revision;
  s.prefs = codec::Value::object();
  for (const auto& t : threads) s.order.push_back(t.id);
  s.threads = std::move(threads);
  return s;
}

std::string text_of(const Snapshot& s) { return codec::to_json(s.serialize().value()).value(); }

TEST(HeldItems, TheTailKeepsWhatTheSidebarAndComposerRead) {
  struct Case {
    const char* kinds;
    size_t held;  // how many leading items stay undecoded
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"A", 0},
      {"UAAAA", 4},          // only the last item
      {"UATUATUA", 5},       // the last turn's end onwards
      {"UATUAT", 4},         // ...which is the last item, and before it the last other one
      {"UAETPP", 2},         // an error behind a turn's end and plans
      {"UAQAAAA", 2},        // no turn's end: every approval stays
      {"UAQTUAQA", 3},       // approvals before the last turn's end are the turn's own
      {"UADAT", 3},
      {"PPPP", 3},           // nothing but plans: the last one
  };
  for (const auto& c : cases) {
    const std::vector<ChatItem> whole = items_of(c.kinds);
    std::vector<ChatItem> tail;
    auto held = hold_leading_items(json_of(whole), tail);
    ASSERT_TRUE(held.ok()) << c.kinds << ": " << held.error().full();
    EXPECT_EQ(held->count, c.held) << c.kinds;
    EXPECT_EQ(tail.size() + held->count, whole.size()) << c.kinds;
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.end() - static_cast<std::ptrdiff_t>(tail.size())))
        << c.kinds;
    std::vector<ChatItem> back = held->count ? decode_items(held->json).value() : std::vector<ChatItem>{};
    back.insert(back.end(), tail.begin(), tail.end());
    EXPECT_EQ(back, whole) << c.kinds;
  }
}

TEST(HeldItems, AThreadFromTextIsHeldAndReadsTheSameUntilShownWhole) {
  HubMirror m;
  Thread plain = thread_of(1, "UATUAQAAAAATUA");
  plain.context = core::ContextUsage{200000, std::nullopt};
  Thread bot = thread_of(2, "UAAAA");
  bot.bot = "helper";
  Thread shown = thread_of(3, "UAAAA");
  m.state.watchers.push_back({true, 3});
  MirrorUpdate u = apply_hub_snapshot_text(m, text_of(snapshot_of(1, {plain, bot, shown})), {});
  ASSERT_EQ(u.outcome, MirrorUpdate::Outcome::Applied);
  // Bots and shown threads come whole; the plain one keeps its last turn.
  EXPECT_EQ(m.state.held.size(), 1u);
  ASSERT_TRUE(m.state.held.count(1));
  EXPECT_EQ(mirror_thread(m.state, 2)->items, bot.items);
  EXPECT_EQ(mirror_thread(m.state, 3)->items, shown.items);
  const Thread* t = mirror_thread(m.state, 1);
  EXPECT_EQ(t->items.size(), 3u);
  EXPECT_TRUE(mirror_thread_nonempty(m.state, *t));
  for (uint64_t now : {12u, 3611u, 3612u, 9000u})
    EXPECT_EQ(core::thread_context_stale(*t, now), core::thread_context_stale(plain, now)) << now;
  EXPECT_EQ(mirror_whole_items(m.state, *t), plain.items);
  EXPECT_TRUE(mirror_decode_held(m.state, 1));
  EXPECT_EQ(mirror_thread(m.state, 1)->items, plain.items);
  EXPECT_TRUE(m.state.held.empty());
}

// A delta that arrives for a thread still held joins what is held: nothing
// of either is lost once the thread is shown whole.
TEST(HeldItems, DeltasForAHeldThreadAreNotLost) {
  struct Case {
    const char* name;
    uint64_t prefix;
    const char* sent;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"appended after everything", 8, "UA", true},
      {"appended after the tail's start", 7, "AUA", true},
      {"an item of the held part changed", 2, "DAAATUA", true},
      {"from nothing kept", 0, "UAT", true},
      {"more than the mirror has", 9, "A", false},
  };
  const Thread first = thread_of(1, "UAQAAATU");
  for (const auto& c : cases) {
    HubMirror m;
    ASSERT_EQ(apply_hub_snapshot_text(m, text_of(snapshot_of(1, {first})), {}).outcome,
              MirrorUpdate::Outcome::Applied);
    ASSERT_EQ(m.state.held.at(1).count, 6u) << c.name;
    Thread delta = thread_of(1, c.sent);
    delta.title = "renamed";
    Snapshot s = snapshot_of(2, {delta});
    s.prefixes[1] = c.prefix;
    MirrorUpdate u = apply_hub_snapshot_text(m, text_of(s), {});
    if (!c.fits) {
      EXPECT_EQ(u.outcome, MirrorUpdate::Outcome::PrefixMismatch) << c.name;
      EXPECT_EQ(mirror_whole_items(m.state, *mirror_thread(m.state, 1)), first.items) << c.name;
      continue;
    }
    ASSERT_EQ(u.outcome, MirrorUpdate::Outcome::Applied) << c.name;
    std::vector<ChatItem> want(first.items.begin(), first.items.begin() + static_cast<std::ptrdiff_t>(c.prefix));
    want.insert(want.end(), delta.items.begin(), delta.items.end());
    EXPECT_EQ(mirror_thread(m.state, 1)->title, "renamed") << c.name;
    ASSERT_TRUE(mirror_decode_held(m.state, 1)) << c.name;
    EXPECT_EQ(mirror_thread(m.state, 1)->items, want) << c.name;
  }
}

TEST(HeldItems, AWholeThreadAgainOrItsRemovalReplacesWhatIsHeld) {
  HubMirror m;
  ASSERT_EQ(apply_hub_snapshot_text(m, text_of(snapshot_of(1, {thread_of(1, "UAAAA"), thread_of(2, "UAAA")})), {})
                .outcome,
            MirrorUpdate::Outcome::Applied);
  ASSERT_EQ(m.state.held.size(), 2u);
  // Thread 1 comes whole again, as a record already read; thread 2 is gone.
  Snapshot s = snapshot_of(2, {thread_of(1, "UA")});
  s.reset = true;
  ASSERT_EQ(apply_hub_snapshot(m, std::move(s), {}).outcome, MirrorUpdate::Outcome::Applied);
  EXPECT_TRUE(m.state.held.empty());
  EXPECT_EQ(mirror_thread(m.state, 1)->items, items_of("UA"));
  EXPECT_EQ(mirror_thread(m.state, 2), nullptr);
}

TEST(HeldItems, ItemsThatDoNotReadAreFoundWhenDecoded) {
  // A tail item that does not read fails the snapshot, the mirror as it was.
  HubMirror m;
  const std::string good = text_of(snapshot_of(1, {thread_of(1, "UAAA")}));
  std::string bad_tail = good;
  bad_tail.replace(bad_tail.rfind("answer 3"), 8, "answer 3\",\"x\":\"");
  MirrorUpdate u = apply_hub_snapshot_text(m, bad_tail, {});
  EXPECT_EQ(u.outcome, MirrorUpdate::Outcome::Malformed);
  EXPECT_TRUE(m.state.store.threads.empty());
  // A held item is read only when the thread is asked for whole.
  std::string bad_lead = good;
  bad_lead.replace(bad_lead.find("{\"Assistant\""), 12, "{\"Unknown\"");
  ASSERT_EQ(apply_hub_snapshot_text(m, bad_lead, {}).outcome, MirrorUpdate::Outcome::Applied);
  EXPECT_FALSE(mirror_decode_held(m.state, 1));
  EXPECT_EQ(mirror_thread(m.state, 1)->items.size(), 1u);
  EXPECT_EQ(mirror_whole_items(m.state, *mirror_thread(m.state, 1)).size(), 1u);
}

}  // namespace
}  // namespace mirvane::desktop
