// The snapshot builder against the process's revision log: when a reply is
// whole, which threads it carries and which leading items it leaves out.
#include "core/hub/desktop/snapshot_builder.h"

#include "base/codec/parse.h"
#include "core/hub/actor/revision_log.h"
#include "core/links/live/feed_publish.h"
#include "core/links/live/feed_testing.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using feed_testing::thread_with;

codec::Value params(const std::string& json) { return codec::parse_value(json).value(); }

// {"deltas":…,"instance":this run,"since":…}.
codec::Value following(uint64_t since, bool deltas = true) {
  codec::Value p = codec::Value::object();
  p.set("deltas", codec::Value(deltas));
  p.set("instance", codec::Value(service_instance_id()));
  p.set("since", codec::Value(since));
  return p;
}

Snapshot build(const HubState& s, const codec::Value& p, DeltaCache& cache) {
  auto r = build_snapshot_record(s, p, cache);
  EXPECT_TRUE(r.ok()) << r.error().full();
  return r.ok() ? std::move(r).value() : Snapshot{};
}

// "id:items sent[+prefix][~withheld]" for each thread of the reply.
std::string sent(const Snapshot& snap) {
  std::string out;
  for (const auto& t : snap.threads) {
    if (!out.empty()) out += " ";
    out += std::to_string(t.id) + ":" + std::to_string(t.items.size());
    if (auto p = snap.prefixes.find(t.id); p != snap.prefixes.end())
      out += "+" + std::to_string(p->second);
    if (auto w = snap.withheld.find(t.id); w != snap.withheld.end())
      out += "~" + std::to_string(w->second);
  }
  return out;
}

TEST(SnapshotBuilder, ResetUnlessTheClientFollowsThisRun) {
  mirvane::testing::TempHome home;
  HubState s;
  s.store.threads = {thread_with(1, 2)};
  revision_log_push(std::nullopt);
  const uint64_t now = revision_current();
  struct Case {
    std::string name;
    codec::Value params;
    bool reset;
  };
  codec::Value other_instance = following(now);
  other_instance.set("instance", codec::Value("another run"));
  codec::Value number_instance = following(now);
  number_instance.set("instance", codec::Value(uint64_t{5}));
  codec::Value text_since = following(now);
  text_since.set("since", codec::Value(std::to_string(now)));
  const std::vector<Case> cases = {
      {"following", following(now), false},
      {"one behind", following(now - 1), false},
      {"nothing", params("{}"), true},
      {"not an object", params("[1]"), true},
      {"since 0", following(0), true},
      {"since ahead", following(now + 1), true},
      {"since as text", text_since, true},
      {"other instance", other_instance, true},
      {"instance not text", number_instance, true},
  };
  for (const auto& c : cases) {
    DeltaCache cache;
    const Snapshot snap = build(s, c.params, cache);
    EXPECT_EQ(snap.reset, c.reset) << c.name;
    EXPECT_EQ(snap.revision, now) << c.name;
    EXPECT_EQ(snap.instance, service_instance_id()) << c.name;
    EXPECT_EQ(snap.order, std::vector<uint64_t>{1}) << c.name;
    // A reset carries every thread whole; a following reply without an
    // event carries none (the cache above is new, so "deltas" sends it).
    EXPECT_EQ(sent(snap), "1:2") << c.name;
  }
}

