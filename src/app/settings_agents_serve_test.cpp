// The Agents page's calls against a real `mirvane serve`: the update check
// lists this computer's agents, the editor reads a built-in agent's
// configuration, a new custom agent is saved (and enabled), read back,
// tested and deleted, the environment reload answers, and a call naming a
// device the service does not know fails with that device's routing error
// instead of being served here.
#include "desktop/settings/service_settings_calls.h"
#include "settings_calls_testing.h"
#include "desktop/settings/settings.h"
#include "scoped_env.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane {
namespace {

namespace codec = base::codec;
using desktop::AgentInput;
using desktop::SettingsAgents;
using testing::ChildEnv;
using testing::ServeChild;
using testing::TempHome;

struct Desktop {
  desktop::Keymap keymap{std::nullopt};
  desktop::MirrorState state;
  std::vector<std::string> acts;
  std::shared_ptr<desktop::ServiceSettingsCalls> calls;
  std::unique_ptr<desktop::Settings> settings;
  Desktop(const ChildEnv& env, const std::filesystem::path& root) {
    calls = testing::inline_settings_calls(env, root);
    desktop::SettingsDesktop d;
    d.agents.state = [this] { return &state; };
    d.agents.act = [this](codec::Value v) { acts.push_back(codec::to_json(v).value()); };
    d.agents.save = [] {};
    settings = std::make_unique<desktop::Settings>(calls, keymap, std::move(d));
  }
};

TEST(SettingsAgentsServe, TheEditorsCallsReachThisComputersAgentSettings) {
  TempHome home;
  ChildEnv env = testing::child_env(home);
  env["MIRVANE_PEER_PORT"] = "0";
  ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  // The editor reads this computer's configuration itself: the child's.
  testing::ScopedEnv scoped;
  for (const char* name : {"MIRVANE_HOME", "HOME", "XDG_CONFIG_HOME"}) scoped.set(name, env.at(name));
  // The agent daemon's home inside the app home, as the program sets it.
  scoped.set("ZORBEL_HOME", (home.home() / "agent").string());
  Desktop desk(env, home.root());
  desktop::Settings& s = *desk.settings;
  SettingsAgents& a = s.agents();

  // The update check: this computer's list, newest versions asked for.
  base::Result<std::vector<zorbel::AgentInfo>> listed = base::Error("no reply");
  desk.calls->agents_checked(std::nullopt, [&](auto r) { listed = std::move(r); });
  ASSERT_TRUE(listed.ok()) << listed.error().full() << serve.err();
  bool has_claude = false;
  for (const auto& info : *listed) has_claude |= info.id == "claude";
  EXPECT_TRUE(has_claude);

  base::Result<core::AgentConfigSnapshot> builtin = base::Error("no reply");
  desk.calls->agent_config(std::nullopt, "claude", [&](auto r) { builtin = std::move(r); });
  ASSERT_TRUE(builtin.ok()) << builtin.error().full();
  EXPECT_TRUE(builtin->builtin);

  // A new ACP agent, saved through the editor.
  a.new_agent_editor();
  const std::string id = a.editor()->id;
  a.set_input(AgentInput::Name, "Loop agent");
  a.set_input(AgentInput::Executable, "/bin/false");
  a.set_input(AgentInput::Environment, "LOOP_TOKEN=abc\nPATH");
  a.save_agent_editor();
  ASSERT_FALSE(a.editor()) << a.editor()->error.value_or("(still saving)") << serve.err();
  EXPECT_EQ(desk.state.store.prefs.enabled_agents, (std::vector<std::string>{id}));
  EXPECT_EQ(desk.acts.back(), R"({"Detect":null})");

  base::Result<core::AgentConfigSnapshot> saved = base::Error("no reply");
  desk.calls->agent_config(std::nullopt, id, [&](auto r) { saved = std::move(r); });
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(saved->command, "/bin/false");
  EXPECT_FALSE(saved->builtin);
  EXPECT_EQ(saved->env, (std::vector<core::EnvPair>{{"LOOP_TOKEN", "abc"}, {"PATH", "${PATH}"}}));

  // The editor opened on it reads the same locally.
  a.open_agent_editor(id, "Loop agent", std::nullopt);
  EXPECT_EQ(a.editor()->exe_input, "/bin/false");
  EXPECT_EQ(a.editor()->env_input, "LOOP_TOKEN=abc\nPATH");

  // `false` ends at once: the test fails with the runtime's message.
  a.test_agent(id);
  ASSERT_EQ(a.test_results().at(id).kind, desktop::AgentTestState::Kind::Failed);
  EXPECT_FALSE(a.test_results().at(id).error.empty());

  a.ask_delete();
  a.delete_agent();
  ASSERT_FALSE(a.editor()) << a.editor()->error.value_or("(still deleting)");
  base::Result<core::AgentConfigSnapshot> gone = base::Error("no reply");
  desk.calls->agent_config(std::nullopt, id, [&](auto r) { gone = std::move(r); });
  EXPECT_TRUE(!gone.ok() || !gone->command) << codec::to_json(*gone).value();

  base::Status reloaded = base::Error("no reply");
  desk.calls->agents_reload_env(std::nullopt, [&](base::Status r) { reloaded = std::move(r); });
  EXPECT_TRUE(reloaded.ok()) << reloaded.error().full();

  // A device the service does not know: the call goes there and fails,
  // shown in the editor unchanged.
  s.select_agents_device(std::string("no-such-device"));
  a.open_agent_editor("claude", "Claude Code", std::nullopt);
  ASSERT_TRUE(a.editor());
  EXPECT_FALSE(a.editor()->loading);
  ASSERT_TRUE(a.editor()->error);
  EXPECT_EQ(a.editor()->error->find("unknown desktop request"), std::string::npos) << *a.editor()->error;
  EXPECT_FALSE(serve.exited());
}

}  // namespace
}  // namespace mirvane
