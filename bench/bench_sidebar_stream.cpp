// 200 hub events of one streaming thread (its reply grows, its time moves)
// in a main window whose sidebar lists 5,000 threads in 50 projects, each
// event taken to the sidebar's next painted frame, against a
// QStandardItemModel changing one row of a 5,000-row QListView as often.
// Qt's offscreen platform, one process.
#include "offscreen_ratio_main.h"
#include "desktop/mirror/mirror_state.h"
#include "main_window_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QStandardItemModel>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace mirvane;

constexpr int kThreads = 5000;
constexpr int kProjects = 50;
constexpr int kEvents = 200;

// Runs what the event posted and paints, as the event loop would.
void settle(QWidget* window) {
  QApplication::processEvents();
  window->grab();
}

desktop::MirrorState& state() {
  static desktop::MirrorState s = [] {
    desktop::MirrorState st;
    for (int i = 1; i <= kThreads; ++i) {
      core::Thread t;
      t.id = static_cast<uint64_t>(i);
      t.title = "Thread " + std::to_string(i);
      t.project = "/work/project-" + std::to_string(i % kProjects);
      t.updated_at = static_cast<uint64_t>(i);
      t.items.push_back(core::ChatItem(core::UserMessage{"question " + std::to_string(i)}));
      t.items.push_back(core::ChatItem(core::AssistantItem{"answer"}));
      st.store.threads.push_back(std::move(t));
    }
    return st;
  }();
  return s;
}

void BM_SidebarStreamingEvent(benchmark::State& bench) {
  BenchMainWindow bench_window(state());
  desktop::MainWindow& window = *bench_window.window;
  settle(&window);
  core::Thread& streaming = state().store.threads[kThreads / 2];
  state().running.insert(streaming.id);
  uint64_t now = kThreads;
  for (auto _ : bench) {
    for (int i = 0; i < kEvents; ++i) {
      streaming.items.back().get<core::AssistantItem>()->text += " more";
      streaming.updated_at = ++now;
      bench_window.hub->changed.notify();
      settle(&window);
    }
  }
  state().running.erase(streaming.id);
}

void BM_ListViewRowChange(benchmark::State& bench) {
  QStandardItemModel model;
  for (int i = 1; i <= kThreads; ++i) model.appendRow(new QStandardItem("Thread " + QString::number(i)));
  QListView view;
  view.setUniformItemSizes(true);
  view.setModel(&model);
  view.resize(1400, 900);
  view.show();
  settle(&view);
  QStandardItem* row = model.item(kThreads / 2);
  QString text = row->text();
  for (auto _ : bench) {
    for (int i = 0; i < kEvents; ++i) {
      text += QStringLiteral(" more");
      row->setText(text);
      settle(&view);
    }
  }
}

BENCHMARK(BM_SidebarStreamingEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ListViewRowChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return offscreen_ratio_main(argc, argv, "BM_SidebarStreamingEvent", "BM_ListViewRowChange",
                              "sidebar after a streaming thread's event / one QListView row change, " +
                                  std::to_string(kThreads) + " threads, " + std::to_string(kEvents) + " events");
}
