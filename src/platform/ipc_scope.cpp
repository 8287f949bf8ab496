/*
 * Confines the calling process with a Landlock ruleset made of scopes alone, and tells whether the
 * kernel knows those scopes.
 */
#include "platform/ipc_scope.h"

#include "platform/process.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace mirvane::platform {

namespace {

// Landlock as of ABI 6, spelled out here: the system's headers may predate
// the scopes.
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif
// The kernel reads this by layout and by the size passed with it, so the order and width of the
// fields must stay.
struct LandlockRulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};
constexpr std::uint32_t kLandlockCreateRulesetVersion = 1U << 0;
constexpr std::uint64_t kLandlockScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kLandlockScopeSignal = 1ULL << 1;
constexpr long kLandlockScopesAbi = 6;

}  // namespace

void apply_ipc_scope_in_child() {
  // Comes first because the kernel lets an unprivileged process restrict itself only once
  // no_new_privs is set.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  // The two zeros leave file and network access unhandled, hence unrestricted.
  LandlockRulesetAttr attr{0, 0, kLandlockScopeAbstractUnixSocket | kLandlockScopeSignal};
  long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0U);
  if (fd < 0) return;
  (void)::syscall(SYS_landlock_restrict_self, static_cast<int>(fd), 0U);
  ::close(static_cast<int>(fd));
}

bool landlock_scopes_supported() {
  // With the version flag, a null attribute and size 0, the call returns the ABI number and no
  // descriptor; an error gives -1, which is below 6.
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kLandlockCreateRulesetVersion);
  return abi >= kLandlockScopesAbi;
}

}  // namespace mirvane::platform
