// The terminal surface with real shells of this computer: it starts in the
// context's folder, a new shell replaces it only when the place changes,
// a detached one keeps its shell and runs its command, and a device's
// terminal is a session of that device, ended when it cannot be had.
#include "desktop/kit/kit_test_app.h"
#include "desktop/surfaces/views/terminal_surface.h"
#include "desktop/terminal/terminal_view.h"
#include "offscreen_app.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <QTest>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

std::string screen_text(TerminalView& v) {
  std::lock_guard lock(v.shared().mu);
  return v.shared().screen.text(v.rows());
}

bool screen_shows(TerminalSurface& s, const std::string& text) {
  return mirvane::testing::ui_eventually(
      [&] { return s.terminal() && screen_text(*s.terminal()).find(text) != std::string::npos; });
}

TEST(TerminalSurface, CommandTitles) {
  const std::pair<const char*, const char*> cases[] = {
      {"npm test", "npm test"},
      {"bash -lc 'npm run dev'", "npm run dev"},
      {"'/usr/local/bin/node' server.js", "node"},
      {"C:\\Tools\\'codex.exe'", "codex"},
      {"run 'C:\\bin\\setup.cmd'", "setup"},
      {"echo 'half", "echo 'half"},
      {"/opt/tool/run.sh", "run.sh"},
  };
  for (const auto& [command, title] : cases) EXPECT_EQ(command_title(command), title) << command;
}

TEST(TerminalSurface, FollowsThePlaceAndKeepsItsShellOtherwise) {
  testing::offscreen_app();
  mirvane::testing::TempDir a, b;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  SurfaceContext context;
  context.folder = a.path();
  TerminalSurface surface(context, theme);
  surface.widget()->resize(600, 300);
  surface.widget()->show();
  ASSERT_NE(surface.terminal(), nullptr) << surface.message();
  surface.terminal()->write_input("pwd\r");
  EXPECT_TRUE(screen_shows(surface, fs::canonical(a.path()).string()));

  TerminalView* first = surface.terminal();
  context.repo_root = a.path();
  context.display_folder = "/elsewhere";
  surface.set_context(context);
  EXPECT_EQ(surface.terminal(), first);

  context.folder = b.path();
  surface.set_context(context);
  ASSERT_NE(surface.terminal(), nullptr);
  surface.terminal()->write_input("pwd\r");
  EXPECT_TRUE(screen_shows(surface, fs::canonical(b.path()).string()));

  // A device no service can reach: its terminal shows why and ends.
  context.device = "peer-1";
  surface.set_context(context);
  ASSERT_NE(surface.terminal(), nullptr);
  EXPECT_NE(surface.terminal(), first);
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return surface.terminal()->has_exited(); }))
      << screen_text(*surface.terminal());
}

TEST(TerminalSurface, DetachedRunsItsCommandInThreadsAndIgnoresTheContext) {
  testing::offscreen_app();
  mirvane::testing::TempHome home;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  auto surface = TerminalSurface::open_detached(std::nullopt, std::string("echo made-$((6*7)); pwd"), theme);
  surface->widget()->resize(600, 300);
  surface->widget()->show();
  ASSERT_NE(surface->terminal(), nullptr) << surface->message();
  ASSERT_TRUE(surface->folder().has_value());
  EXPECT_TRUE(fs::is_directory(*surface->folder()));
  EXPECT_EQ(surface->folder()->filename(), "threads");
  EXPECT_TRUE(screen_shows(*surface, "made-42"));
  TerminalView* shell = surface->terminal();
  SurfaceContext other;
  other.folder = "/tmp";
  surface->set_context(other);
  EXPECT_EQ(surface->terminal(), shell);
}

}  // namespace
}  // namespace mirvane::desktop
