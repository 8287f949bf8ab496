// Applying snapshots to the desktop's mirror: which ones count, how
// threads and their transcripts merge, and what the views are told.
#include "desktop/mirror/apply_snapshot.h"

#include "base/codec/parse.h"
#include "base/files.h"
#include "core/links/agents/agent_copies.h"
#include "core/model/paths.h"
#include "core/links/live/feed_testing.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using core::HubEvent;
using core::Snapshot;
using core::Thread;
using core::feed_testing::thread_with;

Snapshot snapshot(std::string instance, uint64_t revision, bool reset = false) {
  Snapshot s;
  s.name = "box";
  s.instance = std::move(instance);
  s.revision = revision;
  s.reset = reset;
  s.prefs = codec::Value::object();
  return s;
}

// A mirror at run "run", revision 10, holding thread 1 (7 items) and
// thread 2 (4 items), in that order.
HubMirror held() {
  HubMirror m;
  m.instance = "run";
  m.revision = 10;
  m.state.store.threads = {thread_with(1, 7), thread_with(2, 4)};
  return m;
}

// "id:items" of the mirror's threads, in order.
std::string threads_of(const HubMirror& m) {
  std::string out;
  for (const auto& t : m.state.store.threads)
    out += (out.empty() ? "" : " ") + std::to_string(t.id) + ":" + std::to_string(t.items.size());
  return out;
}

TEST(ApplySnapshot, OnlyNewsIsApplied) {
  struct Case {
    std::string name;
    std::string instance;
    uint64_t revision;
    std::optional<LastAct> last_act;
    bool applied;
  };
  const std::vector<Case> cases = {
      {"newer revision", "run", 11, std::nullopt, true},
      {"same revision", "run", 10, std::nullopt, false},
      {"older revision", "run", 9, std::nullopt, false},
      {"new run with a lower revision", "next", 2, std::nullopt, true},
      {"older than the last act", "run", 11, LastAct{"run", 12}, false},
      {"as new as the last act", "run", 12, LastAct{"run", 12}, true},
      {"last act of another run", "run", 11, LastAct{"old", 99}, true},
  };
  for (const auto& c : cases) {
    HubMirror m = held();
    MirrorLink link;
    link.last_act = [&] { return c.last_act; };
    Snapshot s = snapshot(c.instance, c.revision);
    s.order = {2};
    s.events = {HubEvent::thread_changed(2)};
    MirrorUpdate u = apply_hub_snapshot(m, std::move(s), link);
    EXPECT_EQ(u.outcome == MirrorUpdate::Outcome::Applied, c.applied) << c.name;
    EXPECT_EQ(u.notify, c.applied) << c.name;
    EXPECT_EQ(u.events.size(), c.applied ? 1u : 0u) << c.name;
    EXPECT_EQ(threads_of(m), c.applied ? "2:4" : "1:7 2:4") << c.name;
    EXPECT_EQ(m.revision, c.applied ? c.revision : 10u) << c.name;
  }
}

TEST(ApplySnapshot, PrefixesJoinOrSendTheMirrorBackToAFullPull) {
  struct Case {
    std::string name;
    uint64_t thread;
    uint64_t prefix;
    int sent;
    std::string threads;  // empty: the prefix does not fit
  };
  const std::vector<Case> cases = {
      {"keep 3 of 7, add 2", 1, 3, 2, "1:5 2:4"},
      {"keep all 4, add 1", 2, 4, 1, "1:7 2:5"},
      {"prefix 0: exactly what was sent", 1, 0, 2, "1:2 2:4"},
      {"prefix 5 of 4 items", 2, 5, 1, ""},
      {"prefix for a thread not held", 3, 0, 1, ""},
  };
  for (const auto& c : cases) {
    HubMirror m = held();
    Snapshot s = snapshot("run", 11);
    s.order = {1, 2, 3};
    Thread t = thread_with(c.thread, c.sent);
    t.title = "from the service";
    t.items.front() = core::ChatItem(core::AssistantItem{"sent"});
    s.threads = {t};
    s.prefixes[c.thread] = c.prefix;
    MirrorUpdate u = apply_hub_snapshot(m, std::move(s), {});
    if (c.threads.empty()) {
      EXPECT_EQ(u.outcome, MirrorUpdate::Outcome::PrefixMismatch) << c.name;
      EXPECT_EQ(m.revision, 0u) << c.name;
      EXPECT_EQ(m.instance, "run") << c.name;
      EXPECT_EQ(threads_of(m), "1:7 2:4") << c.name;
      EXPECT_TRUE(u.events.empty() && !u.notify) << c.name;
      continue;
    }
    EXPECT_EQ(threads_of(m), c.threads) << c.name;
    const Thread* merged = mirror_thread(m.state, c.thread);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->title, "from the service") << c.name;
    // The kept items are the mirror's own, then the sent ones.
    const Thread mirror_copy = thread_with(c.thread, 7);
    for (uint64_t i = 0; i < c.prefix; ++i) EXPECT_EQ(merged->items[i], mirror_copy.items[i]) << c.name;
    EXPECT_EQ(merged->items[c.prefix], core::ChatItem(core::AssistantItem{"sent"})) << c.name;
  }
}

