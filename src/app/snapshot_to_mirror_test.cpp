// The service's snapshot replies read by the desktop's mirror, through the
// JSON text between them: the contract of the two programs' halves, tested
// above both.
#include "core/hub/actor/revision_log.h"
#include "core/hub/desktop/snapshot_builder.h"
#include "core/links/live/feed_testing.h"
#include "desktop/mirror/apply_snapshot.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using core::HubEvent;
using core::feed_testing::thread_with;

// The service's replies as the desktop pulls them: the preferences a
// following reply leaves out stay as the last one that carried them set
// them, and a change reaches the mirror.
TEST(ApplySnapshot, PreferencesLeftOutOfAPullStayAsLastSent) {
  mirvane::testing::TempHome home;
  core::HubState service;
  service.store.threads = {thread_with(1, 3)};
  service.store.prefs.theme = "light";
  core::DeltaCache cache;
  HubMirror m;
  auto pull = [&] {
    codec::Value p = codec::Value::object();
    p.set("deltas", codec::Value(true));
    if (m.revision != 0) {
      p.set("instance", codec::Value(m.instance));
      p.set("since", codec::Value(m.revision));
    }
    const std::string text = codec::to_json(core::build_snapshot(service, p, cache).value()).value();
    return apply_hub_snapshot_text(m, text, {}).outcome;
  };
  ASSERT_EQ(pull(), MirrorUpdate::Outcome::Applied);
  struct Step {
    std::string name;
    std::function<void(core::HubState&)> change;
    std::optional<std::string> theme;
  };
  const std::vector<Step> steps = {
      {"unchanged", [](core::HubState&) {}, "light"},
      {"theme changed", [](core::HubState& h) { h.store.prefs.theme = "dark"; }, "dark"},
      {"a thread changed", [](core::HubState& h) { h.store.threads[0].title = "renamed"; }, "dark"},
      {"theme unset", [](core::HubState& h) { h.store.prefs.theme.reset(); }, std::nullopt},
      {"unchanged again", [](core::HubState&) {}, std::nullopt},
  };
  for (const auto& step : steps) {
    step.change(service);
    core::revision_log_push(HubEvent::thread_changed(1));
    core::revision_log_push(std::nullopt);
    ASSERT_EQ(pull(), MirrorUpdate::Outcome::Applied) << step.name;
    EXPECT_EQ(m.state.store.prefs, service.store.prefs) << step.name;
    EXPECT_EQ(m.state.store.prefs.theme, step.theme) << step.name;
    EXPECT_EQ(m.state.store.threads.front().title, service.store.threads.front().title) << step.name;
  }
}

}  // namespace
}  // namespace mirvane::desktop
