// A 10,000-row transcript list of which 1,000 rows are agent replies with a
// card (the eight card types in turn) drawn by the card views, scrolled
// from the top in 120 px frames, against the same list where those rows
// show the card's fenced JSON as a plain monospaced code block. Each frame
// is timed (p50, p99); the "ratio" line compares the mean frame times.
// The process's resident memory after each run is reported.
// Qt's offscreen platform, one process, pictures rendered on the blocking
// pool into a temporary app home.
#include "ratio_reporter.h"
#include "resident_memory.h"

#include "core/model/ui_cards/ui_card.h"
#include "desktop/cards/views/card_views.h"
#include "desktop/kit/virtual_list.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace mirvane;

// Scrolls one long virtual list twice, once with rendered cards in every tenth row and once with
// the JSON of those cards as text, and compares the times. Transcript owns the list and creates
// row widgets on demand through a factory; its flag picks the variant. scroll() runs the same
// frames for either variant, calling settle() after each move so that layout, deletion and
// painting are included. main() prepares the environment and the QApplication before any widget
// exists.
constexpr int kRows = 10000;
constexpr int kCardEvery = 10;
constexpr int kScrollFrames = 400;

std::string card_json(int k) {
  const std::string n = std::to_string(k);
  // The eight types take turns, so 1,000 cards give 125 of each, and the number makes each text
  // distinct: k = 9 gives 9 % 8 = 1, a card with the key API_KEY_9.
  switch (k % 8) {
    case 0: return R"({"type":"form","title":"Deploy )" + n + R"(","fields":[{"name":"region","kind":"select","options":["us","eu"]},{"name":"note","kind":"text"}]})";
    case 1: return R"({"type":"secret","fields":[{"key":"API_KEY_)" + n + R"("}]})";
    case 2: return R"({"type":"choice","questions":[{"prompt":"Step )" + n + R"(?","options":["Yes","No","Later"]}]})";
    case 3: return R"({"type":"table","columns":["file","lines"],"rows":[["a.cpp",")" + n + R"("],["b.cpp","40"],["c.cpp","7"]]})";
    case 4: return R"({"type":"chart","labels":["a","b","c"],"series":[{"name":"s)" + n + R"(","values":[1,3,2]}]})";
    case 5: return R"({"type":"map","markers":[{"lat":48.85,"lng":2.35,"label":"m)" + n + R"("}]})";
    case 6: return R"({"type":"carousel","items":[{"author_name":"north wind","body":"post )" + n + R"("},{"body":"two"},{"body":"three"}]})";
    default: return R"({"type":"widget","title":"Widget )" + n + R"(","html":"<b>hi</b>"})";
  }
}

QLabel* text_row(int row, QWidget* parent) {
  auto* l = new QLabel(QStringLiteral("Reply %1: some words of the agent about the change.").arg(row), parent);
  l->setWordWrap(true);
  return l;
}

struct Transcript {
  explicit Transcript(bool cards) {
    cards_ = std::make_unique<desktop::CardViews>(
        desktop::app_card_views_setup(desktop::CardHost{},
                                      desktop::build_theme("daylight", false, desktop::Typography{})),
        kit_);
    // Decoded in both variants, so set-up does not differ. The result is dereferenced unchecked:
    // every text from card_json() must decode to a card.
    for (int k = 0; k < kRows / kCardEvery; ++k) parsed_.push_back(*core::decode_ui_card(card_json(k)));
    // The factory captures `this`, so a Transcript must stay where it was constructed for as long
    // as the list can ask for rows.
    list_ = std::make_unique<desktop::VirtualList>([this, cards](size_t row, QWidget* parent) -> QWidget* {
      // Rows 0, 10, 20 and so on carry a card; row 9,990 gives k = 999, the last entry of parsed_.
      if (row % kCardEvery != 0) return text_row(static_cast<int>(row), parent);
      const size_t k = row / kCardEvery;
      auto* w = new QWidget(parent);
      auto* col = new QVBoxLayout(w);
      col->addWidget(text_row(static_cast<int>(row), w));
      if (cards) {
        // The row number in the key keeps the cards of different rows apart.
        col->addWidget(cards_->render_ui_card(desktop::CardKey{"t", row, 1}, parsed_[k], true, std::nullopt, w));
      } else {
        auto* code = new QLabel(QString::fromStdString(card_json(static_cast<int>(k))), w);
        // A QLabel otherwise guesses the format, and the widget card's JSON contains HTML tags
        // that must appear literally.
        code->setTextFormat(Qt::PlainText);
        code->setWordWrap(true);
        code->setFont(QFont(QStringLiteral("monospace")));
        col->addWidget(code);
      }
      return w;
    });
    std::vector<uint64_t> keys(kRows);
    // Keys run from 1 to 10,000, so each row has its own and none is zero.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = i + 1;
    list_->resize(1000, 800);
    list_->show();
    list_->reset(keys);
    // The first layout and paint happen here, before any timing starts.
    settle();
  }

  void settle() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    // Needs its own call because processEvents() leaves deferred deletions pending outside an
    // event loop; rows scrolled out of view would otherwise stay in memory.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    (void)list_->grab();
  }

  // Members are destroyed in reverse order, so the list goes first, while the cards, parsed data
  // and kit that its rows use still exist. Keep this order.
  desktop::KitContext kit_;
  std::unique_ptr<desktop::CardViews> cards_;
  std::vector<core::UiCard> parsed_;
  std::unique_ptr<desktop::VirtualList> list_;
};

void scroll(benchmark::State& bench, bool cards) {
  Transcript t(cards);
  std::vector<double> frames;
  for (auto _ : bench) {
    QScrollBar* bar = t.list_->verticalScrollBar();
    // The jump to the top is settled before the frame clock starts, so it stays out of the
    // percentiles, though it is part of the iteration's time.
    bar->setValue(0);
    t.settle();
    for (int i = 0; i < kScrollFrames; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // 400 frames of 120 px cover up to 48,000 px; at the bottom the position stops at the
      // maximum.
      bar->setValue(std::min(bar->maximum(), bar->value() + 120));
      t.settle();
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(frames.begin(), frames.end());
  if (!frames.empty()) {
    bench.counters["frame_p50_ms"] = frames[frames.size() / 2];
    // With 400 samples, p50 is read at index 200 and p99 at index 396.
    bench.counters["frame_p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  }
  // The Transcript is still alive here, so its list and cards are included.
  bench.counters["rss_kib"] = static_cast<double>(resident_kib());
}

void BM_ScrollWithCards(benchmark::State& bench) { scroll(bench, true); }
void BM_ScrollWithCodeBlocks(benchmark::State& bench) { scroll(bench, false); }

BENCHMARK(BM_ScrollWithCards)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ScrollWithCodeBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "mirvane-bench-card-scroll";
  std::filesystem::create_directories(home);
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  // Qt picks its platform plugin in this constructor, so QT_QPA_PLATFORM must be set before it.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double cards = reporter.time_of("BM_ScrollWithCards");
  const double code = reporter.time_of("BM_ScrollWithCodeBlocks");
  // Both runs paint the same number of frames, so their total times can be divided directly: 600
  // ms over 400 ms would print 1.50.
  if (cards > 0 && code > 0) {
    std::printf("ratio scroll with %d card replies / with code blocks, %d rows, %d frames: %.2f (%.1f ms over %.1f ms)\n",
                kRows / kCardEvery, kRows, kScrollFrames, cards / code, cards, code);
  }
  benchmark::Shutdown();
  return 0;
}
