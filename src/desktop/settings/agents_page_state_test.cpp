/*
 * Drives SettingsAgents through its public methods while the test plays everything around it.
 * HeldAgentCalls parks agent calls with their callbacks, so a reply arrives when the test invokes
 * `done`, before or after the page has moved on to another device or editor. AgentsFixture stands
 * for the desktop: the mirror's state is a plain member, actions are recorded as JSON text, saves
 * and notices are counted, and timers are kept instead of run. Recorded entries stay in place
 * after they are answered, so an index such as `configs[3]` counts requests from the start of the
 * test.
 */
#include "desktop/settings/agents_page_state.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "desktop/kit/agent_pictures.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using namespace std::chrono_literals;

// The name is derived from the id ("claude" gives "claude name"), so the two cannot be mixed up in
// a check. Update fields keep their defaults; a test that needs them sets them on the result.
AgentInfo agent(std::string id, bool available, std::optional<std::string> path = std::nullopt) {
  AgentInfo a;
  a.id = id;
  a.name = id + " name";
  a.available = available;
  a.path = std::move(path);
  return a;
}

// Every call held until the test answers it.
struct HeldAgentCalls : AgentCalls {
  struct Lists {
    AgentDevice device;
    std::function<void(base::Result<std::vector<AgentInfo>>)> done;
  };
  std::vector<Lists> lists;
  // The agent asked for and its callback. The device is not kept, so tests tell requests apart by
  // their position.
  std::vector<std::pair<std::string, std::function<void(base::Result<core::AgentConfigSnapshot>)>>> configs;
  struct Test {
    AgentDevice device;
    std::string agent;
    std::vector<std::string> args;
    std::function<void(base::Result<std::chrono::milliseconds>)> done;
  };
  std::vector<Test> tests;
  struct Launch {
    AgentDevice device;
    core::LaunchSettings settings;
    std::vector<std::string> args;
    // Whether the launch settings are to be changed too; false means the request is about the
    // arguments alone.
    bool set_launch = false;
    std::function<void(base::Status)> done;
  };
  std::vector<Launch> launches;
  std::vector<std::function<void(base::Status)>> deletes;
  // The device is kept so that a test can tell that the reload went to the operation's device.
  std::vector<std::pair<AgentDevice, std::function<void(base::Status)>>> reloads;

  void agents_checked(const AgentDevice& device,
                      std::function<void(base::Result<std::vector<AgentInfo>>)> done) override {
    lists.push_back({device, std::move(done)});
  }
  void agent_config(const AgentDevice&, const std::string& agent,
                    std::function<void(base::Result<core::AgentConfigSnapshot>)> done) override {
    configs.emplace_back(agent, std::move(done));
  }
  void agent_test(const AgentDevice& device, const std::string& agent, std::vector<std::string> args,
                  std::function<void(base::Result<std::chrono::milliseconds>)> done) override {
    tests.push_back({device, agent, std::move(args), std::move(done)});
  }
  void agent_delete(const AgentDevice&, const std::string&, std::function<void(base::Status)> done) override {
    deletes.push_back(std::move(done));
  }
  void agent_launch_set(const AgentDevice& device, core::LaunchSettings settings, std::vector<std::string> args,
                        bool set_launch, std::function<void(base::Status)> done) override {
    launches.push_back({device, std::move(settings), std::move(args), set_launch, std::move(done)});
  }
  void agents_reload_env(const AgentDevice& device, std::function<void(base::Status)> done) override {
    reloads.emplace_back(device, std::move(done));
  }
};

// The host functions capture `this`, so a fixture must stay where it was built. A test changes
// `state` directly; the model sees it at its next read.
struct AgentsFixture {
  std::shared_ptr<HeldAgentCalls> calls = std::make_shared<HeldAgentCalls>();
  MirrorState state;
  bool panel_gone = false;
  // Actions as JSON text in the order sent. `acts.back()` shows the latest one, and the size shows
  // whether a step sent anything.
  std::vector<std::string> acts;
  int saves = 0;
  int notices = 0;
  // Delays with their functions. Nothing runs them by itself: a test checks the delay and then
  // calls the function, so no real time passes.
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  // Declared last so that it is destroyed first, while the state and the records its host
  // functions point to still exist.
  std::unique_ptr<SettingsAgents> agents;

