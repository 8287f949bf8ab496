// The usage panel over one snapshot of 350,000 events (90 days, five
// agents, fifteen models): a click on a period button until the panel's
// next frame is painted, against one bare pass summing the same events'
// tokens for that period; and the resident memory of a process showing the
// open panel against the smallest Qt program that shows a window (each a
// process of its own, started anew per iteration). Qt's offscreen platform
// unless QT_QPA_PLATFORM names another (run under xvfb-run with "xcb").
#include "paint_probe.h"
#include "painted_child.h"
#include "ratio_reporter.h"
#include "core/links/usage/usage_summary.h"
#include "desktop/usage/usage_panel.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace mirvane;
namespace platform = mirvane::platform;

// Measures what the usage panel costs in time and memory over synthetic events. The executable
// plays two parts: started with --panel-child it shows one panel and runs Qt's event loop,
// otherwise it runs the benchmarks, and BM_UsagePanelOpen starts it again in the first part. Both
// parts build their data with snapshots() and hand it to a model through panel_model(). The
// QApplication in main must exist before a benchmark creates widgets; after the run main divides
// the reporter's figures, and BM_Summary enters neither ratio.
constexpr int kEvents = 350000;
// Each label completes a button's object name and sits at the index BM_BareSum casts to
// core::UsageRange, so this order must match that enum for the switch and the bare pass to cover
// the same periods.
const char* const kRanges[] = {"Past 24h", "7 days", "30 days", "90 days"};

int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The agent keys are the same five strings snapshots() gives its events, and BM_Summary takes its
// keys from here, so change both lists together.
struct Sources : desktop::UsagePanelSources {
  std::vector<std::string> enabled_agents_for(const std::optional<std::string>&) const override {
    return {"claude", "codex", "gemini", "opencode", "pi"};
  }
  std::vector<core::peer::Device> devices() const override { return {}; }
  std::vector<core::Thread> threads_of(const std::optional<std::string>&) const override { return {}; }
  std::optional<desktop::UsageAgentNames> device_agents(const std::optional<std::string>&) const override {
    return std::nullopt;
  }
  std::string local_device_name() const override { return "bench"; }
};

desktop::UsageSnapshotList snapshots(int64_t now) {
  static const char* const agents[] = {"claude", "codex", "gemini", "opencode", "pi"};
  static const char* const models[] = {"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5",
                                       "gpt-5-codex",       "gpt-5",           "gpt-5-mini",
                                       "gemini-2.5-pro",    "gemini-2.5-flash", "gemini-3-pro",
                                       "kimi-k2",           "qwen3-coder",     "glm-4.6",
                                       "unpriced-a",        "unpriced-b",      "unpriced-c"};
  core::DeviceUsageSnapshot s;
  s.device_name = "bench";
  s.collected_at = now;
  s.events.reserve(kEvents);
  const int64_t span = 90 * 86400;
  for (int i = 0; i < kEvents; ++i) {
    core::UsageEvent e;
    const int a = i % 5;
    // Spreads the events evenly in ascending order, about 22 s apart: i = 0 falls at now - span
    // and the last one 23 s before now, so none lies in the future. The product reaches about
    // 2.7e12, which needs 64 bits.
    e.timestamp = now - span + static_cast<int64_t>(i) * span / kEvents;
    e.agent = agents[a];
    // Each agent owns three neighbouring models, so the order of both tables matters: i = 7 gives
    // a = 2 and 7 / 5 % 3 = 1, hence models[7], gemini-2.5-flash for gemini.
    e.model = models[a * 3 + (i / 5) % 3];
    // Forty consecutive events share a session id, eight from each agent, which makes 8,750 ids.
    e.session_id = "s-" + std::to_string(i / 40);
    e.uncached_input = 1000 + i % 700;
    e.cache_read = 20000 + i % 5000;
    e.cache_write = i % 3 ? 0 : 400;
    e.output = 300 + i % 900;
    s.events.push_back(std::move(e));
  }
  core::LimitWindow w;
  w.label = "Session";
  w.remaining_pct = 64;
  w.resets_at = now + 7200;
  w.window_secs = 18000;
  s.limits = {{"claude", {w}, core::LimitStatus::ok()}, {"codex", {w}, core::LimitStatus::ok()}};
  return {std::move(s)};
}

std::shared_ptr<desktop::UsagePanelModel> panel_model(const std::shared_ptr<Sources>& sources) {
  // The refresh callback collects nothing and never calls its done argument, so no refresh adds to
  // the snapshot applied below.
  auto model = std::make_shared<desktop::UsagePanelModel>(
      sources, [](desktop::UsageRefreshRequest, desktop::UsageRefreshDone) {}, [] { return now_secs(); });
  model->apply_cached(snapshots(now_secs()));
  return model;
}

