// A 10,000-item thread (replies with code and tables, thinking, tool calls
// with long outputs, generated images) opened in the conversation view to
// its painted end and scrolled from the end to the top in 120 px frames,
// against Debian's chromium loading the same transcript as static HTML
// made by the cmark-gfm command, headless, to its first screenshot. The
// view's scroll frames are timed one by one (p50, p99) and its resident
// memory is reported. Qt's offscreen platform, one process.
#include "resident_memory.h"
#include "offscreen_ratio_main.h"

#include "long_thread.h"
#include "desktop/conversation/conversation_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace mirvane;

using bench_thread::big_thread;
using bench_thread::kItems;
using bench_thread::work_dir;
constexpr int kScrollFrames = 100;

// The same transcript as Markdown, for cmark-gfm.
std::filesystem::path html_file() {
  static const std::filesystem::path html = [] {
    const std::filesystem::path md = work_dir() / "thread.md";
    {
      std::ofstream out(md);
      for (const core::ChatItem& item : big_thread().items) {
        if (const auto* m = item.get<core::UserMessage>()) out << "> " << m->text << "\n\n";
        if (const auto* a = item.get<core::AssistantItem>()) out << a->text << "\n";
        if (const auto* t = item.get<core::ThinkingItem>()) out << "*" << t->text << "*\n\n";
        if (const auto* tool = item.get<core::ToolItem>()) {
          if (!tool->images.empty()) out << "![image](" << tool->images.front().string() << ")\n\n";
          if (tool->output) out << "```\n" << *tool->output << "```\n\n";
        }
      }
    }
    const std::filesystem::path body = work_dir() / "body.html";
    const std::string cmd = "cmark-gfm -e table -e autolink -e strikethrough " + md.string() + " > " +
                            body.string();
    if (std::system(cmd.c_str()) != 0) return std::filesystem::path();
    const std::filesystem::path page = work_dir() / "thread.html";
    std::ofstream out(page);
    out << "<!doctype html><meta charset=utf-8><body style='max-width:720px;margin:auto'>";
    std::ifstream in(body);
    out << in.rdbuf() << "</body>";
    return page;
  }();
  return html;
}

// Lays out and paints what changed, and deletes the rows the list let go
// of, as the event loop would between frames.
void settle(QWidget* w) {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  (void)w->grab();
}

void BM_ConversationOpen(benchmark::State& bench) {
  const core::Thread& thread = big_thread();
  for (auto _ : bench) {
    desktop::ConversationView view;
    view.resize(1000, 800);
    view.show();
    view.show_thread(thread, desktop::ThreadActivity{});
    settle(&view);
  }
  bench.counters["rss_kib"] = static_cast<double>(resident_kib());
}

void BM_ConversationScroll(benchmark::State& bench) {
  desktop::ConversationView view;
  view.resize(1000, 800);
  view.show();
  view.show_thread(big_thread(), desktop::ThreadActivity{});
  settle(&view);
  std::vector<double> frames;
  for (auto _ : bench) {
    QScrollBar* bar = view.list()->verticalScrollBar();
    for (int i = 0; i < kScrollFrames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      bar->setValue(std::max(bar->minimum(), bar->value() - 120));
      settle(&view);
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) {
    bench.counters["frame_p50_ms"] = frames[frames.size() / 2];
    bench.counters["frame_p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  }
  bench.counters["rss_kib"] = static_cast<double>(resident_kib());
}

void BM_ChromiumOpen(benchmark::State& bench) {
  const std::filesystem::path page = html_file();
  if (page.empty()) {
    bench.SkipWithError("cmark-gfm failed");
    return;
  }
  const std::string shot = (work_dir() / "shot.png").string();
  const std::string cmd = "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                          "--window-size=1000,800 --screenshot=" + shot + " file://" + page.string() +
                          " >/dev/null 2>&1";
  for (auto _ : bench) {
    if (std::system(cmd.c_str()) != 0) {
      bench.SkipWithError("chromium failed");
      return;
    }
  }
}

BENCHMARK(BM_ConversationOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ConversationScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ChromiumOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return offscreen_ratio_main(argc, argv, "BM_ConversationOpen", "BM_ChromiumOpen",
                              "conversation view open / chromium static HTML open, " + std::to_string(kItems) +
                                  " items");
}