  // `pictures`: where agent pictures are stored; none keeps no pictures.
  explicit AgentsFixture(AgentPictures* pictures = nullptr) {
    AgentsHost host;
    if (pictures) {
      host.custom_icon = [pictures](const std::string& id) { return pictures->custom_path(id); };
      host.set_icon = [pictures](const std::string& id, const std::optional<std::filesystem::path>& picture) {
        // The fixed number becomes part of the stored file's name, which lets the picture test
        // predict the whole path.
        return pictures->set(id, picture, 1700000000000);
      };
    }
    // Reads `panel_gone` at every call, so a test can take the panel away after the model was
    // built.
    host.state = [this]() -> MirrorState* { return panel_gone ? nullptr : &state; };
    host.act = [this](codec::Value v) { acts.push_back(codec::to_json(v).value()); };
    host.save = [this] { ++saves; };
    host.after = [this](std::chrono::milliseconds d, std::function<void()> fn) { timers.emplace_back(d, std::move(fn)); };
    // Only "dev1" has a display name of its own; it shows up in the operation's title.
    host.device_name = [](const std::string& id) { return id == "dev1" ? std::string("Laptop") : id; };
    agents = std::make_unique<SettingsAgents>(calls, std::move(host), [this] { ++notices; });
  }
  // Replaces the device's whole entry, a cached error included. It does not call `mirror_changed`;
  // the model finds the list when it next reads the state.
  void list(const AgentDevice& device, std::vector<AgentInfo> list) { state.agents[device] = std::move(list); }
};

// Follows one page through absence, a list, a device change, a cached error and "Detect again",
// counting requests after each step to show that repeated renders add none.
TEST(SettingsAgents, DetectsOncePerAbsenceThenChecksUpdatesOfTheShownDevice) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  // Renders while nothing is cached ask once.
  a.follow_up();
  a.follow_up();
  // Two calls, one action. This computer is the absent device, which is written as null.
  EXPECT_EQ(f.acts, (std::vector<std::string>{R"({"Detect":null})"}));
  EXPECT_EQ(a.result().kind, AgentsResult::Kind::Absent);

  // A list arrives: the update check starts once.
  f.list(std::nullopt, {agent("claude", true)});
  a.follow_up();
  a.follow_up();
  ASSERT_EQ(f.calls->lists.size(), 1u);
  EXPECT_EQ(a.update_state(), AgentUpdateState::Checking);

  // The device changes before the check answers: its reply is dropped.
  a.select_device(std::string("dev1"));
  EXPECT_EQ(a.update_state(), AgentUpdateState::NotStarted);
  AgentInfo newer = agent("claude", true);
  newer.update = "npm i -g claude";
  newer.latest_version = "2.0.0";
  // The reply carries a real update, so `updates()` would have an entry if the late answer were
  // applied to dev1's page.
  f.calls->lists[0].done(std::vector<AgentInfo>{newer});
  EXPECT_TRUE(a.updates().empty());
  EXPECT_EQ(a.update_state(), AgentUpdateState::NotStarted);

  // The device has nothing cached: one Detect for it; a cached error is
  // a result and asks nothing more.
  a.follow_up();
  EXPECT_EQ(f.acts.back(), R"({"Detect":"dev1"})");
  f.state.agents[std::string("dev1")] = std::string("device offline");
  a.follow_up();
  // Still the two from before: one for this computer, one for dev1.
  EXPECT_EQ(f.acts.size(), 2u);
  EXPECT_EQ(a.result().kind, AgentsResult::Kind::Failed);
  EXPECT_EQ(a.result().error, "device offline");

  // "Detect again" drops the result, asks again and checks updates; a
  // failed check ends done with no entries.
  a.detect_again();
  EXPECT_EQ(a.result().kind, AgentsResult::Kind::Absent);
  EXPECT_EQ(f.acts.back(), R"({"Detect":"dev1"})");
  // Index 0 is this computer's check and index 1 the one just started. The cached error had
  // started none, and "Detect again" does not wait for a list before checking.
  ASSERT_EQ(f.calls->lists.size(), 2u);
  EXPECT_EQ(f.calls->lists[1].device, std::optional<std::string>("dev1"));
  f.calls->lists[1].done(base::Error("unknown method"));
  EXPECT_EQ(a.update_state(), AgentUpdateState::Done);
  EXPECT_TRUE(a.updates().empty());
  // The detection asked by "Detect again" is not asked a second time.
  a.follow_up();
  // Null, dev1, and dev1 again from "Detect again". The result is absent once more, but its
  // detection is already on its way.
  EXPECT_EQ(f.acts.size(), 3u);
}

