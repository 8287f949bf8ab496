// Who makes a call of another device for an agent thread: the calling
// device puts the thread, its level and whether its user approved the call
// into the call's params as the member "calling_thread" ({"id", "access",
// "approved"}), and the device that serves it judges the call by it, with
// the same method table. The member is the calling device's word about its
// own thread: a paired device is trusted as its user, and leaving the
// member out makes the call the device's own, as a call of an older build
// is.
#pragma once

#include "base/codec/value.h"
#include "core/links/inbox/method_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

inline constexpr std::string_view kCallingThread = "calling_thread";

struct CarriedCaller {
  std::uint64_t thread = 0;
  ThreadLevel access = ThreadLevel::read_only;
  // The user at the calling device's window allowed this call.
  bool approved = false;
};

// Sets the member in `params` (an object, or null made an empty object;
// other params are left as they are), over any the caller put there.
void carry_caller(base::codec::Value& params, const CarriedCaller& caller);

// Takes the member out of `params`; none when there was none. A member that
// is not a well-formed one reads as a read-only thread's, not approved.
std::optional<CarriedCaller> take_carried_caller(base::codec::Value& params);

// The refusal of `method` (of `row`) for a carried caller, none when it may
// run: the row's level for the thread, and, below full, only what its user
// approved (this device knows nothing of the thread's scope).
std::optional<std::string> carried_caller_refusal(const MethodRow& row, std::string_view method,
                                                  const CarriedCaller& caller);

}  // namespace mirvane::core
