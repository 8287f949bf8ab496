// The composer's model picker against a real `mirvane serve` whose Codex
// and Claude Code run on the scripted model server: opening the picker
// lists the chosen agent's models as its program gives them, and the rail
// lists another agent's. What the picker shows is checked against the
// command line's `mirvane agents models`, read from the same service. The
// shell runs in this process on Qt's offscreen platform, driven by the
// widgets' object names.
#include "agent_serve.h"
#include "desktop/composer/agent_picker.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/shell/serve_desktop_testing.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

class ComposerModels : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": []})js"));
  }
  // The model ids of `agent` as the command line lists them.
  std::vector<std::string> listed_ids(const std::string& agent) const {
    testing::ChildRun r = mirvane({"agents", "models", agent, "--json"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::vector<std::string> out;
    auto v = codec::parse_value(r.out);
    const codec::Value* list = v.ok() && v->is_array() ? &v.value() : nullptr;
    for (size_t i = 0; list && list->is_array() && i < list->as_array().size(); ++i) {
      const codec::Value* id = list->as_array()[i].find("id");
      if (id && id->is_string()) out.push_back(id->as_string());
    }
    return out;
  }
};

std::vector<std::string> ids_of(const std::vector<zorbel::ModelInfo>& models) {
  std::vector<std::string> out;
  for (const auto& m : models) out.push_back(m.id);
  return out;
}

TEST_F(ComposerModels, ThePickerListsEachAgentsModelsAsItsProgramGivesThem) {
  ASSERT_TRUE(attached_to_service());
  const std::vector<std::string> codex_ids = listed_ids("codex");
  const std::vector<std::string> claude_ids = listed_ids("claude");
  ASSERT_FALSE(codex_ids.empty()) << mirvane({"agents", "models", "codex", "--json"}).out;
  ASSERT_FALSE(claude_ids.empty()) << mirvane({"agents", "models", "claude", "--json"}).out;

  ServeApp app;
  ServeDesktop desktop(work);
  MainWindow* window = desktop.shell->windows().windows().front();
  auto* composer = window->findChild<ComposerWidget*>("composer");
  ASSERT_NE(composer, nullptr);
  desktop.mirror->state.store.prefs.enabled_agents = {"codex", "claude"};
  desktop.mirror->state.store.prefs.agent = "codex";
  desktop.shell->hub().save();
  // The agents come from the window's own request on its first frame.
  ASSERT_TRUE(testing::ui_eventually([&] { return desktop.mirror->state.agents.count(std::nullopt) > 0; }))
      << serve->err();

  // The agent button opens the picker on the chosen agent, whose program
  // lists its models off the UI thread.
  auto* button = window->findChild<AgentPickerButton*>("agent-picker");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(testing::ui_eventually([&] { return button->isVisible() && button->isEnabled(); }));
  QTest::mouseClick(button, Qt::LeftButton);
  ModelPicker& picker = composer->picker();
  ASSERT_TRUE(testing::ui_eventually([&] { return picker.shown_agent() == std::optional<std::string>("codex"); }))
      << picker.shown_agent().value_or("-");
  ASSERT_TRUE(testing::ui_eventually([&] { return !picker.cached_models("codex").empty(); }, std::chrono::seconds(90)))
      << serve->err();
  EXPECT_EQ(ids_of(picker.cached_models("codex")), codex_ids);
  // The rows shown are those models, in that order, up to the cut.
  const VisibleRows visible = picker.visible_entries();
  ASSERT_FALSE(visible.rows.empty());
  for (size_t i = 0; i < visible.rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(visible.rows[i].agent, "codex");
    ASSERT_LT(i, codex_ids.size());
    EXPECT_EQ(visible.rows[i].model.id, codex_ids[i]);
  }
  EXPECT_EQ(visible.rows.size() + visible.hidden, codex_ids.size());
  QWidget* row = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    row = window->findChild<QWidget*>("model-row-0");
    return row && row->isVisible();
  }));

  // Another agent from the rail: its own program's list.
  QToolButton* rail = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    rail = window->findChild<QToolButton*>("rail-claude");
    return rail && rail->isVisible();
  }));
  QTest::mouseClick(rail, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return !picker.cached_models("claude").empty(); }, std::chrono::seconds(90)))
      << serve->err();
  EXPECT_EQ(ids_of(picker.cached_models("claude")), claude_ids);
  EXPECT_EQ(picker.visible_entries().rows.front().agent, "claude");
}

}  // namespace
}  // namespace mirvane::desktop