// `state` returns null here, so reads must fall back to a plain answer (a switch reads as off) and
// changes must end before the save.
TEST(SettingsAgents, WithoutThePanelNothingIsAskedAndSwitchesDoNothing) {
  AgentsFixture f;
  f.panel_gone = true;
  f.agents->follow_up();
  f.agents->set_enabled(std::nullopt, "claude", true);
  EXPECT_TRUE(f.acts.empty());
  EXPECT_EQ(f.saves, 0);
  EXPECT_FALSE(f.agents->is_enabled("claude"));
}

TEST(SettingsAgents, SwitchesFollowTheDevicesListOrThisComputers) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  f.state.store.prefs.enabled_agents = {"claude", "codex"};
  a.select_device(std::string("dev1"));
  // No list of its own: this computer's.
  EXPECT_TRUE(a.is_enabled("codex"));
  // dev1 has no list yet, so its own starts from this computer's {claude, codex} and loses codex.
  // Claude therefore stays on for dev1, while the shared preference is left as it was.
  a.set_enabled(std::string("dev1"), "codex", false);
  EXPECT_FALSE(a.is_enabled("codex"));
  EXPECT_TRUE(a.is_enabled("claude"));
  EXPECT_EQ(f.state.store.prefs.enabled_agents, (std::vector<std::string>{"claude", "codex"}));
  EXPECT_EQ(f.saves, 1);
  // A changed switch is announced as a detection of that device.
  EXPECT_EQ(f.acts.back(), R"({"Announce":{"AgentsDetected":"dev1"}})");

  // The arguments go to this computer's preferences even though dev1 is the shown device. An empty
  // list removes the entry instead of storing an empty one.
  a.set_agent_args("claude", {"--x"});
  EXPECT_EQ(a.agent_args("claude"), (std::vector<std::string>{"--x"}));
  a.set_agent_args("claude", {});
  a.set_agent_args("never", {});
  EXPECT_FALSE(f.state.store.prefs.agent_args.contains("claude"));
  EXPECT_FALSE(f.state.store.prefs.agent_args.contains("never"));
  // One save for the switch and one for each of the three argument changes, including "never",
  // which had no entry to remove.
  EXPECT_EQ(f.saves, 4);
}

// A configuration with every part filled in, so that applying it to an editor is visible in each
// input. "/opt/agent" differs from the detected paths the tests pass, which shows which of the two
// won.
core::AgentConfigSnapshot snapshot() {
  core::AgentConfigSnapshot s;
  s.command = "/opt/agent";
  s.custom_command = true;
  s.env = {{"KEY", "1"}, {"TOKEN", "${TOKEN}"}};
  s.args = {"--a", "--b"};
  s.editable = true;
  return s;
}

