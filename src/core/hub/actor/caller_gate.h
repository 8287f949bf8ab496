// The judges of hub method calls made on behalf of an agent thread
// (`HubCaller::thread`); which methods a thread may call at all, and which
// judge each call meets (`HubJudge`), is the service's method table
// (core/links/inbox/method_table.h). Calls without a calling thread (the
// user's own command line, other devices) always pass; a thread's call of
// a name with no row is refused as unknown.
//
// For a calling thread with access A (ordered read_only < ask < edit <
// full):
// - a calling thread that does not exist here is refused;
// - a `thread` parameter naming another thread than the caller is refused
//   ("thread ID mismatch");
// - new or reconfigured threads, bots and tasks get at most A (`ceiling`);
// - some calls need the user (`ask_user`): the hub refuses them with the
//   question, the service asks the user at a window and calls again as
//   approved (`HubCaller::approved`), which runs them under the ceiling;
// - some calls are refused outright.
//
// The gate is a pure function of the hub state and the request; it never
// changes anything. Used inside hub steps only.
#pragma once

#include "base/codec/value.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/inbox/hub_queue.h"
#include "core/hub/actor/hub_state.h"
#include "core/model/threads/access_level.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

struct CallerVerdict {
  enum class Kind {
    // Runs as asked.
    allow,
    // Runs, but any access it gives (a new thread, a patched thread, a bot)
    // is lowered to `ceiling`.
    ceiling,
    // Needs the user's consent; `text` says what is asked.
    ask_user,
    // Never runs; `text` is the error.
    refuse,
  };
  Kind kind = Kind::allow;
  std::string text;
  // The calling thread's access, for `ceiling` (and set for every verdict
  // about a known calling thread).
  std::optional<AccessLevel> ceiling;
};

// Judges one call. `params` is the call's parameter value as received.
CallerVerdict caller_gate(const HubState& state, const HubCaller& caller, std::string_view method,
                          const base::codec::Value& params);

// The error the hub answers for a verdict that stops the call: the text of a
// refusal; for `ask_user`, kWindowMustApprove and the question (the hub
// itself cannot ask; the service asks the window and calls again as
// approved). None when the call may run.
std::optional<std::string> caller_gate_refusal(const CallerVerdict& verdict);


// 0 read_only, 1 ask, 2 edit, 3 full; any other text ranks as read_only.
int access_rank(std::string_view access);
int access_rank(AccessLevel access);

// `requested` lowered to the verdict's ceiling when it ranks higher;
// unchanged without a ceiling. Under a ceiling, a requested text outside
// the four levels becomes the ceiling (some readers take an unknown level as
// full access).
std::string access_within(const std::string& requested, const CallerVerdict& verdict);
AccessLevel access_within(AccessLevel requested, const CallerVerdict& verdict);

}  // namespace mirvane::core