TEST(ApplySnapshot, OrderDefinesTheThreadListAndResetReportsWhatWent) {
  // A held mirror: a reset adds the removals and the reload events.
  HubMirror m = held();
  Snapshot s = snapshot("next", 3, true);
  s.order = {5, 2, 9, 2};
  s.threads = {thread_with(5, 1), thread_with(2, 2)};
  s.events = {HubEvent::thread_changed(5)};
  s.agents = {core::AgentListing{std::nullopt, std::vector<zorbel::AgentInfo>{}},
              core::AgentListing{std::string("peer:b"), std::string("offline")}};
  MirrorUpdate u = apply_hub_snapshot(m, std::move(s), {});
  ASSERT_EQ(u.outcome, MirrorUpdate::Outcome::Applied);
  EXPECT_EQ(threads_of(m), "5:1 2:2");
  const std::vector<HubEvent> want = {
      HubEvent::thread_changed(5),
      HubEvent::thread_removed(1),
      HubEvent::unit(HubEvent::Kind::WorkspacesChanged),
      HubEvent::unit(HubEvent::Kind::TasksChanged),
      {HubEvent::Kind::AgentsDetected, 0, std::nullopt},
      {HubEvent::Kind::AgentsDetected, 0, std::string("peer:b")},
  };
  EXPECT_EQ(u.events, want);
  EXPECT_EQ(m.instance, "next");
  EXPECT_EQ(m.revision, 3u);
  EXPECT_EQ(m.state.agents.size(), 2u);

  // The first snapshot: only its own events.
  HubMirror fresh;
  fresh.state.store.threads = {thread_with(8, 1)};
  Snapshot first = snapshot("run", 1, true);
  const std::vector<HubEvent> own = {HubEvent::unit(HubEvent::Kind::TasksChanged)};
  first.events = own;
  MirrorUpdate f = apply_hub_snapshot(fresh, std::move(first), {});
  EXPECT_EQ(f.events, own);
  EXPECT_EQ(threads_of(fresh), "");
}

