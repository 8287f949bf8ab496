/*
 * Gives each agent thread one random token and finds the thread again from a handshake's target,
 * both under one lock.
 */
#include "core/links/pty_host/pty_thread_tokens.h"

#include "base/uuid.h"
#include "wumbra/pipe/service_ws_check.h"

namespace mirvane::core {

std::string PtyThreadTokens::token_for(uint64_t thread) {
  std::lock_guard lock(mu_);
  auto [it, made] = tokens_.try_emplace(thread);
  // An existing entry is left as it is, so later calls return the same token.
  if (made) it->second = base::uuid_simple(base::uuid_v4());
  return it->second;
}

std::optional<uint64_t> PtyThreadTokens::thread_of(std::string_view target) const {
  std::lock_guard lock(mu_);
  std::optional<uint64_t> found;
  // Every token is tried, matching or not.
  for (const auto& [thread, token] : tokens_) {
    wumbra::ServiceKind mark = wumbra::ServiceKind::as_set;
    if (wumbra::service_ws_accept_check(target, token, mark).accepted) found = thread;
  }
  return found;
}

}  // namespace mirvane::core