// Each `open_agent_editor` on dev1 adds one entry to `configs`, and `duplicate_agent` adds none;
// the indexes below rely on that.
TEST(SettingsAgents, AnotherDevicesConfigurationFillsOnlyTheEditorItWasAskedFor) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  a.select_device(std::string("dev1"));
  a.open_agent_editor("my-agent", "Mine", std::string("/usr/bin/mine"));
  ASSERT_TRUE(a.editor());
  EXPECT_TRUE(a.editor()->loading);
  EXPECT_EQ(agent_test_hint(*a.editor()), "Loading…");
  // Until the reply comes, the input shows the path the detection found.
  EXPECT_EQ(a.editor()->exe_input, "/usr/bin/mine");
  ASSERT_EQ(f.calls->configs.size(), 1u);
  // Saving waits for the configuration.
  a.save_agent_editor();
  EXPECT_TRUE(f.calls->launches.empty());

  f.calls->configs[0].second(snapshot());
  // Refers to the editor inside the model, so it is used only before the next `open_agent_editor`
  // replaces that.
  const AgentEditor& e = *a.editor();
  EXPECT_FALSE(e.loading);
  EXPECT_EQ(e.exe_input, "/opt/agent");
  // A variable whose value is a reference to itself, TOKEN with "${TOKEN}", is shown as the bare
  // name; others are shown as NAME=value, one per line.
  EXPECT_EQ(e.env_input, "KEY=1\nTOKEN");
  EXPECT_EQ(e.args_input, "--a\n--b");
  EXPECT_TRUE(e.command_configured);
  EXPECT_EQ(agent_test_hint(e), std::nullopt);

  // Closed before the reply: nothing changes. Made a copy meanwhile: the
  // copy keeps its fields.
  a.open_agent_editor("other", "Other", std::nullopt);
  a.close_editor();
  f.calls->configs[1].second(snapshot());
  EXPECT_FALSE(a.editor());
  a.open_agent_editor("other", "Other", std::nullopt);
  a.duplicate_agent();
  f.calls->configs[2].second(snapshot());
  EXPECT_TRUE(a.editor()->loading);
  EXPECT_EQ(a.editor()->exe_input, "");
  EXPECT_EQ(a.editor()->name_input, "Other (copy)");
  EXPECT_EQ(agent_test_hint(*a.editor()), "Loading…");

  // An older device: the plea; a snapshot without a command takes the
  // executable the device detected, else leaves the input empty.
  a.open_agent_editor("x", "X", std::nullopt);
  // The telling text sits in the added context, not in the first error, and must still be
  // recognised.
  f.calls->configs[3].second(base::Error("calling dev1").context("unknown method 'agents.config_get'"));
  EXPECT_EQ(a.editor()->error, "Update Mirvane on that device to edit its agents.");
  EXPECT_FALSE(a.editor()->loading);
  a.open_agent_editor("y", "Y", std::string("/bin/y"));
  // An empty snapshot has no command, so the detected "/bin/y" stays in the input.
  f.calls->configs[4].second(core::AgentConfigSnapshot{});
  EXPECT_EQ(a.editor()->exe_input, "/bin/y");
  a.open_agent_editor("z", "Z", std::nullopt);
  f.calls->configs[5].second(core::AgentConfigSnapshot{});
  EXPECT_EQ(a.editor()->exe_input, "");
  // Another agent opened before the reply: the reply is dropped.
  a.open_agent_editor("late", "Late", std::nullopt);
  a.open_agent_editor("now", "Now", std::nullopt);
  f.calls->configs[6].second(snapshot());
  EXPECT_EQ(a.editor()->id, "now");
  EXPECT_TRUE(a.editor()->loading);
  EXPECT_EQ(a.editor()->exe_input, "");
}