TEST(SnapshotBuilder, DeltasLeaveOutWhatWasSent) {
  mirvane::testing::TempHome home;
  HubState s;
  s.store.threads = {thread_with(1, 3), thread_with(2, 2)};
  DeltaCache cache;
  Snapshot first = build(s, params(R"({"deltas":true})"), cache);
  EXPECT_TRUE(first.reset);
  EXPECT_EQ(sent(first), "1:3 2:2");
  EXPECT_EQ(cache.revision, first.revision);
  EXPECT_EQ(cache.transcripts.size(), 2u);

  // Continuing with nothing recorded: nothing to send, the rest complete.
  Snapshot quiet = build(s, following(first.revision), cache);
  EXPECT_FALSE(quiet.reset);
  EXPECT_TRUE(quiet.events.empty());
  EXPECT_EQ(sent(quiet), "");
  EXPECT_EQ(quiet.order, (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(first.prefs.is_object());
  EXPECT_TRUE(quiet.prefs.is_null());  // as the first reply sent them

  // Each step changes the hub, records the events, and says what the next
  // following reply sends.
  struct Step {
    std::string name;
    std::function<void(HubState&)> change;
    std::vector<HubEvent> events;
    std::string sent;
  };
  const std::vector<Step> steps = {
      {"item appended",
       [](HubState& h) { h.store.threads[0].items.push_back(ChatItem(AssistantItem{"new"})); },
       {HubEvent::thread_changed(1)},
       "1:1+3"},
      {"middle item changed",
       [](HubState& h) { h.store.threads[0].items[1] = ChatItem(AssistantItem{"edited"}); },
       {HubEvent::thread_changed(1)},
       "1:3+1"},
      {"first item changed",
       [](HubState& h) { h.store.threads[1].items[0] = ChatItem(AssistantItem{"edited"}); },
       {HubEvent::thread_changed(2)},
       "2:2"},
      {"items removed from the end",
       [](HubState& h) { h.store.threads[0].items.resize(2); },
       {HubEvent::thread_changed(1)},
       "1:0+2"},
      {"only the title", [](HubState& h) { h.store.threads[0].title = "renamed"; },
       {HubEvent::thread_changed(1)}, "1:0+2"},
      {"workspaces changed", [](HubState&) {},
       {HubEvent::unit(HubEvent::Kind::WorkspacesChanged)}, "1:0+2 2:0+2"},
      {"a new thread, no event",
       [](HubState& h) { h.store.threads.insert(h.store.threads.begin(), thread_with(3, 1)); },
       {},
       "3:1"},
  };
  uint64_t since = quiet.revision;
  for (const auto& step : steps) {
    step.change(s);
    for (const auto& e : step.events) revision_log_push(e);
    revision_log_push(std::nullopt);
    Snapshot snap = build(s, following(since), cache);
    EXPECT_FALSE(snap.reset) << step.name;
    EXPECT_EQ(snap.events, step.events) << step.name;
    EXPECT_EQ(sent(snap), step.sent) << step.name;
    // The receiver's merge gives the thread back whole.
    for (const auto& t : snap.threads) {
      const Thread* now = hub_state_thread(s, t.id);
      ASSERT_TRUE(now);
      const auto p = snap.prefixes.count(t.id) ? snap.prefixes.at(t.id) : 0;
      EXPECT_TRUE(std::equal(t.items.begin(), t.items.end(), now->items.begin() + p,
                             now->items.end()))
          << step.name;
      EXPECT_EQ(t.title, now->title) << step.name;
    }
    since = snap.revision;
  }

  // A reply was lost: changed threads go whole, unknown ones go, held ones
  // stay out.
  s.store.threads.insert(s.store.threads.begin(), thread_with(4, 2));
  s.store.threads[2].items.push_back(ChatItem(AssistantItem{"more"}));  // thread 1
  revision_log_push(HubEvent::thread_changed(1));
  Snapshot lost = build(s, following(since - 1), cache);
  EXPECT_FALSE(lost.reset);
  EXPECT_EQ(sent(lost), "4:2 1:3");

  // Without deltas: only changed threads, whole; the cache is left alone.
  const DeltaCache before = cache;
  revision_log_push(HubEvent::thread_changed(2));
  Snapshot plain = build(s, following(lost.revision, false), cache);
  EXPECT_EQ(sent(plain), "2:2");
  EXPECT_EQ(cache.revision, before.revision);
  EXPECT_EQ(cache.transcripts, before.transcripts);

  // A deleted thread leaves `order`, and the cache at the next deltas reply.
  std::erase_if(s.store.threads, [](const Thread& t) { return t.id == 2; });
  revision_log_push(HubEvent::thread_removed(2));
  Snapshot removed = build(s, following(lost.revision), cache);
  EXPECT_EQ(removed.order, (std::vector<uint64_t>{4, 3, 1}));
  EXPECT_FALSE(cache.transcripts.count(2));
}

// A desktop that can ask for transcripts gets a plain thread's end only
// until it asks for the thread whole; what streams meanwhile follows as
// deltas on the withheld count, a changed withheld item sends the end anew,
// and a desktop that says it still holds only the end gets it all again.
TEST(SnapshotBuilder, WithholdingSendsTheEndUntilTheThreadIsAskedWhole) {
  mirvane::testing::TempHome home;
  HubState s;
  s.store.threads = {thread_with(1, 5), thread_with(2, 3)};
  s.store.threads[1].bot = "helper";
  DeltaCache cache;
  auto lazy = [](uint64_t since, std::vector<uint64_t> whole = {}, std::vector<uint64_t> missing = {}) {
    codec::Value p = since ? following(since) : params(R"({"deltas":true})");
    p.set("withhold", codec::Value(true));
    codec::Value w = codec::Value::array();
    for (uint64_t id : whole) w.push_back(codec::Value(id));
    p.set("whole", std::move(w));
    codec::Value m = codec::Value::array();
    for (uint64_t id : missing) m.push_back(codec::Value(id));
    p.set("missing", std::move(m));
    return p;
  };
  Snapshot first = build(s, lazy(0), cache);
  EXPECT_EQ(sent(first), "1:1~4 2:3");
  EXPECT_EQ(first.threads[0].items.back(), s.store.threads[0].items.back());

  auto item = [](const char* text) { return ChatItem(AssistantItem{text}); };
  const std::vector<std::pair<std::string, std::function<void(HubState&)>>> changes = {
      {"streamed", [&](HubState& h) { h.store.threads[0].items.push_back(item("streamed")); }},
      {"withheld item changed", [&](HubState& h) { h.store.threads[0].items[0] = item("edited"); }},
      {"asked whole", [](HubState&) {}},
      {"streamed while whole", [&](HubState& h) { h.store.threads[0].items.push_back(item("more")); }},
      {"still missing", [](HubState&) {}},
      {"not asked any more", [&](HubState& h) { h.store.threads[0].items.push_back(item("last")); }},
  };
  const std::vector<std::pair<std::vector<uint64_t>, std::vector<uint64_t>>> asks = {
      {{}, {}}, {{}, {}}, {{1}, {1}}, {{1}, {}}, {{1}, {1}}, {{}, {}}};
  const std::vector<std::string> want = {"1:1+5", "1:1~5", "1:6", "1:1+6", "1:7", "1:1+7"};
  uint64_t since = first.revision;
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i].second(s);
    revision_log_push(HubEvent::thread_changed(1));
    Snapshot snap = build(s, lazy(since, asks[i].first, asks[i].second), cache);
    EXPECT_EQ(sent(snap), want[i]) << changes[i].first;
    // The sent items are the thread's last ones.
    ASSERT_EQ(snap.threads.size(), 1u) << changes[i].first;
    const auto& now = s.store.threads[0].items;
    const auto& got = snap.threads[0].items;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), now.end() - static_cast<std::ptrdiff_t>(got.size())))
        << changes[i].first;
    since = snap.revision;
  }

  // A desktop that does not say it can ask gets every thread whole.
  DeltaCache other;
  EXPECT_EQ(sent(build(s, params(R"({"deltas":true})"), other)), "1:8 2:3");
}

