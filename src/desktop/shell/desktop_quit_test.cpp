// Ending the desktop against a real `mirvane serve`: closing the last
// window and `Quit` leave the service running unless `run_in_background`
// is stored as false; `QuitCompletely` always stops it. The shell runs in
// this process on Qt's offscreen platform.
#include "desktop/shell/desktop_app.h"

#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/db/settings.h"
#include "core/links/service_ctl/service_command.h"
#include "desktop/actions/app_actions.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/mirror_apply.h"
#include "offscreen_app.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <optional>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The first snapshot, asked for as the start-up asks for it.
base::Result<std::string> first_snapshot() {
  codec::Value params = codec::Value::object();
  params.set("deltas", codec::Value(true));
  return core::service_command(std::nullopt, core::command_desktop("snapshot", params));
}

TEST(DesktopQuit, TheServiceStaysUnlessTurnedOffOrQuitCompletely) {
  enum class How { close_last_window, quit, quit_completely };
  struct Case {
    const char* name;
    std::optional<bool> run_in_background;
    How how;
    bool service_stops;
  } cases[] = {
      {"last window, setting absent", std::nullopt, How::close_last_window, false},
      {"last window, setting false", false, How::close_last_window, true},
      {"quit, setting true", true, How::quit, false},
      {"quit, setting false", false, How::quit, true},
      {"quit completely, setting absent", std::nullopt, How::quit_completely, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    testing::ServeChild serve(home);
    ASSERT_TRUE(serve.wait_ready()) << serve.err();
    if (c.run_in_background) {
      ASSERT_TRUE(core::db_write_run_in_background(*c.run_in_background).ok());
    }
    auto attached = start_or_attach_service(true, MIRVANE_EXE);
    ASSERT_TRUE(attached.ok()) << attached.error().full();
    auto first = first_snapshot();
    ASSERT_TRUE(first.ok()) << first.error().full();

    testing::OffscreenApp app;
    app.app().setQuitOnLastWindowClosed(false);
    DesktopLaunch launch;
    auto mirror = std::make_shared<HubMirror>();
    launch.apply = mirror_apply(mirror);
    launch.state = [mirror] { return static_cast<const MirrorState*>(&mirror->state); };
    auto applied = launch.apply(first.value());
    ASSERT_TRUE(applied.ok()) << applied.error().full();
    launch.first = std::move(applied.value());
    auto shell = std::make_unique<DesktopShell>(std::move(launch));
    ASSERT_EQ(shell->windows().windows().size(), 1u);
    QTimer::singleShot(0, [&] {
      if (c.how == How::close_last_window) shell->windows().windows().front()->close();
      if (c.how == How::quit) shell->keys().dispatch(nullptr, actions::Quit.name);
      if (c.how == How::quit_completely) shell->keys().dispatch(nullptr, actions::QuitCompletely.name);
    });
    // Bounds a failure only: the application should end by itself.
    QTimer::singleShot(std::chrono::minutes(3), [] { QCoreApplication::exit(99); });
    EXPECT_EQ(app.app().exec(), 0);
    // The service has stopped by the time the application ends.
    if (c.service_stops) {
      EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
    } else {
      EXPECT_FALSE(serve.exited());
    }
    if (!c.service_stops) {
      EXPECT_TRUE(core::service_stop_running().ok());
    }
    // The link task ends before the application goes.
    shell->release();
    EXPECT_TRUE(testing::ui_eventually([&] { return shell->link_finished(); }));
    shell.reset();
  }
}

}  // namespace
}  // namespace mirvane::desktop
