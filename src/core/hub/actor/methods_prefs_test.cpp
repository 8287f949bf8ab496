// `workspaces.add_project` and the agents' extra launch arguments, called
// through the hub's method entry with real folders and a real database.
#include "core/hub/actor/methods_prefs.h"

#include "base/codec/codec.h"
#include "core/model/db/db_test_support.h"
#include "core/model/db/settings.h"
#include "core/hub/setup/hub_methods.h"
#include "core/hub/setup/hub_boot.h"
#include "core/model/rt/local_loop.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using Args = std::map<std::string, std::vector<std::string>>;

// Starts a hub on a test database with three workspaces, one of them on another device, arguments
// for `codex`, and two threads with different access. The tests drive it with `call`, then check
// the hub's memory through `hub->read` and, once `reader` is opened, what reached the database.
class HubPrefsMethods : public testing::DbFixture {
 protected:
  mirvane::testing::TempHome home;
  LocalLoop loop;
  std::vector<HubNote> notes;
  std::optional<HubCell> hub;

  void SetUp() override {
    StoredState store;
    store.app_db.emplace(open());
    Workspace remote{"w_remote", "Box"};
    remote.device = "ssh:box";
    // The remote workspace stands first, so taking the first entry without looking at `device`
    // would pick the wrong one. `w1` is therefore at index 1.
    store.workspaces = {remote, Workspace{"w1", "One"}, Workspace{"w2", "Two"}};
    store.prefs.agent_args = {{"codex", {"--search"}}};
    hub.emplace(load_hub_from(std::move(store), loop.spawner(),
                              [this](HubNote n) { notes.push_back(std::move(n)); }));
    hub->update([](HubActor& h, const HubCtx&) {
      // Thread 1 has edit access and thread 2 full access; the access test names them as callers.
      for (auto [id, access] : {std::pair<uint64_t, const char*>{1, "edit"}, {2, "full"}}) {
        Thread t;
        t.id = id;
        t.agent = "codex";
        t.access = stored_access_level(access);
        h.state.store.threads.push_back(t);
      }
    });
  }
  void TearDown() override {
    // The hub goes first, while `loop` and `notes`, which it was given, are still alive.
    hub.reset();
    sync_hub_uninstall();
  }
  // The reply as compact JSON, or "error: <text>".
  std::string call(std::string_view method, const std::string& params, HubCaller caller = {}) {
    auto parsed = codec::parse_value(params);
    EXPECT_TRUE(parsed.ok()) << params;
    // Goes through `handle_action` and not straight to `hub_prefs_method`, so the caller checks
    // and `caller.judge` are exercised as well.
    auto r = hub->update([&](HubActor& h, const HubCtx& c) {
      return handle_action(h, method, std::move(parsed).value(), caller, c);
    });
    if (auto* e = std::get_if<std::string>(&r)) return "error: " + *e;
    return codec::to_json(std::get<codec::Value>(r)).value();
  }
  // Writes the path as a quoted JSON string, so that characters needing an escape do not break the
  // parameters built around it.
  std::string q(const fs::path& p) {
    std::string out;
    codec::append_json_string(out, p.native());
    return out;
  }
  std::vector<fs::path> projects(const std::string& id) {
    return hub->read([&](const HubActor& h) {
      for (const auto& w : h.state.store.workspaces)
        if (w.id == id) return w.projects;
      return std::vector<fs::path>{};
    });
  }
  // Reads through a connection apart from the hub's, which the test must open first. No stored
  // value gives an empty map, the same as when the last entry was removed.
  Args stored_args() { return db_settings_get_json<Args>(*reader, "agent_args").value_or(Args{}); }
  std::optional<AppDb> reader;
};

TEST_F(HubPrefsMethods, AddProjectChecksItsFolderAndWorkspace) {
  const fs::path a = home.root() / "a", b = home.root() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  std::ofstream(home.root() / "file") << "x";
  struct Case {
    std::string params, error;
  };
  // The refusals follow the order of the checks: path, folder, workspace. The last two cases use
  // the real folder `a`, so only the workspace can be the reason.
  const Case cases[] = {
      {"{}", "path is required"},
      {R"({"path":7})", "path is required"},
      {R"({"path":"rel/dir"})", "rel/dir is not a project directory on this device"},
      {R"({"path":)" + q(home.root() / "file") + "}",
       (home.root() / "file").native() + " is not a project directory on this device"},
      {R"({"path":)" + q(home.root() / "gone") + "}",
       (home.root() / "gone").native() + " is not a project directory on this device"},
      // Another device's workspace is not a target.
      {R"({"path":)" + q(a) + R"(,"workspace":"w_remote"})", "workspace is gone"},
      {R"({"path":)" + q(a) + R"(,"workspace":"w9"})", "workspace is gone"},
  };
  // Drops what setup may have collected, so that the empty list below speaks for the refused calls
  // alone.
  notes.clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(call("workspaces.add_project", c.params), "error: " + c.error);
  }
  EXPECT_TRUE(projects("w1").empty());
  EXPECT_TRUE(notes.empty());

  // Without a workspace: the first local one. A new folder goes first, a
  // listed one keeps its place and is no longer removed.
  auto reply = call("workspaces.add_project", R"({"path":)" + q(a) + "}");
  auto v = codec::parse_value(reply);
  ASSERT_TRUE(v.ok()) << reply;
  EXPECT_EQ(v->find("id")->as_string(), "w1");
  EXPECT_EQ(v->find("projects")->as_array().size(), 1u);
  // A workspace that is not a text counts as none given, so `b` also goes to `w1`, ahead of `a`.
  call("workspaces.add_project", R"({"path":)" + q(b) + R"(,"workspace":7})");
  EXPECT_EQ(projects("w1"), (std::vector<fs::path>{b, a}));
  // Marks `a` as removed while it is still listed, to see that adding it again clears the mark and
  // leaves the order `b`, `a`.
  hub->update([&](HubActor& h, const HubCtx&) {
    h.state.store.workspaces[1].removed_projects = {a};
  });
  call("workspaces.add_project", R"({"path":)" + q(a) + R"(,"workspace":"w1"})");
  EXPECT_EQ(projects("w1"), (std::vector<fs::path>{b, a}));
  hub->read([&](const HubActor& h) {
    EXPECT_TRUE(h.state.store.workspaces[1].removed_projects.empty());
  });
  EXPECT_NE(call("workspaces.add_project", R"({"path":)" + q(a) + R"(,"workspace":"w2"})")
                .find(R"("id":"w2")"),
            std::string::npos);
  EXPECT_EQ(projects("w2"), (std::vector<fs::path>{a}));
  // Four calls succeeded since `notes` was cleared: `a`, `b`, `a` again, and `a` into `w2`. The
  // repeated add counts although the order stayed the same; the direct edit of `removed_projects`
  // does not.
  size_t changed = 0;
  for (const auto& n : notes)
    if (n && n->kind == HubEvent::Kind::WorkspacesChanged) ++changed;
  EXPECT_EQ(changed, 4u);
}