// The preferences go with a reply unless it follows a deltas reply that
// carried the same ones: a change, a lost reply, a reset and a reply
// without deltas all carry them.
TEST(SnapshotBuilder, PreferencesGoWhenTheFollowedReplyDidNotCarryThem) {
  mirvane::testing::TempHome home;
  HubState s;
  s.store.threads = {thread_with(1, 2)};
  s.store.prefs.theme = "light";
  DeltaCache cache;
  Snapshot first = build(s, params(R"({"deltas":true})"), cache);
  ASSERT_TRUE(first.prefs.is_object());
  EXPECT_EQ(*first.prefs.find("theme"), codec::Value("light"));

  struct Step {
    std::string name;
    std::function<void(HubState&)> change;
    bool follows;  // "since" is the last reply's revision
    bool deltas;
    std::optional<std::string> theme;  // none: prefs left out
  };
  const std::vector<Step> steps = {
      {"nothing changed", [](HubState&) {}, true, true, std::nullopt},
      {"a thread changed", [](HubState& h) { h.store.threads[0].title = "t"; }, true, true, std::nullopt},
      {"the theme changed", [](HubState& h) { h.store.prefs.theme = "dark"; }, true, true, "dark"},
      {"and stayed", [](HubState&) {}, true, true, std::nullopt},
      {"another key changed", [](HubState& h) { h.store.prefs.sidebar_usage = !h.store.prefs.sidebar_usage; },
       true, true, "dark"},
      {"a reply was lost", [](HubState&) {}, false, true, "dark"},
      {"following the lost one's successor", [](HubState&) {}, true, true, std::nullopt},
      {"without deltas", [](HubState&) {}, true, false, "dark"},
      {"deltas after a reply without them", [](HubState&) {}, true, true, std::nullopt},
  };
  uint64_t since = first.revision;
  for (const auto& step : steps) {
    step.change(s);
    revision_log_push(HubEvent::thread_changed(1));
    revision_log_push(std::nullopt);
    Snapshot snap = build(s, following(step.follows ? since : since - 1, step.deltas), cache);
    EXPECT_FALSE(snap.reset) << step.name;
    if (step.theme) {
      ASSERT_TRUE(snap.prefs.is_object()) << step.name;
      EXPECT_EQ(*snap.prefs.find("theme"), codec::Value(*step.theme)) << step.name;
    } else {
      EXPECT_TRUE(snap.prefs.is_null()) << step.name;
    }
    // A reply without deltas leaves the cache, so the next one follows the
    // reply before it.
    if (step.deltas) since = snap.revision;
  }

  // A reset carries them whatever the cache holds.
  Snapshot reset = build(s, following(0), cache);
  EXPECT_TRUE(reset.reset);
  EXPECT_TRUE(reset.prefs.is_object());
}