// Compares the inputs with what the editor was filled with: changed arguments alone leave
// `set_launch` false, and a changed name turns it on.
TEST(SettingsAgents, SavingSendsWhatChangedAndFinishesOnTheReply) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  // Only the arguments of another device's agent: no launch change.
  a.select_device(std::string("dev1"));
  a.open_agent_editor("codex", "Codex", std::string("/usr/bin/codex"));
  core::AgentConfigSnapshot builtin;
  builtin.command = std::nullopt;
  builtin.builtin = true;
  f.calls->configs[0].second(builtin);
  // The input is split into lines, trimmed, and blank lines dropped: " --fast \n" is sent as the
  // single argument "--fast".
  a.set_input(AgentInput::Arguments, " --fast \n");
  a.save_agent_editor();
  ASSERT_EQ(f.calls->launches.size(), 1u);
  EXPECT_FALSE(f.calls->launches[0].set_launch);
  EXPECT_EQ(f.calls->launches[0].args, (std::vector<std::string>{"--fast"}));
  EXPECT_TRUE(a.editor()->saving);
  // A failure keeps the editor with its inputs.
  f.calls->launches[0].done(base::Error("unknown service"));
  EXPECT_FALSE(a.editor()->saving);
  EXPECT_EQ(a.editor()->error, "Update Mirvane on that device to edit its agents.");
  // The text is kept exactly as typed, with its spaces and line break, not rebuilt from the parsed
  // arguments.
  EXPECT_EQ(a.editor()->args_input, " --fast \n");

  // A renamed built-in agent whose executable was never set: no command.
  a.set_input(AgentInput::Name, "Fast Codex");
  a.save_agent_editor();
  ASSERT_EQ(f.calls->launches.size(), 2u);
  EXPECT_TRUE(f.calls->launches[1].set_launch);
  // The input still shows the detected "/usr/bin/codex", but that path was not configured and not
  // edited. Sending it would turn a detected path into a fixed one.
  EXPECT_EQ(f.calls->launches[1].settings.command, std::nullopt);
  EXPECT_EQ(f.calls->launches[1].settings.name, "Fast Codex");
  // Puts a list in the mirror so that its removal by the successful save can be seen.
  f.state.agents[std::string("dev1")] = std::vector<AgentInfo>{};
  f.calls->launches[1].done(base::Status());
  EXPECT_FALSE(a.editor());
  // The device's list is dropped and asked for again.
  EXPECT_FALSE(f.state.agents.contains(std::string("dev1")));
  EXPECT_EQ(f.acts.back(), R"({"Detect":"dev1"})");
}

// This computer's arguments live in the preferences, so the editor is filled from them and can be
// saved at once, with no reply to wait for. Emptying the input removes the entry and closes the
// editor.
TEST(SettingsAgents, ThisComputersArgumentsAloneAreKeptWithoutACall) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  f.state.store.prefs.agent_args["zz-none"] = {"--old"};
  a.open_agent_editor("zz-none", "None", std::nullopt);
  EXPECT_EQ(a.editor()->args_input, "--old");
  a.set_input(AgentInput::Arguments, "");
  a.save_agent_editor();
  EXPECT_TRUE(f.calls->launches.empty());
  EXPECT_FALSE(a.editor());
  EXPECT_FALSE(f.state.store.prefs.agent_args.contains("zz-none"));
  EXPECT_EQ(f.saves, 1);
}

