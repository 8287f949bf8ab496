/*
 * Fetches an agent's models without blocking the caller: the job runs on the blocking pool, and
 * the coroutine then resumes and hands the result to the picker. A refused precheck becomes an
 * ordinary error result, so it reaches the picker like a failed listing.
 */
#include "desktop/composer/model_listing.h"

#include "core/links/agent_calls/settings_calls.h"
#include "desktop/hub/blocking.h"

#include <utility>
#include <vector>

namespace mirvane::desktop {

namespace {

QCoro::Task<> listing_task(QPointer<QObject> guard, ModelPicker* picker, ModelListing listing) {
  auto job = [listing]() -> base::Result<std::vector<zorbel::ModelInfo>> {
    if (auto refused = core::service_client_precheck(listing.device, core::kZorbelService))
      return base::Error(*refused);
    auto client = core::agent_bridge_client(listing.device, core::kZorbelService);
    auto rx = core::agent_bridge_models_start(client, listing.agent, listing.path);
    return core::agent_settings_recv(rx);
  };
  base::Result<std::vector<zorbel::ModelInfo>> result = co_await on_blocking_pool(std::move(job));
  // Must come after the await: the owner can go while the job runs, and picker is a raw pointer.
  if (guard.isNull()) co_return;
  picker->finish_listing(listing, std::move(result));
}

}  // namespace

void run_model_listing(QPointer<QObject> guard, ModelPicker* picker, ModelListing listing) {
  (void)listing_task(std::move(guard), picker, std::move(listing));
}

}  // namespace mirvane::desktop