// With the live feed published after each change, as the hub does, the
// left-out prefix comes from the feed's log of changed items; once the log
// no longer reaches back to the last reply, from comparing every hash.
TEST(SnapshotBuilder, DeltasFollowThePublishedFeed) {
  mirvane::testing::TempHome home;
  HubState s;
  s.store.threads = {thread_with(1, 6)};
  live_publish_threads(s.store.threads);
  DeltaCache cache;
  Snapshot first = build(s, params(R"({"deltas":true})"), cache);
  EXPECT_EQ(sent(first), "1:6");
  uint64_t since = first.revision;

  auto& items = s.store.threads[0].items;
  struct Step {
    std::string name;
    // How many publish passes, each after one change.
    int changes;
    std::function<void(std::vector<ChatItem>&, int)> change;
    std::string sent;
  };
  const std::vector<Step> steps = {
      {"appended", 1, [](auto& it, int) { it.push_back(ChatItem(AssistantItem{"a"})); }, "1:1+6"},
      {"last grows over passes", 3,
       [](auto& it, int i) { std::get<AssistantItem>(it.back().body).text += std::to_string(i); }, "1:1+6"},
      {"middle edited, then appended", 2,
       [](auto& it, int i) {
         if (i == 0) it[2] = ChatItem(AssistantItem{"edited"});
         else it.push_back(ChatItem(AssistantItem{"b"}));
       },
       "1:6+2"},
      {"dropped to three", 1, [](auto& it, int) { it.resize(3); }, "1:0+3"},
      // More passes than the log keeps, the first one the only one to
      // change item 1: every hash is compared, and items from 1 on go.
      {"log overrun", static_cast<int>(kFeedItemLogMax) + 6,
       [](auto& it, int i) {
         if (i == 0) it[1] = ChatItem(AssistantItem{"edited early"});
         else std::get<AssistantItem>(it.back().body).text += ".";
       },
       "1:2+1"},
      {"nothing changed", 1, [](auto&, int) {}, "1:0+3"},
  };
  for (const auto& step : steps) {
    for (int i = 0; i < step.changes; ++i) {
      step.change(items, i);
      s.store.threads[0].updated_at += 1;
      live_publish_threads(s.store.threads);
    }
    revision_log_push(HubEvent::thread_changed(1));
    revision_log_push(std::nullopt);
    Snapshot snap = build(s, following(since), cache);
    EXPECT_EQ(sent(snap), step.sent) << step.name;
    ASSERT_EQ(snap.threads.size(), 1u) << step.name;
    const auto p = snap.prefixes.count(1) ? snap.prefixes.at(1) : 0;
    EXPECT_TRUE(std::equal(snap.threads[0].items.begin(), snap.threads[0].items.end(),
                           items.begin() + static_cast<std::ptrdiff_t>(p), items.end()))
        << step.name;
    since = snap.revision;
  }
}

