// The program's HTTP engine and Secret Service calls, from the modules
// beside its executable (engine_modules.h), loaded on first use and kept
// for the process's life. A missing or unusable module is the error of
// every call that needs it, with a translated text naming the file.
#include "engine_modules.h"

#include "core/links/service/program_module.h"

#include <atomic>

namespace mirvane {

namespace base::http {

Result<const Engine*> engine() {
  static std::atomic<const Engine*> loaded{nullptr};
  return core::load_program_table(loaded, app::kHttpModuleFile, "the HTTP module is missing: {path}",
                                  app::kHttpEngineEntry);
}

}  // namespace base::http

namespace platform {

base::Result<const SecretService*> secret_service() {
  static std::atomic<const SecretService*> loaded{nullptr};
  return core::load_program_table(loaded, app::kSecretsModuleFile, "the secrets module is missing: {path}",
                                  app::kSecretServiceEntry);
}

}  // namespace platform
}  // namespace mirvane
