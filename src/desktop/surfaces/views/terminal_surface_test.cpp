// The terminal surface with real shells of this computer: it starts in the
// context's folder, a new shell replaces it only when the place changes,
// a detached one keeps its shell and runs its command, and a device's
// terminal is a session of that device, ended when it cannot be had.
#include "base/codec/codec.h"
#include "desktop/kit/kit_test_app.h"
#include "desktop/surfaces/views/terminal_surface.h"
#include "desktop/terminal/terminal_view.h"
#include "offscreen_app.h"
#include "scoped_env.h"
#include "scripted_pty.h"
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

TEST(TerminalSurface, SurfaceTerminalIdsFollowTheirKeyOnly) {
  const std::optional<std::string> none;
  const std::string box_a = terminal_surface_id("box", fs::path("/srv/a"), none);
  EXPECT_EQ(box_a, terminal_surface_id("box", fs::path("/srv/a"), none)) << "the same key, the same id";
  ASSERT_EQ(box_a.size(), 24u);
  EXPECT_TRUE(box_a.starts_with("surface-"));
  EXPECT_EQ(box_a.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  const std::string others[] = {
      terminal_surface_id("box", fs::path("/srv/b"), none),
      terminal_surface_id("box", std::nullopt, none),
      terminal_surface_id(none, fs::path("/srv/a"), none),
      terminal_surface_id("box", fs::path("/srv/a"), std::string("b1")),
      // The parts are framed: moving bytes from one to the next changes it.
      terminal_surface_id("bo", fs::path("x/srv/a"), none),
  };
  for (const auto& other : others) EXPECT_NE(other, box_a);
}

// A device's surface terminal is the persistent terminal of its (device,
// folder) key there: the same key attaches to the same session again, and
// leaving it ends nothing; with a bot it is a shell opened there.
TEST(TerminalSurface, ADevicesSurfaceTerminalIsThePersistentTerminalOfItsKey) {
  testing::offscreen_app();
  mirvane::testing::TempHome home;
  mirvane::testing::ScriptedPty service([](mirvane::testing::Ws& ws, int) {
    mirvane::testing::send(ws, "{}", true);
    while (mirvane::testing::read_message(ws)) {
    }
  });
  mirvane::testing::RoadToScripted road(service.port());
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  SurfaceContext context;
  context.device = "box";
  context.folder = "/srv/a";
  auto surface = std::make_unique<TerminalSurface>(context, theme);
  surface->widget()->resize(600, 300);
  surface->widget()->show();
  auto requests = [&](size_t n) {
    EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return service.requests().size() >= n; }));
    return service.requests();
  };
  auto attach_id = [](const std::string& request) {
    auto v = base::codec::parse_value(request);
    const base::codec::Value* attach = v.ok() ? v->find("attach") : nullptr;
    const base::codec::Value* id = attach ? attach->find("id") : nullptr;
    return id && id->is_string() ? id->as_string() : std::string();
  };
  const std::string at_a = terminal_surface_id("box", fs::path("/srv/a"), std::nullopt);
  EXPECT_EQ(attach_id(requests(1)[0]), at_a);
  context.folder = "/srv/b";
  surface->set_context(context);
  EXPECT_EQ(attach_id(requests(2)[1]), terminal_surface_id("box", fs::path("/srv/b"), std::nullopt));
  context.folder = "/srv/a";
  surface->set_context(context);
  EXPECT_EQ(attach_id(requests(3)[2]), at_a) << "the same key reaches the same session";

  context.bot = "b1";
  surface->set_context(context);
  const std::string opened = requests(4)[3];
  EXPECT_TRUE(opened.starts_with(R"({"open":{"cwd":"/srv/a","bot":"b1",)")) << opened;
  surface.reset();
  // No session was ended: every request was an attach or an open.
  for (const auto& request : service.requests())
    EXPECT_TRUE(request.starts_with(R"({"attach")") || request.starts_with(R"({"open")")) << request;
}

}  // namespace
}  // namespace mirvane::desktop
