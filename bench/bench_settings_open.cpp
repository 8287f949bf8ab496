// Opening the Settings window over the workspace's main window (a few
// threads in the sidebar, none open) and showing every page once, against
// a bare QWidget overlay of the same size with a frame child where the
// Settings frame goes: the time to the first painted frame, the time until
// every page has been painted once, and the resident memory each adds (at
// the first paint, and once every page was shown). Each open is the first
// of its process, so the benchmark runs itself as a child kOpens times
// (each child opens the bare overlay first, then Settings, once the display
// shows the window) and reports the medians, each ratio the median of the
// children's own ratios. On a private X display (Xvfb) when one can be
// started, else Qt's offscreen platform.
#include "event_loop.h"
#include "main_window_bench.h"
#include "resident_memory.h"
#include "desktop/keymap/keymap.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_calls_stub.h"
#include "desktop/settings/settings_pages.h"
#include "desktop/settings/settings_window.h"
#include "percentile.h"
#include "platform/process.h"
#include "xvfb.h"

#include <QApplication>
#include <QWindow>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mirvane;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 820;
constexpr int kOpens = 9;
constexpr const char* kOneOpen = "--one-open";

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

// One child's opens: the bare overlay's, then Settings', printed on one
// "open" line for the parent.
int one_open(int argc, char** argv) {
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
  std::printf("open %s %.3f %.3f %ld %ld %.3f %.3f %ld %ld\n", qPrintable(QGuiApplication::platformName()),
              ours.first_paint_ms, ours.all_pages_ms, ours.first_rss_kib, ours.rss_kib, bare.first_paint_ms,
              bare.all_pages_ms, bare.first_rss_kib, bare.rss_kib);
  return 0;
}

struct Open {
  std::string platform;
  Result ours;
  Result bare;
};

// Runs this benchmark once as a child; its "open" line, or nothing when it
// could not start or ended without one (said on standard error).
std::optional<Open> child_open() {
  platform::ProcessSetup setup;
  setup.argv = {"/proc/self/exe", kOneOpen};
  setup.die_with_parent = true;
  auto child = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::pipe,
                                             platform::StdioMode::inherit});
  if (!child.ok()) {
    std::fprintf(stderr, "cannot start a child: %s\n", child.error().full().c_str());
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(child->stdout_fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(child->stdout_fd);
  (void)platform::wait_child(child->pid);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("open ", 0) != 0) continue;
    std::istringstream in(line.substr(5));
    Open o;
    in >> o.platform >> o.ours.first_paint_ms >> o.ours.all_pages_ms >> o.ours.first_rss_kib >> o.ours.rss_kib >>
        o.bare.first_paint_ms >> o.bare.all_pages_ms >> o.bare.first_rss_kib >> o.bare.rss_kib;
    if (in) return o;
  }
  std::fprintf(stderr, "a child ended without its open line\n");
  return std::nullopt;
}

// The median over the opens of `of` for Settings and for the bare overlay,
// and the median of the opens' own ratios (those with a bare figure above
// zero).
struct Medians {
  double ours = 0;
  double bare = 0;
  double ratio = 0;
};

template <typename Of>
Medians medians(const std::vector<Open>& opens, Of of) {
  std::vector<double> ours, bare, ratios;
  for (const Open& o : opens) {
    const auto a = static_cast<double>(of(o.ours));
    const auto b = static_cast<double>(of(o.bare));
    ours.push_back(a);
    bare.push_back(b);
    if (b > 0) ratios.push_back(a / b);
  }
  return {percentile(ours, 50), percentile(bare, 50), percentile(ratios, 50)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kOneOpen) == 0) return one_open(argc, argv);
  std::vector<Open> opens;
  for (int i = 0; i < kOpens; ++i)
    if (auto o = child_open()) opens.push_back(std::move(*o));
  if (opens.size() != static_cast<size_t>(kOpens)) return 1;
  const Medians first = medians(opens, [](const Result& r) { return r.first_paint_ms; });
  const Medians all = medians(opens, [](const Result& r) { return r.all_pages_ms; });
  const Medians first_rss = medians(opens, [](const Result& r) { return r.first_rss_kib; });
  const Medians rss = medians(opens, [](const Result& r) { return r.rss_kib; });
  std::printf("platform: %s; medians of %d processes, one first open each\n", opens.front().platform.c_str(), kOpens);
  std::printf("settings window: first paint %.1f ms (rss +%.0f KiB), all %zu pages %.1f ms, rss +%.0f KiB\n",
              first.ours, first_rss.ours, desktop::kSettingsPageCount, all.ours, rss.ours);
  std::printf("bare overlay: first paint %.1f ms (rss +%.0f KiB), %zu repaints %.1f ms, rss +%.0f KiB\n", first.bare,
              first_rss.bare, desktop::kSettingsPageCount, all.bare, rss.bare);
  std::printf("first paint ratio: %.2f\n", first.ratio);
  std::printf("all pages ratio: %.2f\n", all.ratio);
  std::printf("first paint rss ratio: %.2f\n", first_rss.ratio);
  std::printf("rss ratio: %.2f\n", rss.ratio);
  return 0;
}
