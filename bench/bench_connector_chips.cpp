// A category chip of the Integrations page's connector list on a catalogue
// of 1,000 connectors in 20 categories (every fourth with an account): one
// chip click narrows the list to a category and "All" widens it again, each
// with the list's rebuild, the deferred deletion of the dropped widgets and
// the paint of the scroll area holding it, against the filter pass alone
// (groups and counts of the same two choices).
#include "desktop/connectors/connector_list_widget.h"
#include "offscreen_ratio_main.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>

#include <string>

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
  // In a scroll area, as the Integrations page holds it.
  QScrollArea page;
  page.setWidgetResizable(true);
  auto* list = new ConnectorListWidget(ConnectorListHost{}, nullptr, nullptr);
  page.setWidget(list);
  page.resize(900, 700);
  list->model().set_overview(catalogue(), false);
  page.show();
  settle();
  const std::optional<std::string> category = std::string("cat7");
  for (auto _ : bench) {
    list->model().choose_category(category);
    settle();
    list->model().choose_category(std::nullopt);
    settle();
  }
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

BENCHMARK(BM_ConnectorChipWithView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConnectorFilterPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace
}  // namespace mirvane::desktop

int main(int argc, char** argv) {
  return offscreen_ratio_main(argc, argv, "BM_ConnectorChipWithView", "BM_ConnectorFilterPass",
                              "connector category chip with the list's rebuild / the filter pass alone, 1,000 "
                              "connectors",
                              3);
}