TEST_F(HubPrefsMethods, AgentArgsAreKeptPerAgentAndStored) {
  reader.emplace(open());
  struct Step {
    std::string method, params, reply;
    Args after;
  };
  // The steps build on each other: `after` is the whole map expected once the step has run, not
  // just the entry it names.
  const Step steps[] = {
      {"agents.args_get", "{}", "error: agent is required", {{"codex", {"--search"}}}},
      {"agents.args_set", R"({"agent":1,"args":["x"]})", "error: agent is required",
       {{"codex", {"--search"}}}},
      {"agents.args_get", R"({"agent":"codex"})", R"({"args":["--search"]})",
       {{"codex", {"--search"}}}},
      {"agents.args_get", R"({"agent":"claude"})", R"({"args":[]})", {{"codex", {"--search"}}}},
      {"agents.args_set", R"({"agent":"claude","args":["--model","opus"]})", R"({"ok":true})",
       {{"claude", {"--model", "opus"}}, {"codex", {"--search"}}}},
      {"agents.args_get", R"({"agent":"claude"})", R"({"args":["--model","opus"]})",
       {{"claude", {"--model", "opus"}}, {"codex", {"--search"}}}},
      // An empty, missing or unreadable list removes the entry.
      {"agents.args_set", R"({"agent":"claude","args":["a",2]})", R"({"ok":true})",
       {{"codex", {"--search"}}}},
      {"agents.args_set", R"({"agent":"codex"})", R"({"ok":true})", {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.method + " " + s.params);
    EXPECT_EQ(call(s.method, s.params), s.reply);
    // The database is compared only after an accepted set, since the steps before the first one
    // save nothing. The hub's memory is checked after every step, refused ones included.
    if (s.method == "agents.args_set" && s.reply.starts_with("{")) {
      EXPECT_EQ(stored_args(), s.after);
    }
    EXPECT_EQ(hub->read([](const HubActor& h) { return h.state.store.prefs.agent_args; }), s.after);
  }
}

TEST_F(HubPrefsMethods, AgentThreadsNeedFullAccessToSetArgs) {
  reader.emplace(open());
  // Edit access is not enough to set arguments, and the refusal leaves the old list in place;
  // reading them with the same caller is allowed.
  EXPECT_EQ(call("agents.args_set", R"({"agent":"codex","args":["--yolo"]})", HubCaller{1, false}),
            "error: agents.args_set needs a thread with full access");
  EXPECT_EQ(hub->read([](const HubActor& h) { return h.state.store.prefs.agent_args; }),
            (Args{{"codex", {"--search"}}}));
  EXPECT_EQ(call("agents.args_get", R"({"agent":"codex"})", HubCaller{1, false}),
            R"({"args":["--search"]})");
  EXPECT_EQ(call("agents.args_set", R"({"agent":"codex","args":["--yolo"]})", HubCaller{2, false}),
            R"({"ok":true})");
  EXPECT_EQ(stored_args(), (Args{{"codex", {"--yolo"}}}));
  // The gate's word for calls served outside the hub.
  EXPECT_EQ(call("caller.judge", R"({"method":"agents.launch_set","params":{"agent":"codex"}})",
                 HubCaller{1, false}),
            "error: agents.launch_set needs a thread with full access");
  EXPECT_EQ(call("caller.judge", R"({"method":"agents.launch_set","params":{"agent":"codex"}})",
                 HubCaller{2, false}),
            "null");
  // Setup adds only threads 1 and 2, so caller 9 is unknown and is refused for that reason, while
  // the default `HubCaller` gets the same call through.
  EXPECT_EQ(call("caller.judge", R"({"method":"agents.delete","params":{"agent":"x"}})",
                 HubCaller{9, false}),
            "error: the calling thread 9 does not exist");
  EXPECT_EQ(call("caller.judge", R"({"method":"agents.delete","params":{"agent":"x"}})"), "null");
}

}  // namespace
}  // namespace mirvane::core