// Checks run in the order name, executable, environment, and the first that fails becomes the
// editor's error. Nothing is sent until all three pass.
TEST(SettingsAgents, ANewAgentOrACopyIsValidatedSentAndEnabled) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  a.new_agent_editor();
  const std::string id = a.editor()->id;
  EXPECT_TRUE(id.starts_with("agt_"));
  EXPECT_EQ(a.editor()->protocol, ConnectionMethod::Acp);
  // An empty hint is not the same as none: the test may not run, and there is no text to show for
  // it.
  EXPECT_EQ(agent_test_hint(*a.editor()), "");
  a.save_agent_editor();
  EXPECT_EQ(a.editor()->error, "Enter an agent name.");
  a.set_input(AgentInput::Name, "Mine");
  a.save_agent_editor();
  EXPECT_EQ(a.editor()->error, "Enter an executable path or command.");
  a.set_input(AgentInput::Executable, "~/bin/mine");
  a.set_input(AgentInput::Environment, "ok=1\n9=x");
  a.save_agent_editor();
  EXPECT_EQ(a.editor()->error, "Environment line 2: expected NAME=value.");
  EXPECT_TRUE(f.calls->launches.empty());
  a.set_input(AgentInput::Environment, "B=2\nA=1");
  a.set_protocol(ConnectionMethod::Pi);
  a.save_agent_editor();
  ASSERT_EQ(f.calls->launches.size(), 1u);
  const auto& sent = f.calls->launches[0].settings;
  EXPECT_EQ(sent.agent, id);
  EXPECT_EQ(sent.protocol, zorbel::ProtocolKind::pi);
  // The tilde is sent as typed, not expanded here.
  EXPECT_EQ(sent.command, "~/bin/mine");
  EXPECT_EQ(sent.env, (EnvEntries{{"A", "1"}, {"B", "2"}}));
  f.calls->launches[0].done(base::Status());
  // The new agent is switched on by the successful reply; before it the list was empty.
  EXPECT_EQ(f.state.store.prefs.enabled_agents, (std::vector<std::string>{id}));

  // A copy names its source.
  f.state.store.prefs.agent_args["zz-src"] = {"--x"};
  a.open_agent_editor("zz-src", "Src", std::string("/bin/src"));
  a.duplicate_agent();
  // The copy is sent although no input was edited after duplicating, because it does not exist
  // yet.
  a.save_agent_editor();
  ASSERT_EQ(f.calls->launches.size(), 2u);
  EXPECT_EQ(f.calls->launches[1].settings.source, "zz-src");
  EXPECT_EQ(f.calls->launches[1].settings.name, "Src (copy)");
  // The reply is still held, so the editor still shows the unsaved copy.
  EXPECT_EQ(agent_test_hint(*a.editor()), "Save the copy before testing.");
}