TEST(SnapshotBuilder, RingOverrunAndBareNotices) {
  mirvane::testing::TempHome home;
  HubState s;
  DeltaCache cache;
  revision_log_push(std::nullopt);
  const uint64_t start = revision_current();
  // A notice without an event moves the revision only.
  revision_log_push(std::nullopt);
  Snapshot bare = build(s, following(start), cache);
  EXPECT_FALSE(bare.reset);
  EXPECT_EQ(bare.revision, start + 1);
  EXPECT_TRUE(bare.events.empty());

  for (uint64_t i = 0; i < kRevisionRingSize + 1; ++i)
    revision_log_push(HubEvent::thread_changed(1000 + i));
  // The first of the 513 events was dropped.
  EXPECT_EQ(revision_evicted(), start + 2);
  Snapshot behind = build(s, following(start + 1), cache);
  EXPECT_TRUE(behind.reset);
  ASSERT_EQ(behind.events.size(), kRevisionRingSize);
  EXPECT_EQ(behind.events.front(), HubEvent::thread_changed(1001));
  Snapshot at_drop = build(s, following(start + 2), cache);
  EXPECT_FALSE(at_drop.reset);
  EXPECT_EQ(at_drop.events.size(), kRevisionRingSize);
}

TEST(SnapshotBuilder, SteerTakesOnlyTheRunningThreadsOwnSession) {
  mirvane::testing::TempHome home;
  // Each thread runs with a session that announces "steer"; all but the
  // first have one reason not to take a steered prompt.
  HubState s;
  auto thread = [](uint64_t id) {
    Thread t = thread_with(id, 0);
    t.agent = "claude";
    return t;
  };
  Thread chat = thread(10);
  chat.bot = "b";
  Thread member = thread(11);
  member.bot = "b";
  member.member_of = 10;
  Thread member_other_model = member;
  member_other_model.id = 12;
  member_other_model.model = "opus";
  Thread elsewhere = thread(5);
  elsewhere.machine = "ssh:box";
  s.store.threads = {thread(1), thread(2), thread(3), thread(4), elsewhere, chat, member, member_other_model};
  for (const Thread& t : s.store.threads) {
    auto& session = filled(hub_run(s, t.id).session);
    session.agent = "claude";
    session.features = {"steer"};
    if (t.id != 2) s.running.insert(t.id);
  }
  // 3: the next prompt asks for a new session.
  PendingPrompt fresh;
  fresh.message.fresh = true;
  filled(hub_run(s, 3).pending).push_back(fresh);
  // 4: the session was made for another agent.
  hub_run(s, 4).session->agent = "codex";
  // 5: the session is this computer's, the thread runs on the server.
  DeltaCache cache;
  Snapshot snap = build(s, params("{}"), cache);
  EXPECT_EQ(snap.steer, (std::unordered_set<uint64_t>{1, 10, 11}));
  // A thread the other device reports as steerable still needs to run.
  hub_run(s, 2).steerable = true;
  hub_run(s, 12).steerable = true;
  snap = build(s, params("{}"), cache);
  EXPECT_EQ(snap.steer, (std::unordered_set<uint64_t>{1, 10, 11}));
}