// Lays out and paints what changed, as the event loop would.
void settle(QWidget* window) {
  QApplication::sendPostedEvents();
  // Deferred deletes have to be asked for by type here: no event loop runs during the benchmarks,
  // so widgets released with deleteLater() would otherwise pile up from one iteration to the next.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Renders synchronously into a pixmap that is dropped, so the painting falls inside the timed
  // iteration.
  window->grab();
}

void BM_UsagePanelRangeSwitch(benchmark::State& state) {
  auto sources = std::make_shared<Sources>();
  auto model = panel_model(sources);
  desktop::UsagePanel panel(model);
  panel.resize(1200, 800);
  panel.show();
  // The first layout and paint happen before the loop and are not charged to a switch.
  settle(&panel);
  size_t next = 1;
  for (auto _ : state) {
    auto* button = panel.findChild<QAbstractButton*>(QStringLiteral("usage-r-") + kRanges[next % 4]);
    if (!button) {
      state.SkipWithError("no period button");
      return;
    }
    button->click();
    settle(&panel);
    ++next;
  }
}

void BM_BareSum(benchmark::State& state) {
  const int64_t now = now_secs();
  const auto list = snapshots(now);
  size_t next = 1;
  for (auto _ : state) {
    const auto window = core::usage_window(static_cast<core::UsageRange>(next % 4), now);
    // The window is half open, from the first start up to but excluding its end. Without starts,
    // from becomes now, and since the events all lie earlier the sum is 0.
    const int64_t from = window.starts.empty() ? now : window.starts.front();
    uint64_t tokens = 0;
    for (const auto& s : list)
      for (const auto& e : s.events)
        if (e.timestamp >= from && e.timestamp < window.end)
          tokens += e.uncached_input + e.cache_read + e.cache_write + e.output;
    benchmark::DoNotOptimize(tokens);
    ++next;
  }
}

void BM_Summary(benchmark::State& state) {
  const int64_t now = now_secs();
  const auto list = snapshots(now);
  const std::vector<std::string> keys = Sources().enabled_agents_for(std::nullopt);
  size_t next = 1;
  for (auto _ : state) {
    auto s = core::summarize_usage(list, std::nullopt, keys, std::nullopt, static_cast<core::UsageRange>(next % 4), now);
    benchmark::DoNotOptimize(s);
    ++next;
  }
}

void run_children(benchmark::State& state, std::vector<std::string> argv) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  if (!std::getenv("QT_QPA_PLATFORM")) setup.env["QT_QPA_PLATFORM"] = "offscreen";
  run_painted_children(state, setup);
}

void BM_UsagePanelOpen(benchmark::State& state) {
  run_children(state, {platform::current_executable().value().string(), "--panel-child"});
}

void BM_MinimalQtWindow(benchmark::State& state) { run_children(state, {MINIMAL_QT_WINDOW}); }

// Eight iterations walk the four periods twice (1, 2, 3, 0, 1, 2, 3, 0), so each weighs the same
// in the mean; keep the count a multiple of four, and equal to BM_BareSum's.
BENCHMARK(BM_UsagePanelRangeSwitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_BareSum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_UsagePanelOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_MinimalQtWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The open panel over the snapshot, reporting at its first painted frame.
int panel_child(int argc, char** argv) {
  QApplication app(argc, argv);
  PaintProbe probe([](QWidget* w) { return w->objectName() == QStringLiteral("usage-panel"); });
  // Installed on the application before the panel is shown, so the first paint is not missed; the
  // filter sees other widgets' events too, hence the match on the object name.
  app.installEventFilter(&probe);
  auto sources = std::make_shared<Sources>();
  auto model = panel_model(sources);
  desktop::UsagePanel panel(model);
  panel.resize(1200, 800);
  panel.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the benchmark setup because panel_child creates its own QApplication, and a
  // process may hold just one.
  if (argc > 1 && std::string_view(argv[1]) == "--panel-child") return panel_child(argc, argv);
  // Qt picks its platform plugin while QApplication is constructed, so a later setenv would have
  // no effect.
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double click = reporter.time_of("BM_UsagePanelRangeSwitch");
  const double bare = reporter.time_of("BM_BareSum");
  // Both figures must be above zero, which also guards the division; they share the millisecond
  // unit set at registration.
  if (click > 0 && bare > 0)
    std::printf("ratio period switch to painted frame / bare pass over %d events: %.2f (%.2f ms over %.2f ms)\n",
                kEvents, click / bare, click, bare);
  const double panel = reporter.rss_of("BM_UsagePanelOpen");
  const double minimal = reporter.rss_of("BM_MinimalQtWindow");
  if (panel > 0 && minimal > 0)
    std::printf("ratio resident memory of the open panel / minimal Qt window: %.2f (%.0f KiB over %.0f KiB)\n",
                panel / minimal, panel, minimal);
  benchmark::Shutdown();
  return 0;
}