// Uses a real picture store in a temporary directory, so the checks cover the files on disk as
// well as the editor's pending choice.
TEST(SettingsAgents, ThePictureChoiceIsStoredFirstAndUsedUpBySave) {
  testing::TempDir dir;
  const std::filesystem::path photo = dir.path() / "Me.PNG";
  ASSERT_TRUE(base::write_file_atomic(photo, "png bytes").ok());
  AgentPictures pictures(dir.path() / "agent-icons");
  AgentsFixture f(&pictures);
  SettingsAgents& a = *f.agents;
  using Kind = AgentIconChoice::Kind;

  a.open_agent_editor("claude", "Claude Code", std::string("/usr/bin/claude"));
  EXPECT_FALSE(a.agent_icon_reset_shown());
  // Only image files count; the first of them is taken.
  a.pick_agent_icon({dir.path() / "notes.txt"});
  EXPECT_EQ(a.editor()->icon.kind, Kind::Unchanged);
  // The text file is skipped and "Me.PNG" taken, which shows that the extension is matched in
  // either case; "b.gif" comes too late.
  a.pick_agent_icon({dir.path() / "notes.txt", photo, dir.path() / "b.gif"});
  EXPECT_EQ(a.editor()->icon, (AgentIconChoice{Kind::Picked, photo}));
  EXPECT_TRUE(a.agent_icon_reset_shown());

  // Saved before the settings, so it stays though their request fails.
  a.set_input(AgentInput::Name, "Claude at work");
  a.save_agent_editor();
  // The stored name is made of the agent's id, the fixture's fixed number and the extension in
  // lower case.
  const std::filesystem::path stored = dir.path() / "agent-icons" / "claude-1700000000000.png";
  EXPECT_EQ(pictures.custom_path("claude"), stored);
  ASSERT_EQ(f.calls->launches.size(), 1u);
  // The choice was used up when the picture was stored, so saving again after a failed request
  // does not store it twice.
  EXPECT_EQ(a.editor()->icon.kind, Kind::Unchanged);
  f.calls->launches[0].done(base::Error("disk full"));
  EXPECT_EQ(pictures.custom_path("claude"), stored);
  // The agent has a picture now: "Use its own" is offered and removes it.
  EXPECT_TRUE(a.agent_icon_reset_shown());
  a.use_own_agent_icon();
  EXPECT_EQ(a.editor()->icon.kind, Kind::UseOwn);
  EXPECT_FALSE(a.agent_icon_reset_shown());
  a.save_agent_editor();
  EXPECT_EQ(pictures.custom_path("claude"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(stored));
  // The first request failed, so the new name is still unsaved and this save sends it again.
  ASSERT_EQ(f.calls->launches.size(), 2u);
  f.calls->launches[1].done(base::Status());
  EXPECT_FALSE(a.editor());

  // A copy starts with the original's picture.
  ASSERT_TRUE(pictures.set("claude", photo, 1700000000000).ok());
  a.open_agent_editor("claude", "Claude Code", std::string("/usr/bin/claude"));
  a.duplicate_agent();
  // The copy's choice points at the original's stored file. Saving the copy can then store that
  // picture under the copy's own id.
  EXPECT_EQ(a.editor()->icon, (AgentIconChoice{Kind::Picked, stored}));

  // A picture that cannot be copied stops the save; the choice is gone.
  a.close_editor();
  a.open_agent_editor("claude", "Claude Code", std::string("/usr/bin/claude"));
  // The file does not exist, yet picking accepts it by its extension; the problem appears when
  // Save tries to copy it.
  a.pick_agent_icon({dir.path() / "gone.png"});
  a.set_input(AgentInput::Name, "Renamed");
  a.save_agent_editor();
  ASSERT_TRUE(a.editor()->error);
  EXPECT_TRUE(a.editor()->error->starts_with("Cannot use this picture: ")) << *a.editor()->error;
  EXPECT_EQ(a.editor()->icon.kind, Kind::Unchanged);
  EXPECT_FALSE(a.editor()->saving);
  // The two requests from before. The failed picture ended this save before the changed name could
  // be sent.
  EXPECT_EQ(f.calls->launches.size(), 2u);
}

// A test carries the editor's arguments with it, so editing them does not block it. The executable
// and environment are not passed along, so a change to either must be saved first, as the hints
// say.
TEST(SettingsAgents, TestsUseTheUnsavedArgumentsAndDropAnotherDevicesReply) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  a.open_agent_editor("zz-t", "T", std::string("/bin/t"));
  a.set_input(AgentInput::Arguments, "--one\n\n--two");
  EXPECT_EQ(agent_test_hint(*a.editor()), std::nullopt);
  a.test_agent("zz-t");
  ASSERT_EQ(f.calls->tests.size(), 1u);
  // The blank line between the two arguments is dropped.
  EXPECT_EQ(f.calls->tests[0].args, (std::vector<std::string>{"--one", "--two"}));
  EXPECT_EQ(a.test_results().at("zz-t").kind, AgentTestState::Kind::Testing);
  f.calls->tests[0].done(1234ms);
  // 1234 ms is 1.234 s, shown to one decimal as 1.2s.
  EXPECT_EQ(agent_test_text(a.test_results().at("zz-t")), "Connected · 1.2s");

  a.set_input(AgentInput::Executable, "/bin/other");
  EXPECT_EQ(agent_test_hint(*a.editor()), "Save to test the new executable.");
  // Trimmed, this is the "/bin/t" the editor opened with, so the executable no longer counts as
  // changed and the hint can move on to the environment.
  a.set_input(AgentInput::Executable, " /bin/t ");
  a.set_input(AgentInput::Environment, "bad line!");
  // Text that does not parse counts as a changed environment too.
  EXPECT_EQ(agent_test_hint(*a.editor()), "Save to test with the new environment.");

  a.test_agent("zz-t");
  a.select_device(std::string("dev1"));
  f.calls->tests[1].done(base::Error("boom"));
  // The device change already cleared the "Testing" entry, and the late failure must not bring one
  // back.
  EXPECT_TRUE(a.test_results().empty());
}

