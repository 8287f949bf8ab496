// Approvals of tool calls by the person at the machine. A call that must
// wait for the person is parked under a fresh approval id and answered at
// once with an "approval_required" object; the person's decision comes back
// later ("allow", "allow_session" or "deny"). An "allow_session" also lets
// the same tool run in that session, from that link, for an hour.
//
// Both maps are bounded (64 parked calls, 1024 grants) and live in memory
// only. They sit behind separate mutexes and no operation holds both.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace zorbel {

struct PendingApproval {
  std::string link;  // the hub link's url; "" for a local caller
  std::string session;
  std::string tool;
  std::string grant_key;
  mirvane::base::codec::Value arguments;
  std::chrono::steady_clock::time_point created;
};

// (link, session, grant key) -> when the grant was given.
using ApprovalGrants =
    std::map<std::tuple<std::string, std::string, std::string>, std::chrono::steady_clock::time_point>;

// The call handed back by "allow" and "allow_session".
struct ParkedCall {
  std::string tool;
  mirvane::base::codec::Value arguments;
};

class Approvals {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` is the monotonic clock; tests give their own.
  explicit Approvals(std::function<Clock::time_point()> now = &Clock::now) : now_(std::move(now)) {}

  static constexpr size_t kMaxPending = 64;
  static constexpr size_t kMaxGrants = 1024;
  static constexpr std::chrono::seconds kPendingLife{600};
  static constexpr std::chrono::seconds kGrantLife{3600};

 private:
  friend mirvane::base::codec::Value request_approval(Approvals&, const std::optional<std::string>&,
                                                      std::string_view, std::string_view,
                                                      std::string_view,
                                                      mirvane::base::codec::Value, std::string_view);
  friend mirvane::base::Result<ParkedCall> approve_tool(Approvals&,
                                                               const std::optional<std::string>&,
                                                               std::string_view, std::string_view);
  friend bool session_grant_active(Approvals&, const std::optional<std::string>&, std::string_view,
                                   std::string_view);

  std::function<Clock::time_point()> now_;
  std::mutex pending_mu_;
  std::map<std::string, PendingApproval> pending_;
  std::mutex grants_mu_;
  ApprovalGrants grants_;
};

// Parks a call and gives {status: "approval_required", approval_id, tool,
// title, options, expires_at}. `origin` is the hub link's url, none for a
// local caller. Never fails.
mirvane::base::codec::Value request_approval(Approvals& approvals,
                                             const std::optional<std::string>& origin,
                                             std::string_view session, std::string_view tool,
                                             std::string_view grant_key,
                                             mirvane::base::codec::Value arguments,
                                             std::string_view title);

// Resolves a parked call. Errors: "decision must be allow, allow_session or
// deny", "no pending approval `{id}` (it may have expired)", "approval `{id}`
// expired; call the tool again", "the person denied this: {title}".
mirvane::base::Result<ParkedCall> approve_tool(Approvals& approvals,
                                               const std::optional<std::string>& origin,
                                               std::string_view approval_id,
                                               std::string_view decision);

// True while an "allow_session" grant younger than an hour covers the key.
bool session_grant_active(Approvals& approvals, const std::optional<std::string>& origin,
                          std::string_view session, std::string_view grant_key);

// Deletes one grant if present; the caller holds the grants' lock.
void session_grant_remove(ApprovalGrants& grants,
                          const std::tuple<std::string, std::string, std::string>& key);

// The one-line title the person is shown: "Edit {path}", "Write {path} ({n}
// bytes)", "Run: {command}[ (in {cwd})]", or the tool name.
std::string approval_summary(std::string_view tool, const mirvane::base::codec::Value& arguments);

// White space trimmed at both ends, then cut to `n` characters with "…"
// appended when it was longer.
std::string clip_text(std::string_view text, size_t n);

// The string items of an array joined by one space; other items left out.
std::string join_argv(const mirvane::base::codec::Value& array);

}  // namespace zorbel
