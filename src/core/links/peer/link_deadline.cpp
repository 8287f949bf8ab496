/*
 * Arms a timer whose handler records the expiry and runs the callback; destroying the deadline
 * cancels the pending wait, which then completes with an error that the handler ignores.
 */
#include "core/links/peer/link_deadline.h"

namespace mirvane::core::peer {

LinkDeadline::LinkDeadline(const boost::asio::any_io_executor& ex,
                           std::chrono::steady_clock::duration limit,
                           std::function<void()> on_expiry)
    : state_(std::make_shared<State>(ex)) {
  state_->timer.expires_after(limit);
  // The handler shares ownership of the state, because a cancelled wait still completes after the
  // deadline object is gone.
  state_->timer.async_wait(
      [state = state_, on_expiry = std::move(on_expiry)](boost::system::error_code ec) {
        if (ec) return;
        // Set before the callback runs, so a wait that the callback ends already sees expired() as
        // true.
        state->fired = true;
        on_expiry();
      });
}

LinkDeadline::~LinkDeadline() { state_->timer.cancel(); }

}  // namespace mirvane::core::peer
