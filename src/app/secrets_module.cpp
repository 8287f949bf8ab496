// The secrets module's entry point (engine_modules.h): the Secret Service
// through libsecret, loaded by the program when it first asks the service.
#include "engine_modules.h"
#include "platform/libsecret/libsecret_service.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) const mirvane::platform::SecretService* mirvane_secret_service() {
  return &mirvane::platform::libsecret_service();
}

static_assert(std::is_same_v<decltype(&mirvane_secret_service), mirvane::app::SecretServiceEntry>);