// A chat made here goes to the service with the edits before its first
// message. A snapshot that lacks it while those are on their way may have
// been taken before they arrived: the chat stays, in front, and is not
// reported gone. One taken after (nothing on its way) decides.
TEST(ApplySnapshot, AThreadMadeHereOutlivesSnapshotsThatMayPredateIt) {
  struct Case {
    const char* name;
    bool pending;
    bool listed;
    std::string threads;
    bool still_made_here;
  };
  const std::vector<Case> cases = {
      {"lacked while on its way", true, false, "3:1 1:7 2:4", true},
      {"lacked after it arrived", false, false, "1:7 2:4", false},
      {"held by the snapshot", true, true, "3:2 1:7 2:4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubMirror m = held();
    hub_mirror_add_made_thread(m, thread_with(3, 1));
    EXPECT_EQ(threads_of(m), "3:1 1:7 2:4");
    Snapshot s = snapshot("run", 11);
    s.order = c.listed ? std::vector<uint64_t>{3, 1, 2} : std::vector<uint64_t>{1, 2};
    s.threads = {thread_with(1, 7), thread_with(2, 4)};
    if (c.listed) s.threads.push_back(thread_with(3, 2));
    MirrorLink link;
    link.acts_pending = [&] { return c.pending; };
    MirrorUpdate u = apply_hub_snapshot(m, std::move(s), link);
    ASSERT_EQ(u.outcome, MirrorUpdate::Outcome::Applied);
    EXPECT_EQ(threads_of(m), c.threads);
    EXPECT_EQ(m.made_here.count(3) > 0, c.still_made_here);
  }

  // A reset of the same mirror (a new service run) keeps it as well while
  // it is on its way, and reports no removal of it.
  HubMirror m = held();
  hub_mirror_add_made_thread(m, thread_with(3, 1));
  Snapshot s = snapshot("next", 1, true);
  s.order = {1};
  s.threads = {thread_with(1, 7)};
  MirrorLink link;
  link.acts_pending = [] { return true; };
  MirrorUpdate u = apply_hub_snapshot(m, std::move(s), link);
  EXPECT_EQ(threads_of(m), "3:1 1:7");
  for (const auto& e : u.events) EXPECT_FALSE(e == HubEvent::thread_removed(3));
  EXPECT_TRUE(std::find(u.events.begin(), u.events.end(), HubEvent::thread_removed(2)) != u.events.end());
}

TEST(ApplySnapshot, APreferenceThatDoesNotFitKeepsTheMirrorValue) {
  HubMirror m = held();
  m.state.store.prefs.theme = "light";
  m.state.store.prefs.sidebar_usage = true;
  Snapshot s = snapshot("run", 11);
  s.order = {1, 2};
  s.prefs = codec::parse_value(
                R"({"theme":"dark","sidebar_usage":"yes","access":null,"model":"m2","unknown":1,"flat_project_threads":"yes"})")
                .value();
  s.running = {2};
  MirrorUpdate u = apply_hub_snapshot(m, std::move(s), {});
  ASSERT_EQ(u.outcome, MirrorUpdate::Outcome::Applied);
  const auto& p = m.state.store.prefs;
  EXPECT_EQ(p.theme, std::optional<std::string>("dark"));
  EXPECT_EQ(p.model, std::optional<std::string>("m2"));
  EXPECT_TRUE(p.sidebar_usage);
  EXPECT_EQ(p.access, core::AccessLevel::full);
  EXPECT_FALSE(p.flat_project_threads);
  // One line per distinct text: the two booleans fail alike.
  const std::vector<std::string> want = {
      "incompatible service preferences: invalid type: string \"yes\", expected a boolean",
      "incompatible service preferences: invalid type: null, expected a string"};
  EXPECT_EQ(u.notices, want);
  // The rest of the snapshot applied.
  EXPECT_EQ(m.revision, 11u);
  EXPECT_EQ(m.state.running, (std::unordered_set<uint64_t>{2}));

  // A null `prefs` leaves every preference.
  Snapshot none = snapshot("run", 12);
  none.order = {1, 2};
  none.prefs = codec::Value();
  MirrorUpdate n = apply_hub_snapshot(m, std::move(none), {});
  EXPECT_EQ(n.outcome, MirrorUpdate::Outcome::Applied);
  EXPECT_TRUE(n.notices.empty());
  EXPECT_EQ(m.state.store.prefs.theme, std::optional<std::string>("dark"));
}

// While calls of this desktop are on their way the snapshot may predate
// them: the preferences that differ from what was agreed keep the mirror's
// values and the others take the snapshot's; with nothing on its way the
// snapshot's values are taken.
TEST(ApplySnapshot, PreferencesOnTheirWayStayWhileCallsArePending) {
  for (const bool pending : {true, false}) {
    HubMirror m = held();
    m.state.store.prefs.theme = "light";
    MirrorLink link;
    link.acts_pending = [pending] { return pending; };
    link.unagreed_prefs = [] { return codec::parse_value(R"({"theme":"light"})").value(); };
    Snapshot s = snapshot("run", 11);
    s.order = {1, 2};
    s.prefs = codec::parse_value(R"({"theme":"dark","model":"m2"})").value();
    MirrorUpdate u = apply_hub_snapshot(m, std::move(s), link);
    ASSERT_EQ(u.outcome, MirrorUpdate::Outcome::Applied) << pending;
    EXPECT_EQ(m.state.store.prefs.theme, std::optional<std::string>(pending ? "light" : "dark")) << pending;
    EXPECT_EQ(m.state.store.prefs.model, std::optional<std::string>("m2")) << pending;
  }
}

TEST(ApplySnapshot, EditsGoFirstAndShownThreadsAreReadAndLoaded) {
  HubMirror m = held();
  Thread group = thread_with(3, 0);
  group.group = core::Chat{};
  Thread member = thread_with(4, 0);
  member.member_of = 3;
  std::vector<std::string> calls;
  MirrorLink link;
  link.send_edits = [&]() -> base::Status {
    calls.push_back("save");
    return base::ok_status();
  };
  link.act = [&](const core::Action& a) {
    calls.push_back(std::string(core::Action::kind_name(a.kind)) + " " + std::to_string(a.thread));
  };
  m.state.watchers = {{true, 1}, {false, 2}, {true, 3}};
  Snapshot s = snapshot("run", 11);
  s.order = {1, 2, 3, 4};
  s.threads = {group, member};
  s.unread = {1, 2};
  s.unloaded_remote = {1, 4};
  s.load_errors = {{1, "offline"}};
  MirrorUpdate u = apply_hub_snapshot(m, std::move(s), link);
  ASSERT_EQ(u.outcome, MirrorUpdate::Outcome::Applied);
  EXPECT_EQ(calls, (std::vector<std::string>{"save", "Read 1", "LoadThread 3"}));
  EXPECT_EQ(m.state.unread, (std::unordered_set<uint64_t>{2}));
  EXPECT_EQ(m.state.loading_remote, (std::unordered_set<uint64_t>{4}));

  // Edits that cannot be sent: nothing changes.
  link.send_edits = [] { return base::Status(base::Error("refused")); };
  Snapshot later = snapshot("run", 12);
  MirrorUpdate f = apply_hub_snapshot(m, std::move(later), link);
  EXPECT_EQ(f.outcome, MirrorUpdate::Outcome::EditsFailed);
  EXPECT_EQ(f.notices, std::vector<std::string>{"saving desktop edits: refused"});
  EXPECT_EQ(m.revision, 11u);
  EXPECT_EQ(threads_of(m), "1:7 2:4 3:0 4:0");
}

// Agents detected again on this device may bring copies the service has
// just recorded: the mirror's process reads the copies file again then.
// Another device's detection leaves the cached map alone.
TEST(ApplySnapshot, ThisDevicesAgentsDetectedRereadsAgentCopies) {
  mirvane::testing::TempHome home;
  ASSERT_TRUE(base::create_private_dir(core::app_home_dir()).ok());
  const auto file = core::app_home_dir() / "agent-copies.json";
  ASSERT_TRUE(base::write_file_atomic(file, R"({"agt_x":"codex"})").ok());
  core::forget_agent_copies();
  ASSERT_EQ(core::agent_base_name("agt_x"), "codex");
  // The service records the copy anew; this process still holds the old map.
  ASSERT_TRUE(base::write_file_atomic(file, R"({"agt_x":"claude"})").ok());
  HubMirror m = held();
  struct Step {
    const char* name;
    std::optional<std::string> device;
    const char* base;
  } steps[] = {{"another device", std::string("peer:b"), "codex"}, {"this device", std::nullopt, "claude"}};
  uint64_t revision = 11;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    Snapshot s = snapshot("run", revision++);
    s.order = {1, 2};
    s.events = {{HubEvent::Kind::AgentsDetected, 0, step.device}};
    const std::string text = codec::to_json(s.serialize().value()).value();
    ASSERT_EQ(apply_hub_snapshot_text(m, text, {}).outcome, MirrorUpdate::Outcome::Applied);
    EXPECT_EQ(core::agent_base_name("agt_x"), step.base);
  }
  core::forget_agent_copies();
}

TEST(ApplySnapshot, RepliesAsText) {
  mirvane::testing::TempHome home;
  HubMirror m = held();
  struct Case {
    std::string text;
    MirrorUpdate::Outcome outcome;
    std::string error;
  };
  Snapshot good = snapshot("run", 11);
  good.order = {2, 1};
  const std::string good_text = codec::to_json(good.serialize().value()).value();
  const std::vector<Case> cases = {
      {"null", MirrorUpdate::Outcome::Stale, ""},
      {"{}", MirrorUpdate::Outcome::Malformed, "missing field `name`"},
      {"[1,", MirrorUpdate::Outcome::Malformed, ""},
      {good_text, MirrorUpdate::Outcome::Applied, ""},
  };
  for (const auto& c : cases) {
    MirrorUpdate u = apply_hub_snapshot_text(m, c.text, {});
    EXPECT_EQ(u.outcome, c.outcome) << c.text;
    if (!c.error.empty()) {
      EXPECT_EQ(u.error.value_or(""), c.error) << c.text;
    }
  }
  EXPECT_EQ(threads_of(m), "2:4 1:7");
}

}  // namespace
}  // namespace mirvane::desktop
