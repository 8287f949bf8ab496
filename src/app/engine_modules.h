// The HTTP module (mirvane-http.so: the HTTP client's engine on libcurl)
// and the secrets module (mirvane-secrets.so: the Secret Service through
// libsecret and GLib) beside the executable: their entry points and the
// entries' types. The program loads each on its first use
// (engine_loaders.cpp), so a command that makes no request and reads no
// secret from the service starts without those libraries.
#pragma once

#include "base/http/transport.h"
#include "core/links/service/program_module.h"
#include "platform/secret_service.h"

namespace mirvane::app {

inline constexpr const char* kHttpModuleFile = core::kHttpModuleName;
inline constexpr const char* kHttpEngineEntry = "mirvane_http_engine";
using HttpEngineEntry = const base::http::Engine* (*)();

inline constexpr const char* kSecretsModuleFile = core::kSecretsModuleName;
inline constexpr const char* kSecretServiceEntry = "mirvane_secret_service";
using SecretServiceEntry = const platform::SecretService* (*)();

}  // namespace mirvane::app
