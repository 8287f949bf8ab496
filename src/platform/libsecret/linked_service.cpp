// The Secret Service calls of a program that links libsecret itself.
#include "platform/libsecret/libsecret_service.h"

namespace mirvane::platform {

base::Result<const SecretService*> secret_service() { return &libsecret_service(); }

}  // namespace mirvane::platform
