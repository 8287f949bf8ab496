// A desktop main window over a mirror state the benchmark owns, shown at a
// fixed size on the benchmark's platform (offscreen, or a private X
// display): the hub knows the state's threads by their titles, the window
// reads the state itself.
#pragma once

#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/main_window.h"

#include <QApplication>

#include <memory>
#include <optional>
#include <string_view>

struct BenchMainWindow {
  explicit BenchMainWindow(mirvane::desktop::MirrorState& state) {
    using namespace mirvane;
    desktop::ApplySnapshot apply = [&state](std::string_view) -> base::Result<desktop::HubApplied> {
      desktop::HubApplied a;
      for (const auto& t : state.store.threads) a.threads.push_back({t.id, t.title});
      return a;
    };
    hub = std::make_shared<desktop::Hub>(std::move(apply), "{}");
    window = std::make_unique<desktop::MainWindow>(hub, std::nullopt, std::nullopt);
    window->workspace()->set_state_reader([&state] { return &state; });
    window->resize(1400, 900);
    window->show();
  }

  std::shared_ptr<mirvane::desktop::Hub> hub;
  std::unique_ptr<mirvane::desktop::MainWindow> window;
};
