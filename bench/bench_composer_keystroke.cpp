// Typing into the composer: one key press to its painted window, with a
// 10,000-item thread open in the conversation view above it and a turn
// streaming into that thread (a reply chunk arrives before every key),
// against a bare QPlainTextEdit alone in a minimal window. Each key is
// timed from its press to the end of the frame that paints it: the
// window's paint and flush of everything dirty by then, in which its text
// area painted (the streamed text reaches the screen on the
// conversation's own flush timer, in the frame of the key it falls due
// with; work the loop runs after that frame, in the same turn, no longer
// holds the key back). Between keys the whole window is rendered,
// untimed, so that each key starts from a painted window. The ratio
// compares the medians; each also reports its slowest key (p99) and the
// process's resident memory. Qt's offscreen platform, one process.
#include "event_loop.h"
#include "offscreen_ratio_main.h"
#include "resident_memory.h"

#include "core/model/threads/thread.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace mirvane;

constexpr int kItems = 10000;
constexpr int kKeys = 50;

core::Thread big_thread() {
  core::Thread t;
  t.id = 1;
  int k = 0;
  while (static_cast<int>(t.items.size()) < kItems) {
    core::UserMessage m;
    m.text = "Please do step " + std::to_string(k);
    t.items.emplace_back(std::move(m));
    core::ToolItem tool;
    tool.id = "t" + std::to_string(k);
    tool.title = "cargo test";
    tool.status = core::ToolStatus::Done;
    tool.output = "ok\n";
    t.items.emplace_back(tool);
    t.items.emplace_back(core::AssistantItem{"Step **" + std::to_string(k) + "** is done.\n\n```\nint x = 1;\n```\n"});
    core::TurnEnd end;
    end.ms = 4200;
    t.items.emplace_back(end);
    ++k;
  }
  // The turn that streams.
  core::UserMessage m;
  m.text = "One more";
  t.items.emplace_back(std::move(m));
  t.items.emplace_back(core::AssistantItem{"Working"});
  return t;
}

void settle(QWidget* window) {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  (void)window->grab();
}

void press(QWidget* target, int i) {
  const QChar c = QChar(u'a' + i % 26);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
  QApplication::sendEvent(target, &up);
}

// A window that notes the end of each frame: its handling of the update
// request in which it paints and flushes what is dirty.
class FrameWindow : public QWidget {
 public:
  std::function<void()> frame_ended;

 protected:
  bool event(QEvent* e) override {
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::UpdateRequest && frame_ended) frame_ended();
    return handled;
  }
};

struct KeyTimes {
  double median = 0;
  double p99 = 0;
};

// Times kKeys key presses into `target`, each after `between` (untimed
// work whose paint the frame then carries), to the frame that paints the
// key in `window`.
KeyTimes keystroke_ms(FrameWindow* window, QPlainTextEdit* target, const std::function<void(int)>& between) {
  PaintCounter painted;
  target->viewport()->installEventFilter(&painted);
  std::vector<double> frames;
  for (int i = 0; i < kKeys; ++i) {
    if (between) between(i);
    const int before = painted.paints;
    std::optional<std::chrono::steady_clock::time_point> shown;
    window->frame_ended = [&] {
      if (!shown && painted.paints > before) shown = std::chrono::steady_clock::now();
    };
    const auto start = std::chrono::steady_clock::now();
    press(target, i);
    turn_loop_until([&] { return shown.has_value(); }, 10000);
    window->frame_ended = nullptr;
    if (!shown) {
      std::fprintf(stderr, "key %d painted nothing\n", i);
      shown = std::chrono::steady_clock::now();
    }
    frames.push_back(std::chrono::duration<double, std::milli>(*shown - start).count());
    settle(window);
  }
  target->viewport()->removeEventFilter(&painted);
  std::sort(frames.begin(), frames.end());
  return {frames[frames.size() / 2], frames[std::min(frames.size() - 1, frames.size() * 99 / 100)]};
}

void report(benchmark::State& bench, const KeyTimes& keys) {
  bench.counters["median_ms"] = keys.median;
  bench.counters["frame_p99_ms"] = keys.p99;
  bench.counters["rss_kib"] = static_cast<double>(resident_kib());
  bench.SetIterationTime(keys.median / 1000.0);
}

void BM_ComposerKeystroke(benchmark::State& bench) {
  core::Thread thread = big_thread();
  FrameWindow window;
  auto* column = new QVBoxLayout(&window);
  auto* conversation = new desktop::ConversationView(&window);
  column->addWidget(conversation, 1);
  auto* composer = new desktop::ComposerWidget(&window);
  column->addWidget(composer);
  window.resize(1000, 800);
  window.show();
  desktop::ThreadActivity activity;
  activity.running = true;
  conversation->show_thread(thread, activity);
  desktop::ComposerContext context;
  context.thread = thread.id;
  context.running = true;
  context.busy = true;
  context.choice_agent = "codex";
  composer->model().set_context(context);
  composer->input()->setFocus();
  settle(&window);
  KeyTimes keys;
  for (auto _ : bench) {
    keys = keystroke_ms(&window, composer->input(), [&](int i) {
      // A reply chunk streams in.
      auto& reply = std::get<core::AssistantItem>(thread.items.back().body);
      reply.text += " chunk " + std::to_string(i);
      conversation->show_thread(thread, activity);
    });
  }
  report(bench, keys);
}

void BM_BarePlainTextEdit(benchmark::State& bench) {
  FrameWindow window;
  auto* column = new QVBoxLayout(&window);
  auto* edit = new QPlainTextEdit(&window);
  column->addWidget(edit);
  window.resize(1000, 800);
  window.show();
  edit->setFocus();
  settle(&window);
  KeyTimes keys;
  for (auto _ : bench) keys = keystroke_ms(&window, edit, nullptr);
  report(bench, keys);
}

BENCHMARK(BM_ComposerKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BarePlainTextEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return offscreen_ratio_main(argc, argv, "BM_ComposerKeystroke", "BM_BarePlainTextEdit",
                              "composer keystroke (10,000-item thread, streaming) / bare QPlainTextEdit, median of " +
                                  std::to_string(kKeys) + " keys",
                              2);
}
