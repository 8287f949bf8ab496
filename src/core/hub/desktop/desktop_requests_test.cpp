// The desktop's saved edits, as the hub applies them.
#include "core/hub/desktop/desktop_requests.h"

#include "base/codec/parse.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/model/db/settings_keys.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/links/live/feed_testing.h"
#include "core/model/workspaces/workspace.h"
#include "core/model/ssh_records/servers.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirvane::core {
namespace {

using testing::HubFixture;

// Three rounds of saves run against one hub, so each expectation builds on the state the earlier
// saves left. The three bots start without an agent: one on this device, one on a peer device and
// one cloud bot. Agents are handed out only by a save whose preferences contain `enabled_agents`,
// and the test follows which bot gets one and whether it keeps it.
TEST(DesktopEdits, EnablingAnAgentGivesItToBotsWithoutOne) {
  StoredState store;
  store.prefs.enabled_agents = {"codex"};
  HubFixture f(std::move(store));
  f.step([](HubState& s, const HubCtx&) {
    std::vector<zorbel::AgentInfo> found(3);
    // `codex` is the one entry whose `available` is left unset, so the first save enables an agent
    // that was found but cannot be used.
    found[0].id = "codex";
    found[1].id = "gemini";
    found[1].available = true;
    found[2].id = "claude";
    found[2].available = true;
    // The listing is keyed by device, and no key stands for this one; the remote listings in the
    // refresh test use keys such as `ssh:newbox`.
    s.agents[std::nullopt] = found;
    Bot ada = bot_new("Ada", "a", "", AccessLevel::edit);
    ada.id = "bot_ada";
    Bot far = bot_new("Far", "a", "", AccessLevel::edit);
    far.id = "bot_far";
    far.device = "peer:x";
    Bot cloud = bot_new("Cloud", "a", "", AccessLevel::full);
    cloud.id = "bot_cloud";
    cloud.cloud = CloudAgent{"brindlow", "a1", ""};
    for (const auto& b : {ada, far, cloud}) s.store.bots.push_back(b);
  });
  // Sets only the preferences and leaves the other parts of the edits at their defaults. The reply
  // holds a string only for an error, so any other alternative counts as success.
  auto save = [&](std::string_view prefs) {
    Action a;
    a.kind = Action::Kind::Save;
    a.edits = Edits{};
    a.edits->prefs = base::codec::parse(prefs).value();
    auto r = f.hub->update([&](HubActor& h, const HubCtx& c) { return apply_desktop_edits(h, a, c); });
    EXPECT_FALSE(std::holds_alternative<std::string>(r));
  };
  // Brackets keep a missing agent visible and in its place: `[claude][][]` means the first bot has
  // one and the other two have none. All three bots must still be in the store, as the lookup is
  // dereferenced directly.
  auto agents = [&] {
    return f.read([](const HubState& s) {
      std::string out;
      for (const auto& id : {"bot_ada", "bot_far", "bot_cloud"}) out += "[" + hub_find_bot(s, id)->agent + "]";
      return out;
    });
  };
  // Only an unavailable agent enabled: nobody gets one.
  save(R"({"enabled_agents":["codex"]})");
  EXPECT_EQ(agents(), "[][][]");
  // The default agent first among those enabled and found; only this
  // device's own bots, and no cloud bot.
  save(R"({"agent":"claude","enabled_agents":["gemini","claude"]})");
  // `gemini` comes first both in the enabled list and in the device's listing, so `claude` here
  // can only come from the default set in the same save.
  EXPECT_EQ(agents(), "[claude][][]");
  // A bot that has an agent keeps it.
  save(R"({"agent":"gemini"})");
  // The save before this one changes only the default. This one hands out agents again, now with
  // `claude` no longer enabled, and the bot still keeps it.
  save(R"({"enabled_agents":["gemini"]})");
  EXPECT_EQ(agents(), "[claude][][]");
}

// One `Save` against a hub holding thread 1 ("one", creation key "k1") and
// workspace "w1": its answer and what the hub holds afterwards.
struct SaveOutcome {
  std::string answer;  // "ok" or the error
  std::string threads;  // ids in order
  // Stays empty if thread 1 is no longer in the store.
  std::string title_of_1;
  // `(none removed)` follows the title of `w1` once its list of removed projects is empty.
  std::string workspaces;  // id:title, in order
  // `-` when no theme is set.
  std::string theme;
};

// Builds a fresh hub for each call, so no case sees the changes of another. The edits are read
// from JSON text, then applied in one hub step, and the state is copied out afterwards whether the
// save was accepted or refused.
SaveOutcome save_with(const std::string& edits_json) {
  HubFixture f;
  f.step([](HubState& s, const HubCtx&) {
    Thread one = feed_testing::thread_with(1, 0);
    one.title = "one";
    one.creation_key = "k1";
    s.store.threads.push_back(one);
    Workspace w;
    w.id = "w1";
    w.title = "First";
    w.projects = {"/p"};
    // Starts non-empty so that a save which empties the list can be told from one that leaves it
    // alone.
    w.removed_projects = {"/old"};
    s.store.workspaces.push_back(w);
  });
  Action a;
  a.kind = Action::Kind::Save;
  auto edits = Edits::from_json_value(base::codec::parse(edits_json).value());
  EXPECT_TRUE(edits.ok()) << edits.error().full();
  a.edits = std::move(edits).value();
  auto r = f.hub->update([&](HubActor& h, const HubCtx& c) { return apply_desktop_edits(h, a, c); });
  SaveOutcome out;
  out.answer = std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "ok";
  f.read([&](const HubState& s) {
    for (const auto& t : s.store.threads) {
      out.threads += (out.threads.empty() ? "" : ",") + std::to_string(t.id);
      if (t.id == 1) out.title_of_1 = t.title;
    }
    for (const auto& w : s.store.workspaces) {
      if (w.id.starts_with("ws_")) continue;  // the hub's own default
      out.workspaces += (out.workspaces.empty() ? "" : ",") + w.id + ":" + w.title;
      if (w.id == "w1" && w.removed_projects.empty()) out.workspaces += "(none removed)";
    }
    out.theme = s.store.prefs.theme.value_or("-");
    return 0;
  });
  return out;
}

// `extra` is spliced in as raw JSON just before the closing brace, so it is either empty or starts
// with a comma, as in `,"creation_key":"k1"`.
std::string new_thread(uint64_t id, const char* extra) {
  return R"({"id":)" + std::to_string(id) + R"(,"title":"n","project":"/p","agent":"claude","access":"full","items":[],"updated_at":1)" +
         extra + "}";
}

// The desktop's refresh rebuilds the device list at once, not on the host
// loop's next round, and the devices of a changed list are asked for their
// agents.
TEST(DesktopEdits, RefreshHostsRebuildsTheDeviceListAtOnce) {
  HubFixture f;
  auto listed = [&](std::string_view id) {
    return f.read([&](const HubState& s) {
      for (const auto& d : s.hosts)
        if (const auto* v = d.find("id"); v && v->is_string() && v->as_string() == id) return true;
      return false;
    });
  };
  // The loop advances only while it is run here, in slices of 5 ms. The condition is tested once
  // more at the end, so one met during the last slice still counts.
  auto pump_until = [&](auto done, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) f.loop.run_for(std::chrono::milliseconds(5));
    return done();
  };
  // The host loop's first round.
  ASSERT_TRUE(pump_until([&] { return listed("self"); }, mirvane::testing::kEventually));
  // Recorded only after the first round has produced a list, so the new device can appear only
  // through a later rebuild.
  ssh_servers_put("newbox", false, false, "New box");
  Action a;
  a.kind = Action::Kind::RefreshHosts;
  f.hub->update([&](HubActor& h, const HubCtx& c) { return apply_desktop_edits(h, a, c); });
  // Well before the loop's next round, 10 seconds on.
  EXPECT_TRUE(pump_until([&] { return listed("ssh:newbox"); }, std::chrono::seconds(6)));
  // A device moves from `agents_in_flight` to `agents` when its answer arrives. A quick failure
  // may already have made that move, so either place shows that it was asked.
  EXPECT_TRUE(f.read([](const HubState& s) {
    return s.agents_in_flight.count(std::string("ssh:newbox")) > 0 || s.agents.count(std::string("ssh:newbox")) > 0;
  }));
  // The server does not exist: its answer (an error) comes back before the
  // test ends, so nothing of it outlives the test.
  EXPECT_TRUE(pump_until([&] { return f.read([](const HubState& s) { return s.agents.count(std::string("ssh:newbox")) > 0; }); },
                         mirvane::testing::kEventually));
  ssh_servers_put("newbox", false, true);
}

