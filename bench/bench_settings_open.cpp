// Opening the Settings window over the workspace's main window (a few
// threads in the sidebar, none open) and showing every page once, against
// a bare QWidget overlay of the same size with a frame child where the
// Settings frame goes: the time to the first painted frame, the time until
// every page has been painted once, and the resident memory each adds (at
// the first paint, and once every page was shown). On a private X display
// (Xvfb) when one can be started, else Qt's offscreen platform; one run,
// one process, the bare overlay first, both once the display shows the
// window.
#include "event_loop.h"
#include "main_window_bench.h"
#include "resident_memory.h"
#include "desktop/keymap/keymap.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_calls_stub.h"
#include "desktop/settings/settings_pages.h"
#include "desktop/settings/settings_window.h"
#include "xvfb.h"

#include <QApplication>
#include <QWindow>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using namespace mirvane;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 820;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Runs what is posted and paints `w` now.
void paint(QWidget* w) {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  w->repaint();
  QApplication::processEvents();
}

struct Result {
  double first_paint_ms = 0;
  double all_pages_ms = 0;
  // Added by the first paint, and once every page was shown.
  long first_rss_kib = 0;
  long rss_kib = 0;
};

Result run_bare(QWidget& main) {
  const long before = resident_kib();
  const auto start = Clock::now();
  auto* overlay = new QWidget(&main);
  overlay->setGeometry(main.rect());
  overlay->setAutoFillBackground(true);
  auto* frame = new QWidget(overlay);
  frame->setAutoFillBackground(true);
  frame->setGeometry((kWidth - desktop::kSettingsFrameWidth) / 2,
                     static_cast<int>(desktop::settings_top_offset(static_cast<float>(kHeight))),
                     desktop::kSettingsFrameWidth, desktop::settings_frame_height(kHeight));
  // A window that is not exposed yet paints nothing, and a first paint
  // that painted nothing is no figure.
  PaintCounter painted;
  overlay->installEventFilter(&painted);
  overlay->show();
  paint(overlay);
  if (painted.paints == 0) std::fprintf(stderr, "the bare overlay's first paint painted nothing\n");
  Result r;
  r.first_paint_ms = ms_since(start);
  r.first_rss_kib = resident_kib() - before;
  // The bare overlay has one page: painting it again for each.
  for (size_t i = 0; i < desktop::kSettingsPageCount; ++i) paint(overlay);
  r.all_pages_ms = ms_since(start);
  r.rss_kib = resident_kib() - before;
  delete overlay;
  return r;
}

Result run_settings(QWidget& main) {
  const long before = resident_kib();
  desktop::Keymap keymap{std::nullopt};
  desktop::Settings settings(std::make_shared<desktop::SettingsCallsStub>(), keymap);
  desktop::SettingsHooks hooks;
  hooks.current_theme = [] { return std::string("system"); };
  const auto start = Clock::now();
  desktop::SettingsWindow* window = desktop::open_settings_window(&main, settings, std::move(hooks));
  PaintCounter painted;
  window->installEventFilter(&painted);
  paint(window);
  if (painted.paints == 0) std::fprintf(stderr, "the settings window's first paint painted nothing\n");
  Result r;
  r.first_paint_ms = ms_since(start);
  r.first_rss_kib = resident_kib() - before;
  for (size_t i = 0; i < desktop::kSettingsPageCount; ++i) {
    settings.select_page(static_cast<desktop::SettingsPage>(i));
    paint(window);
  }
  r.all_pages_ms = ms_since(start);
  r.rss_kib = resident_kib() - before;
  delete window;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<testing::Xvfb> x;
  if (std::system("command -v Xvfb >/dev/null 2>&1") == 0) {
    x.emplace();
    if (x->ok()) ::setenv("DISPLAY", x->display().c_str(), 1);
  }
  if (!x || !x->ok()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  desktop::MirrorState state;
  state.store.prefs.tab = "chats";
  for (int i = 1; i <= 12; ++i) {
    core::Thread t;
    t.id = static_cast<uint64_t>(i);
    t.title = "Thread " + std::to_string(i);
    state.store.threads.push_back(std::move(t));
  }
  BenchMainWindow workspace(state);
  QWidget& main = *workspace.window;
  main.resize(kWidth, kHeight);
  // Settings opens over a window the display shows: until the display
  // exposes it, nothing over it paints.
  turn_loop_until([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }, 10000);
  paint(&main);
  turn_loop_until([] { return false; }, 200);

  const Result bare = run_bare(main);
  const Result ours = run_settings(main);
  std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
  std::printf("settings window: first paint %.1f ms (rss +%ld KiB), all %zu pages %.1f ms, rss +%ld KiB\n",
              ours.first_paint_ms, ours.first_rss_kib, desktop::kSettingsPageCount, ours.all_pages_ms, ours.rss_kib);
  std::printf("bare overlay: first paint %.1f ms (rss +%ld KiB), %zu repaints %.1f ms, rss +%ld KiB\n",
              bare.first_paint_ms, bare.first_rss_kib, desktop::kSettingsPageCount, bare.all_pages_ms, bare.rss_kib);
  if (bare.first_paint_ms > 0) std::printf("first paint ratio: %.2f\n", ours.first_paint_ms / bare.first_paint_ms);
  if (bare.all_pages_ms > 0) std::printf("all pages ratio: %.2f\n", ours.all_pages_ms / bare.all_pages_ms);
  if (bare.first_rss_kib > 0)
    std::printf("first paint rss ratio: %.2f\n", static_cast<double>(ours.first_rss_kib) / bare.first_rss_kib);
  if (bare.rss_kib > 0) std::printf("rss ratio: %.2f\n", static_cast<double>(ours.rss_kib) / bare.rss_kib);
  return 0;
}
