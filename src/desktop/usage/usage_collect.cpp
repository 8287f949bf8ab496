/*
 * Runs a usage collection as a detached coroutine on the agent runtime, saves the snapshots on a
 * blocking thread and then posts them to the caller's callback. One Delivery is shared by these
 * steps and carries the callback along, so whichever step is the last to hold it settles the
 * outcome. The two loaders are simpler: a blocking read whose result goes to the model if it still
 * exists.
 */
#include "desktop/usage/usage_collect.h"

#include "base/runtime.h"
#include "core/links/usage/usage_snapshot_cache.h"
#include "desktop/usage/usage_names.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace mirvane::desktop {

namespace asio = boost::asio;

namespace {

// Reports once: the list, or none when destroyed without one.
class Delivery {
 public:
  Delivery(Post post, UsageRefreshDone done) : post_(std::move(post)), done_(std::move(done)) {}
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
  // Reached when the last shared_ptr goes, for instance when an exception in the collection
  // unwinds the coroutine.
  ~Delivery() {
    if (!sent_) send(std::nullopt);
  }
  void send(std::optional<UsageSnapshotList> list) {
    // Set first so that the destructor does not report again. Call send once only: done_ is moved
    // away below.
    sent_ = true;
    // Behind a shared_ptr, so copying the posted callable does not copy the list.
    auto shared = std::make_shared<std::optional<UsageSnapshotList>>(std::move(list));
    post_([done = std::move(done_), shared]() mutable { done(std::move(*shared)); });
  }

 private:
  Post post_;
  UsageRefreshDone done_;
  bool sent_ = false;
};

// Takes its parameters by value because the coroutine outlives the call that starts it, and
// references would dangle.
asio::awaitable<void> run_collect(UsageRefreshRequest req, std::shared_ptr<Delivery> delivery) {
  std::vector<std::string> agents = std::move(req.enabled_agents);
  std::vector<core::Thread> threads = std::move(req.threads);
  std::vector<core::OtherDeviceUsage> devices = std::move(req.devices);
  const bool force = req.force;
  auto list = co_await core::collect_usage_snapshots(std::move(agents), std::move(threads), std::move(devices),
                                                     force);
  auto shared = std::make_shared<UsageSnapshotList>(std::move(list));
  // Saved before it is handed on, off the runtime's threads.
  base::agent_runtime().spawn_blocking([shared, delivery]() mutable {
    core::usage_snapshot_cache_save(*shared);
    delivery->send(std::move(*shared));
  });
}

}  // namespace

UsageCollect usage_runtime_collect(Post post) {
  return [post = std::move(post)](UsageRefreshRequest req, UsageRefreshDone done) {
    // `post` is copied, not moved, so the returned function can serve further refreshes.
    auto delivery = std::make_shared<Delivery>(post, std::move(done));
    asio::co_spawn(base::agent_runtime().executor(), run_collect(std::move(req), std::move(delivery)),
                   asio::detached);
  };
}

void usage_load_cache(std::weak_ptr<UsagePanelModel> model, const BlockingRunner& runner, const Post& post) {
  run_blocking<UsageSnapshotList>(
      runner, post, [] { return base::Result<UsageSnapshotList>(core::usage_snapshot_cache_load()); },
      [model = std::move(model)](base::Result<UsageSnapshotList> r) {
        auto m = model.lock();
        if (m && r.ok()) m->apply_cached(std::move(*r));
      });
}

void usage_load_names(std::weak_ptr<UsagePanelModel> model, const BlockingRunner& runner, const Post& post) {
  run_blocking<UsageAgentNames>(
      runner, post, [] { return base::Result<UsageAgentNames>(usage_catalogue_names()); },
      [model = std::move(model)](base::Result<UsageAgentNames> r) {
        auto m = model.lock();
        if (m && r.ok()) m->set_catalogue(std::move(*r));
      });
}

}  // namespace mirvane::desktop
