// A bot chat of 10,000 messages (the user's questions, the bot's Markdown
// replies with code, tables and private-message cards) opened in the bot
// conversation view to its painted end and scrolled up in 120 px frames,
// and one reply streamed into its live block in 100 steps, each to its
// painted frame; against a QListView of 10,000 word-wrapped rows opened and
// scrolled as far, and one of its rows growing as often. Scroll frames are
// timed one by one (p50, p95) and resident memory is reported. Qt's
// offscreen platform, one process.
#include "offscreen_ratio_main.h"
#include "resident_memory.h"

#include "desktop/bots/bot_conversation_view.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/virtual_list.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace mirvane;

// Measures two gestures, opening a long chat with upward scrolling and growing a reply at its end,
// on the bot conversation view and on a plain QListView fed the same texts. chat() supplies one
// shared conversation, and each benchmark changes its widget and then calls settle(), so a step
// counts only once it has been laid out and painted. scroll_up() collects frame times and
// report_frames() turns them into counters. main() pairs the benchmarks by name for the ratios.
constexpr int kMessages = 10000;
constexpr int kScrollFrames = 100;
constexpr int kStreamSteps = 100;

// Bot rows pass their odd row index, so k % 4 is 1 or 3 there and a reply carries either the table
// (k = 1, 5, 9) or the code block (k = 3, 7, 11), never both.
std::string reply_text(int k) {
  std::string s = "Step **" + std::to_string(k) + "** is done.\n\n";
  if (k % 4 == 1) s += "| File | Lines |\n|---|---|\n| src/a.cpp | 12 |\n| src/b.cpp | 40 |\n\n";
  if (k % 4 == 3) s += "```cpp\nint main() {\n  return " + std::to_string(k) + ";\n}\n```\n\n";
  s += "- first point\n- second point with `code`\n";
  return s;
}

desktop::BotConversation big_chat() {
  desktop::BotConversation c;
  c.thread = 1;
  core::Bot bot;
  bot.id = "bot_ada";
  bot.name = "Ada";
  bot.avatar = "mascot:cat:red";
  c.chat_bots.push_back(bot);
  // Even indexes become user rows and odd ones bot rows, 5,000 of each; rows 0 and 2 ask for steps
  // 0 and 1.
  for (int i = 0; i < kMessages; ++i) {
    if (i % 2 == 0) {
      desktop::BotConversationRow row(desktop::BotConversationRow::Kind::User);
      row.id = "bot-user-message-" + std::to_string(i);
      row.index = static_cast<size_t>(i);
      row.margin_top = i == 0 ? 0 : desktop::kRowGap;
      row.text = "Please do step " + std::to_string(i / 2) + " and tell me how it went.";
      c.rows.push_back(std::move(row));
      continue;
    }
    desktop::BotConversationRow row(desktop::BotConversationRow::Kind::Bot);
    row.id = "group-message-" + std::to_string(i);
    row.index = static_cast<size_t>(i);
    row.margin_top = desktop::kRowGap;
    row.sender = bot;
    row.bubbles = {reply_text(i)};
    row.copy_text = row.bubbles.front();
    row.time_label = "10:04";
    // Matches 1, 11, 21 and so on, which are all odd, so the 1,000 exchanges land on bot rows.
    if (i % 10 == 1) {
      core::PeerExchange e;
      e.id = "x" + std::to_string(i);
      e.from_name = "Ada";
      e.to_name = "Bea";
      e.query = "Can you check the tests?";
      e.reply = "All green.";
      row.exchanges.push_back(std::move(e));
    }
    c.rows.push_back(std::move(row));
  }
  c.message_count = static_cast<size_t>(kMessages);
  return c;
}

// Built at the first call and then shared read-only; a benchmark that changes the conversation has
// to copy it.
const desktop::BotConversation& chat() {
  static const desktop::BotConversation c = big_chat();
  return c;
}

// Lays out and paints what changed, and deletes the rows the list let go
// of, as the event loop would between frames.
void settle(QWidget* w) {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  // processEvents() leaves deferred deletions pending when no event loop is running, so they are
  // delivered by hand; without this, discarded row widgets would pile up over the frames.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  (void)w->grab();
}