// Refused cases pair the bad part with a valid edit where order matters: a good theme beside an
// unreadable title, or a good title beside a bad theme. The valid half must not show up in the
// result, which proves the checks run before the first change.
TEST(DesktopEdits, ASaveIsCheckedWholeBeforeAnythingChanges) {
  struct Case {
    std::string name, edits;
    // Filled by position in the tables below: answer, thread ids, title of thread 1, workspaces,
    // theme.
    SaveOutcome want;
  };
  // Left without its closing brace. A case either adds `}` or cuts the last two characters, the
  // `[]`, and appends its own list of new threads and the brace.
  const std::string empty = R"({"prefs":{},"workspaces":{},"threads":{},"new_threads":[])";
  // Each new thread is inserted at the front: 2 gives `2,1`, then 3 gives `3,2,1`. A repeat of
  // thread 1 with key `k1` passes the check and is then skipped, so the title stays `one` although
  // the sent copy says `n`; with key `k2` the id counts as taken and the theme sent along is
  // dropped. A null workspace is an error only for an id the hub holds, since for an unknown one
  // there is nothing to merge or add.
  const std::vector<Case> cases = {
      {"nothing", empty + "}", {"ok", "1", "one", "w1:First", "-"}},
      {"a title and a theme",
       R"({"prefs":{"theme":"dusk"},"workspaces":{},"threads":{"1":{"title":"renamed"}},"new_threads":[]})",
       {"ok", "1", "renamed", "w1:First", "dusk"}},
      {"a patch for a thread the hub lacks is skipped",
       R"({"prefs":{},"workspaces":{},"threads":{"9":{"title":"x"}},"new_threads":[]})",
       {"ok", "1", "one", "w1:First", "-"}},
      {"a patch that does not read changes nothing",
       R"({"prefs":{"theme":"dusk"},"workspaces":{},"threads":{"1":{"title":5}},"new_threads":[]})",
       {"invalid type: integer `5`, expected a string", "1", "one", "w1:First", "-"}},
      {"a null patch", R"({"prefs":{},"workspaces":{},"threads":{"1":null},"new_threads":[]})",
       {"invalid thread", "1", "one", "w1:First", "-"}},
      {"a bad preference changes nothing",
       R"({"prefs":{"theme":5},"workspaces":{},"threads":{"1":{"title":"renamed"}},"new_threads":[]})",
       {"invalid type: integer `5`, expected a string", "1", "one", "w1:First", "-"}},
      {"one member of a workspace", R"({"prefs":{},"workspaces":{"w1":{"title":"Renamed"}},"threads":{},"new_threads":[]})",
       {"ok", "1", "one", "w1:Renamed", "-"}},
      {"an emptied collection", R"({"prefs":{},"workspaces":{"w1":{"removed_projects":[]}},"threads":{},"new_threads":[]})",
       {"ok", "1", "one", "w1:First(none removed)", "-"}},
      {"a null workspace of the hub", R"({"prefs":{},"workspaces":{"w1":null},"threads":{},"new_threads":[]})",
       {"invalid workspace", "1", "one", "w1:First", "-"}},
      {"a null workspace the hub lacks is skipped",
       R"({"prefs":{},"workspaces":{"w9":null},"threads":{},"new_threads":[]})", {"ok", "1", "one", "w1:First", "-"}},
      {"a new workspace", R"({"prefs":{},"workspaces":{"w2":{"id":"w2","title":"Second"}},"threads":{},"new_threads":[]})",
       {"ok", "1", "one", "w1:First,w2:Second", "-"}},
      {"a new workspace under another key",
       R"({"prefs":{},"workspaces":{"w2":{"id":"w3","title":"Second"}},"threads":{},"new_threads":[]})",
       {"workspace ID mismatch", "1", "one", "w1:First", "-"}},
      {"two new threads go first, the last one first",
       empty.substr(0, empty.size() - 2) + "[" + new_thread(2, "") + "," + new_thread(3, "") + "]}",
       {"ok", "3,2,1", "one", "w1:First", "-"}},
      {"the same thread again is added once",
       empty.substr(0, empty.size() - 2) + "[" + new_thread(1, R"(,"creation_key":"k1")") + "]}",
       {"ok", "1", "one", "w1:First", "-"}},
      {"an id in use by another thread",
       R"({"prefs":{"theme":"dusk"},"workspaces":{},"threads":{},"new_threads":[)" + new_thread(1, R"(,"creation_key":"k2")") + "]}",
       {"thread ID 1 is in use", "1", "one", "w1:First", "-"}},
      {"a bot's chat is the service's",
       empty.substr(0, empty.size() - 2) + "[" + new_thread(4, R"(,"bot":"bot_a")") + "]}",
       {"the service owns bot and group chats", "1", "one", "w1:First", "-"}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as all cases share the same expectations.
    SCOPED_TRACE(c.name);
    const SaveOutcome got = save_with(c.edits);
    EXPECT_EQ(got.answer, c.want.answer);
    EXPECT_EQ(got.threads, c.want.threads);
    EXPECT_EQ(got.title_of_1, c.want.title_of_1);
    EXPECT_EQ(got.workspaces, c.want.workspaces);
    EXPECT_EQ(got.theme, c.want.theme);
  }
}

}  // namespace
}  // namespace mirvane::core
