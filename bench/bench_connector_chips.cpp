// A category chip of the Integrations page's connector list on a catalogue
// of 1,000 connectors in 20 categories (every fourth with an account): one
// chip click narrows the list to a category and "All" widens it again, each
// with the list's rebuild, the deferred deletion of the dropped widgets and
// the paint of the scroll area holding it, against the filter pass alone
// (groups and counts of the same two choices). The view's case also
// reports the slowest click to its painted list (frame p99) and the
// resident memory the list holds after the clicks.
#include "desktop/connectors/connector_list_widget.h"
#include "desktop/kit/flat_scroll_bar.h"
#include "offscreen_ratio_main.h"
#include "resident_memory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace pelluro = core::pelluro;

constexpr int kConnectors = 1000;
constexpr int kCategories = 20;

pelluro::Overview catalogue() {
  pelluro::Overview o;
  for (int c = 0; c < kCategories; ++c)
    o.categories.push_back({"cat" + std::to_string(c), "Category " + std::to_string(c)});
  for (int i = 0; i < kConnectors; ++i) {
    pelluro::ConnectorInfo info;
    info.name = "connector" + std::to_string(i);
    info.title = "Connector " + std::to_string(i);
    info.category = "cat" + std::to_string(i % kCategories);
    info.description = i % 3 ? "Reads and writes its records" : "";
    o.connectors.push_back(std::move(info));
    if (i % 4 == 0) {
      pelluro::ConnectionInfo conn;
      conn.id = "cn" + std::to_string(i);
      conn.connector = o.connectors.back().name;
      conn.status = i % 8 ? "connected" : "reauth_required";
      o.connections.push_back(std::move(conn));
    }
  }
  return o;
}

void settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

void BM_ConnectorChipWithView(benchmark::State& bench) {
  // In a scroll area with flat bars, as the settings window holds the
  // Integrations page.
  QScrollArea page;
  page.setWidgetResizable(true);
  page.setVerticalScrollBar(new FlatScrollBar(Qt::Vertical));
  page.setHorizontalScrollBar(new FlatScrollBar(Qt::Horizontal));
  auto* list = new ConnectorListWidget(ConnectorListHost{}, nullptr, nullptr);
  page.setWidget(list);
  page.resize(900, 700);
  list->model().set_overview(catalogue(), false);
  page.show();
  settle();
  const std::optional<std::string> category = std::string("cat7");
  const long before = resident_kib();
  std::vector<double> frames;
  for (auto _ : bench) {
    for (const auto& chosen : {category, std::optional<std::string>()}) {
      const auto start = std::chrono::steady_clock::now();
      list->model().choose_category(chosen);
      settle();
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  // Each click to its painted list, and what the list holds on to after
  // the clicks (the widgets it keeps).
  std::sort(frames.begin(), frames.end());
  if (!frames.empty())
    bench.counters["frame_p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  bench.counters["rss_kib"] = static_cast<double>(resident_kib() - before);
}

void BM_ConnectorFilterPass(benchmark::State& bench) {
  const pelluro::Overview o = catalogue();
  const std::optional<std::string> category = std::string("cat7");
  for (auto _ : bench) {
    for (const auto& chosen : {category, std::optional<std::string>()}) {
      const ConnectionIndex index = connection_index(o);
      auto groups = connector_groups(o, index, chosen, ConnectorStatusFilter::All);
      auto counts = connector_counts(o, index, chosen);
      benchmark::DoNotOptimize(groups);
      benchmark::DoNotOptimize(counts);
    }
  }
}

BENCHMARK(BM_ConnectorChipWithView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_ConnectorFilterPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace
}  // namespace mirvane::desktop

int main(int argc, char** argv) {
  return offscreen_ratio_main(argc, argv, "BM_ConnectorChipWithView", "BM_ConnectorFilterPass",
                              "connector category chip with the list's rebuild / the filter pass alone, 1,000 "
                              "connectors",
                              3);
}
