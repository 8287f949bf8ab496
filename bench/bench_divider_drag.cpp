// 200 steps of dragging the sidebar divider of a main window whose sidebar
// lists 10,000 threads, each step laid out and painted, against a
// QSplitter holding like widgets (a 10,000-row list beside a column) moved
// the same 200 steps. Qt's offscreen platform, one process.
#include "offscreen_ratio_main.h"
#include "desktop/mirror/mirror_state.h"
#include "main_window_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace mirvane;

constexpr int kThreads = 10000;
constexpr int kSteps = 200;

// Lays out and paints what changed, as the event loop would.
void settle(QWidget* window) {
  QApplication::sendPostedEvents();
  window->grab();
}

desktop::MirrorState& state() {
  static desktop::MirrorState s = [] {
    desktop::MirrorState st;
    st.store.prefs.tab = "chats";
    for (int i = 1; i <= kThreads; ++i) {
      core::Thread t;
      t.id = static_cast<uint64_t>(i);
      t.title = "Thread " + std::to_string(i);
      st.store.threads.push_back(std::move(t));
    }
    return st;
  }();
  return s;
}

void BM_WorkspaceDividerDrag(benchmark::State& bench) {
  BenchMainWindow bench_window(state());
  desktop::MainWindow& window = *bench_window.window;
  settle(&window);
  for (auto _ : bench) {
    for (int i = 0; i < kSteps; ++i) {
      window.workspace()->resize_panel(desktop::PanelDivider::Sidebar, 1400, static_cast<float>(220 + i * 2));
      settle(&window);
    }
  }
}

void BM_SplitterDrag(benchmark::State& bench) {
  QSplitter splitter;
  auto* list = new QListWidget(&splitter);
  list->setUniformItemSizes(true);
  for (int i = 1; i <= kThreads; ++i) list->addItem("Thread " + QString::number(i));
  auto* column = new QWidget(&splitter);
  new QVBoxLayout(column);
  splitter.resize(1400, 900);
  splitter.show();
  settle(&splitter);
  for (auto _ : bench) {
    for (int i = 0; i < kSteps; ++i) {
      const int x = 220 + i * 2;
      splitter.setSizes({x, 1400 - x});
      settle(&splitter);
    }
  }
}

BENCHMARK(BM_WorkspaceDividerDrag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SplitterDrag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return offscreen_ratio_main(argc, argv, "BM_WorkspaceDividerDrag", "BM_SplitterDrag",
                              "main window divider drag / QSplitter, " + std::to_string(kSteps) + " steps");
}
