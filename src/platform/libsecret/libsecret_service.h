// The Secret Service through libsecret, on the session bus.
#pragma once

#include "platform/secret_service.h"

namespace mirvane::platform {

const SecretService& libsecret_service();

}  // namespace mirvane::platform
