// The shared objects of this program beside its executable (the desktop
// module, the web module with Qt WebEngine, the PDF module with QtPdf, the
// image module, the HTTP module with libcurl and the secrets module with
// libsecret), loaded only by the roles that use them, and only when they
// come from this very build: a module carries the build id it was built
// with, and a module of another build (left behind by an update that
// replaced the executable alone) is refused before anything of it is
// called.
#pragma once

#include "base/result.h"
#include "platform/shared_object.h"

#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace mirvane::core {

// The program's file names in its folder: the executable and its modules.
inline constexpr const char* kProgramFile = "mirvane";
inline constexpr const char* kDesktopModuleName = "mirvane-desktop.so";
inline constexpr const char* kWebModuleName = "mirvane-web.so";
inline constexpr const char* kPdfModuleName = "mirvane-pdf.so";
inline constexpr const char* kImageModuleName = "mirvane-images.so";
inline constexpr const char* kHttpModuleName = "mirvane-http.so";
inline constexpr const char* kSecretsModuleName = "mirvane-secrets.so";

// The modules each build loads, which its release package carries and an
// install puts beside the executable. The server build never opens the
// window (it is headless), so its package holds neither the desktop module
// nor the web and PDF modules the window loads.
inline constexpr std::array<std::string_view, 3> kServerProgramModules{kHttpModuleName, kImageModuleName,
                                                                       kSecretsModuleName};
inline constexpr std::array<std::string_view, 6> kDesktopProgramModules{
    kDesktopModuleName, kWebModuleName, kPdfModuleName, kHttpModuleName, kImageModuleName, kSecretsModuleName};
using ProgramModules = std::span<const std::string_view>;

// Every module's entry point that gives its build id (64 hexadecimal
// characters, a static text).
inline constexpr const char* kModuleBuildEntry = "mirvane_module_build";
using ModuleBuildEntry = const char* (*)();

// Loads `file_name` from the executable's folder (platform/shared_object.h).
// Fails with a translated text naming the file: `missing_text` (a
// translation key with a {path} placeholder) when there is no such file;
// "the module {path} cannot be used: {error}" when it cannot be loaded, is
// not to be trusted or belongs to another build. A loaded module stays
// loaded; loading it again is cheap. Safe from any thread.
base::Result<platform::SharedObject> load_program_module(std::string_view file_name,
                                                         std::string_view missing_text);

// The same error text, for a module that lacks an entry point its caller
// needs.
base::Error program_module_unusable(const std::filesystem::path& path, std::string_view why);

// The table a module's entry point `entry_name` (a function of type
// `const Table* (*)()`) gives, loading `file_name` on the first call as
// load_program_module does and keeping the table in `loaded` for the
// process's life (the module stays loaded, so the table stays valid). A
// module without that entry point fails with program_module_unusable's
// text. A failed load keeps nothing: the next call tries again. Safe from
// any thread; `loaded` is the caller's static, one for each table.
template <typename Table>
base::Result<const Table*> load_program_table(std::atomic<const Table*>& loaded, std::string_view file_name,
                                              std::string_view missing_text, const char* entry_name) {
  if (const Table* known = loaded.load(std::memory_order_acquire)) return known;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (const Table* known = loaded.load(std::memory_order_acquire)) return known;
  MIRVANE_TRY(module, load_program_module(file_name, missing_text));
  using Entry = const Table* (*)();
  auto entry = reinterpret_cast<Entry>(module.symbol(entry_name));
  if (!entry) return program_module_unusable(file_name, std::string("it has no ") + entry_name);
  const Table* got = entry();
  loaded.store(got, std::memory_order_release);
  return got;
}

}  // namespace mirvane::core
