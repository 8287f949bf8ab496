// The desktop's Secret Service as the secret store (secret_store.h) uses
// it, through libsecret and GLib in the library platform/libsecret. A
// program either links that library, or loads it from a shared object
// beside its executable when it first needs the service (the `mirvane`
// program, so that its commands start without GLib). Each program defines
// `secret_service()` once, one way or the other.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <type_traits>

namespace mirvane::platform {

struct SecretService {
  // True when the session bus has `org.freedesktop.secrets` or can start it.
  bool (*offered)();
  // The secret stored under these attributes, nothing when there is none.
  base::Result<std::optional<std::string>> (*lookup)(const std::string& name, const std::string& scope);
  // Stores or replaces it in the default collection under `label`; fails
  // with the service's words when it will not keep it.
  base::Status (*store)(const std::string& name, const std::string& scope, const std::string& label,
                        const std::string& value);
};
static_assert(std::is_trivially_destructible_v<SecretService>);  // held in statics: no destructor runs at exit

// The program's Secret Service calls; fails (with a text saying why) when
// they cannot be loaded. Safe from any thread.
base::Result<const SecretService*> secret_service();

}  // namespace mirvane::platform
