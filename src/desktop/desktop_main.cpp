#include "desktop/desktop_main.h"

#include "platform/process.h"

#include "base/diag.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/links/control_socket/window_listener.h"
#include "core/links/service/user_command.h"
#include "core/links/skills/skill_autolink.h"
#include "core/model/db/settings_keys.h"
#include "core/model/i18n/i18n.h"
#include "desktop/launch_folder.h"
#include "desktop/hub/hub.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/desktop_app.h"
#include "desktop/shell/mirror_apply.h"
#include "desktop/shell/startup_error.h"
#include "desktop/style/font_config_preload.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

constexpr auto kSnapshotRetry = std::chrono::milliseconds(200);

// Attaches and asks for the full first snapshot: the reply's text. No
// window shows a thread yet: every plain thread's transcript may come as its
// end only, the rest asked for when a window shows the thread.
base::Result<std::string> initial_snapshot_fetch() {
  MIRVANE_TRY_STATUS(service_attach());
  codec::Value params = codec::Value::object();
  params.set("deltas", codec::Value(true));
  params.set("withhold", codec::Value(true));
  return core::service_command(std::nullopt, core::command_desktop("snapshot", params));
}

// The first snapshot, fetched, applied to the mirror (which a reply that
// does not read leaves unchanged).
base::Result<HubApplied> initial_snapshot_apply(base::Result<std::string> fetched, const ApplySnapshot& apply) {
  MIRVANE_TRY(text, std::move(fetched));
  return apply(text);
}

// Whether a window can be shown at all: a display server named in the
// environment, or a platform chosen for Qt. Without one nothing is started
// (no service, no lock) and the desktop ends with one line.
bool display_named() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    auto v = platform::get_env(name);
    if (v && !v->empty()) return true;
  }
  return false;
}

}  // namespace

int desktop_main(int argc, char** argv) {
  if (!display_named()) {
    base::tell("cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return 1;
  }
  auto role = core::desktop_single_instance_check();
  if (!role.ok()) desktop_report_error(role.error().full());
  if (!role.value()) return 0;
  base::LockFile lock = std::move(*role.value());
  // Housekeeping beside start-up, which does not wait for it: the agents'
  // built-in skill and the command on PATH. Only the process that becomes
  // the window does it; one that hands over to a running window exits at
  // once.
  blocking_pool_runner()([] {
    core::sync_builtin_skill();
    core::ensure_user_command();
  });
  FontConfigPreload fonts;
  auto requests = core::window_listener_start();

  // The first snapshot goes to the mirror the windows open from, once;
  // nothing is on screen yet, so applying it sends nothing on the lane.
  DesktopLaunch launch;
  launch.requests = requests;
  auto mirror = std::make_shared<HubMirror>();
  // Replies come back to the UI thread, where the lane lives.
  const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  launch.lane = ActLane::create(local_service_transport(), blocking_pool_runner(), post, mirror_diff(mirror));
  launch.apply = mirror_apply(mirror, launch.lane);
  launch.state = [mirror] { return static_cast<const MirrorState*>(&mirror->state); };
  launch.mirror = [mirror] { return mirror.get(); };
  launch.folder = command_line_folder(argc, argv);
  // Asked for while the application starts (the fonts meanwhile load
  // too): the service's answer and Qt's start-up take about as long as
  // each other.
  auto fetch = std::async(std::launch::async, initial_snapshot_fetch);
  const auto finish = [&]() -> std::optional<DesktopLaunch> {
    fonts.wait();
    auto first = initial_snapshot_apply(fetch.get(), launch.apply);
    if (!first.ok()) {
      base::diag_warn(fmt::format("initial snapshot failed ({}); retrying attach", first.error().full()));
      std::this_thread::sleep_for(kSnapshotRetry);
      first = initial_snapshot_apply(initial_snapshot_fetch(), launch.apply);
    }
    if (!first.ok()) {
      core::window_listener_stop();
      lock.release();
      desktop_report_error("Could not open Mirvane.\n\n" + first.error().full());
    }
    // A close request that came while the snapshot loaded ends the start;
    // show requests are dropped, the window is about to open anyway.
    if (requests) {
      std::vector<core::WindowRequest> questions;
      while (auto r = requests->pop(std::chrono::milliseconds(0))) {
        if (r->kind == core::WindowRequest::Kind::close) return std::nullopt;
        if (r->kind != core::WindowRequest::Kind::show) questions.push_back(std::move(*r));
      }
      // Questions wait for the window.
      for (auto& q : questions) requests->push(std::move(q));
    }
    core::i18n_set_language(core::i18n_language_from_setting(core::db_read_language_read_only()));
    launch.first = std::move(first.value());
    return std::move(launch);
  };
  const int code = desktop_app_run(argc, argv, finish);
  core::window_listener_stop();
  return code;
}

}  // namespace mirvane::desktop
