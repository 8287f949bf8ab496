// A new user's first start: a fresh home, Claude Code and Codex on PATH
// (answering from the scripted model server), a real `mirvane serve`, and
// the desktop in this process on a real X display. Without any settings
// opened, the composer offers the agents the service finds within 10 s of
// the window being mapped; the same again after the service was killed and
// the desktop started a new one. Nothing here asks the service to detect
// agents: the window does.
#include "agent_serve.h"
#include "desktop/composer/agent_picker.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "scoped_env.h"
#include "shots.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <signal.h>

#include <chrono>
#include <string>

namespace mirvane::desktop {
namespace {

constexpr std::chrono::seconds kOffered{10};

class FirstRun : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": []})js"));
  }
};

// The composer offers agents: the mirror holds this computer's detected
// agents, the composer has chosen one, and its agent button is there to
// click.
bool offers_agents(ServeDesktop& desktop) {
  MainWindow* window = desktop.window();
  auto* composer = window->findChild<ComposerWidget*>("composer");
  auto* button = window->findChild<AgentPickerButton*>("agent-picker");
  return desktop.mirror->state.agents.count(std::nullopt) > 0 && composer && button && button->isVisible() &&
         button->isEnabled() &&
         composer->model().context().agents == AgentsArea::Chosen &&
         composer->model().context().choice_agent.has_value();
}

// The picker's rail button of `agent`, visible; null otherwise.
QToolButton* rail_button(MainWindow* window, const std::string& agent) {
  for (QToolButton* b : window->findChildren<QToolButton*>(QString::fromStdString("rail-" + agent)))
    if (b->isVisible()) return b;
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QToolButton* b : top->findChildren<QToolButton*>(QString::fromStdString("rail-" + agent)))
      if (b->isVisible()) return b;
  return nullptr;
}

TEST_F(FirstRun, TheComposerOffersTheDetectedAgentsAtStartAndAfterTheServiceCameBack) {
  // A service the desktop starts itself sees what this one sees.
  testing::ScopedEnv env;
  for (const auto& [k, v] : testing::child_env(*app)) env.set(k.c_str(), v);
  for (const auto& [k, v] : serve_env()) env.set(k.c_str(), v);
  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  env.set("DISPLAY", x.display());
  env.set("WAYLAND_DISPLAY", std::nullopt);
  env.set("QT_QPA_PLATFORM", "xcb");
  env.set("QT_XCB_GL_INTEGRATION", "none");
  env.set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  ASSERT_TRUE(attached_to_service());
  int argc = 1;
  char name[] = "mirvane";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  qapp.setQuitOnLastWindowClosed(false);
  {
    ServeDesktop desktop(work);
    MainWindow* window = desktop.shown_window(QSize(1440, 860));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    // Within 10 s of the window being mapped.
    EXPECT_TRUE(testing::ui_eventually([&] { return offers_agents(desktop); }, kOffered))
        << "agents in the mirror: " << desktop.mirror->state.agents.size() << "\n"
        << serve->err();
    ASSERT_TRUE(testing::ui_eventually([&] { return offers_agents(desktop); })) << serve->err();

    // The picker lists the agents the service found, enabled by default.
    QTest::mouseClick(window->findChild<AgentPickerButton*>("agent-picker"), Qt::LeftButton);
    ASSERT_TRUE(testing::ui_eventually([&] { return rail_button(window, "codex") && rail_button(window, "claude"); }))
        << serve->err();
    // The picture shows the chosen agent's models, as its program lists them.
    auto* composer = window->findChild<ComposerWidget*>("composer");
    ASSERT_TRUE(testing::ui_eventually([&] { return !composer->picker().cached_models("codex").empty(); },
                                       std::chrono::seconds(90)))
        << serve->err();
    ASSERT_TRUE(testing::ui_eventually([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* row = top->findChild<QWidget*>("model-row-0"); row && row->isVisible()) return true;
      return false;
    }));
    QWidget* picker = rail_button(window, "codex")->window();
    ASSERT_NE(picker, nullptr);
    if (picker != window) testing::save_shot_with_popup(window, picker, "first-run-agents");
    else testing::save_shot(window, "first-run-agents");
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : picker, Qt::Key_Escape);
    ASSERT_TRUE(testing::ui_eventually([&] { return !rail_button(window, "codex"); }));

    // The service is killed; the desktop starts another, which knows no
    // agents until asked.
    const std::string before = desktop.shell->hub().instance();
    ASSERT_EQ(::kill(serve->pid(), SIGKILL), 0);
    ASSERT_TRUE(testing::ui_eventually([&] { return serve->exited(); }));
    ASSERT_TRUE(testing::ui_eventually(
        [&] {
          const std::string now = desktop.shell->hub().instance();
          return !now.empty() && now != before;
        },
        std::chrono::seconds(120)));
    EXPECT_TRUE(testing::ui_eventually([&] { return offers_agents(desktop); }, kOffered))
        << "agents in the mirror: " << desktop.mirror->state.agents.size();
    ASSERT_TRUE(testing::ui_eventually([&] { return offers_agents(desktop); }));
    QTest::mouseClick(window->findChild<AgentPickerButton*>("agent-picker"), Qt::LeftButton);
    EXPECT_TRUE(testing::ui_eventually([&] { return rail_button(window, "codex") && rail_button(window, "claude"); }));
  }
  // The service the desktop started goes with the test.
  EXPECT_EQ(mirvane({"service", "stop"}).code, 0);
}

}  // namespace
}  // namespace mirvane::desktop
