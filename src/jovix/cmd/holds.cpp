/*
 * Gives back account leases first, then event claims, of one holder or of all. A failed step is
 * only logged, so the claims are still tried when the leases could not be released.
 */
#include "jovix/cmd/holds.h"

#include "base/diag.h"

namespace jovix::cmd {

void release_holds(store::Context ctx, store::Store& st, std::string_view holder) {
  auto leases = holder.empty() ? st.release_all_leases(ctx) : st.release_leases_of(ctx, holder);
  if (!leases.ok()) mirvane::base::diag_warn("release stale leases failed", {{"error", leases.error().full()}});
  auto claims =
      holder.empty() ? st.release_all_event_claims(ctx) : st.release_claimed_events(ctx, holder);
  if (!claims.ok())
    mirvane::base::diag_warn("release stale event claims failed", {{"error", claims.error().full()}});
}

}  // namespace jovix::cmd