// Scrolls up `kScrollFrames` frames of 120 px, timing each.
std::vector<double> scroll_up(QAbstractScrollArea* area, QWidget* window) {
  std::vector<double> frames;
  QScrollBar* bar = area->verticalScrollBar();
  for (int i = 0; i < kScrollFrames; ++i) {
    // The clock starts before the scroll bar moves, so work done directly in response to
    // setValue() is part of the frame.
    const auto start = std::chrono::steady_clock::now();
    bar->setValue(std::max(bar->minimum(), bar->value() - 120));
    settle(window);
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return frames;
}

// Takes its own copy because it sorts. Three iterations of 100 frames give 300 samples, so p50 is
// read at index 150 and p95 at index 285; the min() keeps the index inside the vector.
void report_frames(benchmark::State& bench, std::vector<double> frames) {
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) {
    bench.counters["frame_p50_ms"] = frames[frames.size() / 2];
    bench.counters["frame_p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
  }
  bench.counters["rss_kib"] = static_cast<double>(resident_kib());
}

void BM_BotChatOpenScroll(benchmark::State& bench) {
  desktop::KitContext kit;
  std::vector<double> frames;
  for (auto _ : bench) {
    // The view is created inside the timed loop, so opening counts towards the result, and the kit
    // outside the loop outlives each view.
    desktop::BotConversationView view(&kit);
    view.resize(1000, 800);
    view.show();
    view.show_conversation(chat());
    settle(&view);
    std::vector<double> run = scroll_up(view.list(), &view);
    frames.insert(frames.end(), run.begin(), run.end());
  }
  report_frames(bench, std::move(frames));
}

void BM_ListViewOpenScroll(benchmark::State& bench) {
  std::vector<double> frames;
  for (auto _ : bench) {
    QStandardItemModel model;
    // User rows have no bubbles and fall back to their text; bot rows show their Markdown source
    // unrendered.
    for (const auto& row : chat().rows)
      model.appendRow(new QStandardItem(QString::fromStdString(row.bubbles.empty() ? row.text : row.bubbles.front())));
    QListView view;
    view.setWordWrap(true);
    view.setModel(&model);
    view.resize(1000, 800);
    view.show();
    // A QListView starts at its top, so it is sent to the end to have the full distance to scroll
    // up.
    view.scrollToBottom();
    settle(&view);
    std::vector<double> run = scroll_up(&view, &view);
    frames.insert(frames.end(), run.begin(), run.end());
  }
  report_frames(bench, std::move(frames));
}

void BM_BotChatStreamedReply(benchmark::State& bench) {
  desktop::KitContext kit;
  desktop::BotConversationView view(&kit);
  view.resize(1000, 800);
  view.show();
  // Opening happens before the loop, so only the streaming steps are timed.
  desktop::BotConversation c = chat();
  view.show_conversation(c);
  settle(&view);
  desktop::LiveBlock live;
  live.bot = c.chat_bots.front();
  live.id = "group-active-" + live.bot.id;
  live.status = "Running tests";
  // The loop appends to the first bubble, so one must exist, even if empty.
  live.bubbles = {""};
  for (auto _ : bench) {
    for (int i = 0; i < kStreamSteps; ++i) {
      live.bubbles.front() += "more of the reply, word " + std::to_string(i) + ". ";
      // Each step hands over the whole conversation again with only the live block changed, so the
      // view has to cope with 10,000 unchanged rows.
      c.live = {live};
      view.show_conversation(c);
      settle(&view);
    }
  }
  bench.counters["rss_kib"] = static_cast<double>(resident_kib());
}

void BM_ListViewStreamedRow(benchmark::State& bench) {
  QStandardItemModel model;
  for (const auto& row : chat().rows)
    model.appendRow(new QStandardItem(QString::fromStdString(row.bubbles.empty() ? row.text : row.bubbles.front())));
  // The model takes ownership of the item; the raw pointer stays valid as long as the model does.
  auto* live = new QStandardItem(QString());
  model.appendRow(live);
  QListView view;
  view.setWordWrap(true);
  view.setModel(&model);
  view.resize(1000, 800);
  view.show();
  view.scrollToBottom();
  settle(&view);
  QString text;
  for (auto _ : bench) {
    for (int i = 0; i < kStreamSteps; ++i) {
      text += QString("more of the reply, word %1. ").arg(i);
      live->setText(text);
      // The growing row pushes the end of the list down, so the view must follow it for the new
      // text to be painted.
      view.scrollToBottom();
      settle(&view);
    }
  }
}

BENCHMARK(BM_BotChatOpenScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ListViewOpenScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// A single iteration keeps the reply at 100 steps; the text is not reset between iterations, so a
// second one would go on from an already long reply.
BENCHMARK(BM_BotChatStreamedReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ListViewStreamedRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// The benchmarks are named here as plain strings, so renaming one of the functions means changing
// its entry too.
int main(int argc, char** argv) {
  const std::string n = std::to_string(kMessages);
  return offscreen_ratios_main(
      argc, argv,
      {{"BM_BotChatOpenScroll", "BM_ListViewOpenScroll",
        "bot chat open and " + std::to_string(kScrollFrames) + " scroll frames / QListView, " + n + " messages"},
       {"BM_BotChatStreamedReply", "BM_ListViewStreamedRow",
        "bot chat streamed reply / QListView row growing, " + std::to_string(kStreamSteps) + " steps over " + n +
            " messages"}});
}