TEST(SnapshotBuilder, CopiesTheHubCollections) {
  mirvane::testing::TempHome home;
  HubState s;
  s.store.threads = {thread_with(1, 0), thread_with(2, 0)};
  s.running = {1, 2};
  filled(hub_run(s, 1).session).features = {"steer"};
  hub_run(s, 1).session->agent = "codex";
  filled(hub_run(s, 1).group.queued);
  filled(hub_run(s, 2).group.queued).push_back({});
  hub_run(s, 2).cloud_turn_stop = std::make_shared<std::atomic<bool>>(false);
  hub_run(s, 1).unloaded = {3, 9};
  hub_run(s, 1).seen_at = 42;
  s.agents[std::nullopt] = std::string("not found");
  Workspace w;
  w.id = "w";
  w.title = "W";
  w.device = "peer:none";
  s.store.workspaces = {w, w};
  DeltaCache cache;
  Snapshot snap = build(s, params("{}"), cache);
  EXPECT_EQ(snap.steer, (std::unordered_set<uint64_t>{1}));
  EXPECT_EQ(snap.group_queued, (std::unordered_set<uint64_t>{2}));
  EXPECT_EQ(snap.cloud_running, (std::unordered_set<uint64_t>{2}));
  EXPECT_EQ(snap.unloaded_remote, (std::unordered_set<uint64_t>{1}));
  EXPECT_EQ(snap.seen_at, (std::unordered_map<uint64_t, uint64_t>{{1, 42}}));
  ASSERT_EQ(snap.agents.size(), 1u);
  EXPECT_EQ(snap.agents[0].agents, (decltype(snap.agents[0].agents)(std::string("not found"))));
  EXPECT_EQ(snap.reach.size(), 1u);
  EXPECT_TRUE(snap.reach.count("peer:none"));
  EXPECT_FALSE(snap.name.empty());
  auto written = build_snapshot(s, params("{}"), cache);
  ASSERT_TRUE(written.ok()) << written.error().full();
  EXPECT_EQ(written->as_object().size(), 31u);
}

// The text the desktop gets is written straight from the record: it reads
// back as the record the builder made, every item of every thread kept, and
// a text that cannot be written fails it as it fails the value.
TEST(SnapshotBuilder, TheWrittenTextReadsBackAsTheRecord) {
  mirvane::testing::TempHome home;
  HubState s;
  s.store.threads = {thread_with(1, 500), thread_with(2, 3)};
  s.store.threads[0].title = "\"quoted\" \\ line\nbreak \x01 é ✓";
  s.store.threads[1].items.push_back(ChatItem(AssistantItem{"tab\there </script> 😀"}));
  DeltaCache record_cache, text_cache;
  const Snapshot record = build(s, params(R"({"deltas":true})"), record_cache);
  auto text = build_snapshot_text(s, params(R"({"deltas":true})"), text_cache);
  ASSERT_TRUE(text.ok()) << text.error().full();
  auto back = Snapshot::from_json_text(*text);
  ASSERT_TRUE(back.ok()) << back.error().full();
  ASSERT_EQ(back->threads.size(), 2u);
  EXPECT_EQ(back->threads, record.threads);
  EXPECT_EQ(back->threads[0].items.size(), 500u);
  EXPECT_EQ(back->order, record.order);
  EXPECT_EQ(back->revision, record.revision);
  EXPECT_EQ(text_cache.transcripts, record_cache.transcripts);

  s.store.threads[1].items.push_back(ChatItem(AssistantItem{"bad \xff byte"}));
  DeltaCache cache;
  auto refused = build_snapshot_text(s, params("{}"), cache);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), build_snapshot(s, params("{}"), cache).error().message());
}

}  // namespace
}  // namespace mirvane::core
