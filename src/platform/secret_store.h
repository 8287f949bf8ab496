// The program's store for small secrets (keys, tokens): the desktop's
// Secret Service (through libsecret) when a session bus offers one, else a
// file readable only by the user (0600). This module alone decides, once per
// process, which of the two the program uses.
//
// A secret is named by a `SecretRef`: its name and scope become the Secret
// Service item's attributes; `file` is where it lives when no Secret Service
// is available. A secret found in its file is used whichever store the
// process chose, so a key written by a process without a session bus is
// still found by one that has it.
//
// Values are never logged. Calls may block (D-Bus round trips, a keyring
// prompt) and belong on a thread that may wait.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace mirvane::platform {

enum class SecretBackend { SecretService, File };
static_assert(std::is_trivially_destructible_v<SecretBackend>);  // held in statics: no destructor runs at exit

// The store this process uses, decided on the first call: the Secret
// Service when the session bus has (or can start) `org.freedesktop.secrets`.
SecretBackend secret_backend();

struct SecretRef {
  // What the secret is, e.g. "integrations-key".
  std::string name;
  // Keeps secrets of different app homes apart in the shared keyring.
  std::string scope;
  // The 0600 file used without a Secret Service.
  std::filesystem::path file;
};

// The stored secret, nothing when there is none, or the store's error.
base::Result<std::optional<std::string>> secret_get(const SecretRef& ref);

// The secret as one store holds it, the other not consulted: `File` reads
// the file; `SecretService` asks the service, and is an error when this
// process has no Secret Service to ask.
base::Result<std::optional<std::string>> secret_get_from(const SecretRef& ref,
                                                         SecretBackend store);

// Stores or replaces the secret and says which store kept it. With the
// Secret Service, a refusal of the service (a locked or missing collection)
// falls back to the file.
base::Result<SecretBackend> secret_set(const SecretRef& ref, std::string_view value);

}  // namespace mirvane::platform