// Walks through a successful run, a failed one, one whose terminal did not start, and one dropped
// while running.
TEST(SettingsAgents, OneOperationAtATimeEndingWithAReloadAndAnAutomaticClose) {
  AgentsFixture f;
  SettingsAgents& a = *f.agents;
  a.select_device(std::string("dev1"));
  AgentInfo claude = agent("claude", false);
  f.list(std::string("dev1"), {claude});
  ASSERT_TRUE(a.start_operation("claude", "Claude Code", AgentOperationKind::Install, "npm i -g x"));
  EXPECT_EQ(a.operation()->title, "Laptop · Claude Code");
  EXPECT_EQ(agent_operation_state_text(*a.operation()), "Installing…");
  EXPECT_FALSE(a.start_operation("codex", "Codex", AgentOperationKind::Install, "y"));
  EXPECT_EQ(a.operation()->agent, "claude");

  const uint64_t id = a.operation()->id;
  a.finish_operation(id, true);
  EXPECT_EQ(agent_operation_state_text(*a.operation()), "Finished");
  // Finishing the install switches the agent on for dev1, before the environment reload is
  // answered.
  EXPECT_TRUE(f.state.store.prefs.remote_enabled_agents.at("dev1") == std::vector<std::string>{"claude"});
  ASSERT_EQ(f.calls->reloads.size(), 1u);
  EXPECT_EQ(f.calls->reloads[0].first, std::optional<std::string>("dev1"));
  f.calls->reloads[0].second(base::Error("unknown method"));
  // The detection follows the reload's reply even when that is an error, for instance from a
  // device that does not know the method.
  EXPECT_EQ(f.acts.back(), R"({"Detect":"dev1"})");
  // Unlike "Detect again", this detection leaves the old list in place while the new one is on its
  // way.
  EXPECT_TRUE(f.state.agents.contains(std::string("dev1")));
  ASSERT_EQ(f.timers.size(), 1u);
  EXPECT_EQ(f.timers[0].first, 1500ms);
  f.timers[0].second();
  EXPECT_FALSE(a.operation());

  // A failed run stays; a terminal that did not start is failed at once.
  ASSERT_TRUE(a.start_operation("claude", "Claude Code", AgentOperationKind::Update, "u"));
  a.finish_operation(a.operation()->id, false);
  f.calls->reloads[1].second(base::Status());
  // Still the timer of the first run, which stays recorded after it was called; the failed run
  // added none.
  EXPECT_EQ(f.timers.size(), 1u);
  EXPECT_EQ(agent_operation_state_text(*a.operation()), "Failed");
  // A finished operation does not block the next one, so a failed run need not be closed before
  // trying again.
  ASSERT_TRUE(a.start_operation("claude", "Claude Code", AgentOperationKind::Update, "u"));
  a.operation_not_started(a.operation()->id, "no shell");
  EXPECT_TRUE(a.operation()->failed);
  EXPECT_EQ(a.operation()->error, "no shell");
  // A terminal that did not start changed nothing on the device, so no third reload is asked for.
  EXPECT_EQ(f.calls->reloads.size(), 2u);

  // Uninstalling the edited agent closes the editor; a device change drops
  // the operation.
  a.open_agent_editor("claude", "Claude Code", std::nullopt);
  ASSERT_TRUE(a.start_operation("claude", "Claude Code", AgentOperationKind::Uninstall, "rm"));
  EXPECT_FALSE(a.editor());
  a.select_device(std::nullopt);
  // The uninstall was still running; leaving the device drops it from the page all the same.
  EXPECT_FALSE(a.operation());
}

}  // namespace
}  // namespace mirvane::desktop
