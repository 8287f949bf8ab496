// The "pull-request" surface's model: the load state of the current
// branch's pull request and the other open ones, reloaded when the device
// or repository changes or on a refresh 30 s after the last reload. Only
// the newest fetch lands.
//
// UI thread only; gh and git run in the background.
#pragma once

#include "desktop/hub/signal.h"
#include "desktop/surfaces/background.h"
#include "desktop/surfaces/pr_data.h"
#include "desktop/surfaces/surface_context.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace mirvane::desktop {

inline constexpr std::chrono::milliseconds kPrStaleAfter{30000};

struct PrSurfaceDeps {
  using Clock = std::chrono::steady_clock;
  SurfaceBackground background;
  CommandRunner run = core::device_exec_command;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Opens a URL in this computer's default browser.
  std::function<void(const std::string&)> open_external;
};

class PrSurface : public SurfaceView {
 public:
  PrSurface(const SurfaceContext& context, HostEvents host_events, PrSurfaceDeps deps);
  ~PrSurface() override;

  void set_context(const SurfaceContext& context) override;
  void refresh() override { refresh_if_stale(); }

  void refresh_if_stale();
  void reload(std::optional<std::string> device, std::optional<std::filesystem::path> repo_root);
  void create_pull_request();
  // A link of a pull request, sent to the host's browser (http(s) only).
  void open_link(const std::string& url);

  const PrLoadState& state() const { return state_; }
  const std::vector<base::codec::Value>& others() const { return others_; }
  const std::optional<std::string>& device() const { return device_; }
  const std::optional<std::filesystem::path>& repo_root() const { return repo_root_; }

  Signal<> changed;

 private:
  PrSurfaceDeps deps_;
  HostEvents host_events_;
  std::optional<std::string> device_;
  std::optional<std::filesystem::path> repo_root_;
  PrLoadState state_ = PrLoading{};
  std::vector<base::codec::Value> others_;
  std::optional<PrSurfaceDeps::Clock::time_point> refreshed_at_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<PrSurface*> self_;
};

}  // namespace mirvane::desktop
