// The program's HTTP engine and Secret Service calls, from the modules
// beside its executable (engine_modules.h), loaded on first use and kept
// for the process's life. A missing or unusable module is the error of
// every call that needs it, with a translated text naming the file.
#include "engine_modules.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>

namespace mirvane {
namespace {

// The entry's answer, once a load has given it.
template <typename Entry, typename Loaded>
base::Result<const Loaded*> load_once(std::atomic<const Loaded*>& loaded, const char* file,
                                      const char* missing_text, const char* entry_name) {
  if (const Loaded* known = loaded.load(std::memory_order_acquire)) return known;
  static auto* mutex = new std::mutex;
  std::lock_guard lock(*mutex);
  if (const Loaded* known = loaded.load(std::memory_order_acquire)) return known;
  MIRVANE_TRY(module, core::load_program_module(file, missing_text));
  auto entry = reinterpret_cast<Entry>(module.symbol(entry_name));
  if (!entry) return core::program_module_unusable(file, fmt::format("it has no {}", entry_name));
  const Loaded* got = entry();
  loaded.store(got, std::memory_order_release);
  return got;
}

}  // namespace

namespace base::http {

Result<const Engine*> engine() {
  static std::atomic<const Engine*> loaded{nullptr};
  return load_once<app::HttpEngineEntry>(loaded, app::kHttpModuleFile, "the HTTP module is missing: {path}",
                                         app::kHttpEngineEntry);
}

}  // namespace base::http

namespace platform {

base::Result<const SecretService*> secret_service() {
  static std::atomic<const SecretService*> loaded{nullptr};
  return load_once<app::SecretServiceEntry>(loaded, app::kSecretsModuleFile,
                                            "the secrets module is missing: {path}", app::kSecretServiceEntry);
}

}  // namespace platform
}  // namespace mirvane
