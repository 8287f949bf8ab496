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
#include <span>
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

}  // namespace mirvane::core
