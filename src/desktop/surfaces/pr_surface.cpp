/*
 * Keeps the pull request state of one folder and loads it in the background. A load is a job that
 * runs the commands on copies of what it needs and returns a step, and only that step touches the
 * surface. Two checks guard it: the weak handle tells whether the surface still exists, and the
 * generation whether a newer load has begun.
 */
#include "desktop/surfaces/pr_surface.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"
#include "desktop/panel/agent_panel_request.h"

namespace mirvane::desktop {

PrSurface::PrSurface(const SurfaceContext& context, HostEvents host_events, PrSurfaceDeps deps)
    : deps_(std::move(deps)),
      host_events_(std::move(host_events)),
      self_(std::make_shared<PrSurface*>(this)) {
  reload(context.device, context.repo_root);
}

// Clears the pointer as well as dropping the handle, so a step that holds a lock on it still sees
// that the surface is gone.
PrSurface::~PrSurface() { *self_ = nullptr; }

void PrSurface::set_context(const SurfaceContext& context) {
  if (same_device(context.device, device_) && same_path(context.repo_root, repo_root_)) return;
  reload(context.device, context.repo_root);
}

void PrSurface::refresh_if_stale() {
  // The time is that of the load's start, so a load still under way is not started again within
  // the limit.
  if (refreshed_at_ && deps_.now() - *refreshed_at_ <= kPrStaleAfter) return;
  reload(device_, repo_root_);
}

// Taken by value because refresh_if_stale passes the members themselves, which are then moved into
// below.
void PrSurface::reload(std::optional<std::string> device,
                       std::optional<std::filesystem::path> repo_root) {
  device_ = std::move(device);
  repo_root_ = std::move(repo_root);
  refreshed_at_ = deps_.now();
  state_ = PrLoading{};
  // Raised before the check for a repository, so that a load still running for the old folder
  // cannot overwrite the failure set there.
  const auto generation = ++generation_;
  if (!repo_root_) {
    state_ = PrFailed{core::i18n_translate_owned("Not a git repository")};
    changed.notify();
    return;
  }
  std::weak_ptr<PrSurface*> weak = self_;
  deps_.background([weak, generation, run = deps_.run, device = device_,
                    root = *repo_root_]() -> UiStep {
    // Held by a shared pointer because the step's captures are const: the snapshot behind it can
    // still be moved from instead of copied.
    auto snap = std::make_shared<PrSnapshot>(fetch_pr_snapshot(run, device, root));
    return [weak, generation, snap] {
      auto self = weak.lock();
      if (!self || !*self || (*self)->generation_ != generation) return;
      (*self)->state_ = std::move(snap->current);
      (*self)->others_ = std::move(snap->others);
      (*self)->changed.notify();
    };
  });
  changed.notify();
}

void PrSurface::create_pull_request() {
  if (!repo_root_) return;
  std::weak_ptr<PrSurface*> weak = self_;
  deps_.background([weak, run = deps_.run, device = device_, root = *repo_root_]() -> UiStep {
    if (!device) {
      // gh opens the browser itself.
      (void)run_gh(run, device, root, {"pr", "create", "--web"});
      return [] {};
    }
    // On a device a browser would open on the wrong machine, so the address is built there and
    // opened here. Any failure on the way ends in an empty step and opens nothing.
    auto repo = run_gh(run, device, root, {"repo", "view", "--json", "url", "--jq", ".url"});
    if (!repo) return [] {};
    auto branch = current_branch(run, device, root);
    if (branch.empty()) return [] {};
    auto url = compare_url(core::trim(*repo), branch);
    if (!url) return [] {};
    return [weak, url = std::move(*url)] {
      auto self = weak.lock();
      if (!self || !*self || !(*self)->deps_.open_external) return;
      (*self)->deps_.open_external(url);
    };
  });
}

void PrSurface::open_link(const std::string& url) {
  // Links come from pull request content, so anything but a web address, such as
  // "javascript:alert(1)", is dropped.
  if (host_events_ && is_web_url(url)) host_events_(OpenUrlRequest{url});
}

}  // namespace mirvane::desktop
