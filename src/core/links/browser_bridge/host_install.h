// Installs the native-messaging host so browsers can start it: the launcher
// script bin/mirvane-browser-host in the app home and the host manifest in
// the app home's native-messaging folder and in each browser's
// NativeMessagingHosts folder under the XDG configuration folder.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

inline constexpr char kNativeHostName[] = "com.mirvane.bridge";
// The program's own extension. No key for it is known, so no other
// extension can take this id.
inline constexpr char kBuiltinExtensionId[] = "nbmoaijhlpkcefgdnbmoaijhlpkcefgd";

struct NativeHostTarget {
  std::string label;
  std::filesystem::path dir;
};

// ("mirvane", <home>/native-messaging), then chrome, chromium, edge and
// brave under $XDG_CONFIG_HOME (default ~/.config).
std::vector<NativeHostTarget> native_host_manifest_dirs();

// "chrome-extension://<id>/" for a 32-letter id of a to p, or for such an
// origin with or without its closing "/"; none for anything else.
std::optional<std::string> extension_origin(std::string_view id_or_origin);

// The launcher's text: pins the app home and runs the executable's host
// role, passing the browser's arguments on. Both paths single-quoted.
std::string native_host_launcher_script(const std::filesystem::path& home, const std::filesystem::path& exe);

// Writes the launcher and the manifests; the status object {ok, host_name,
// launcher, allowed_origins, installed}. A bad id fails "invalid extension
// id `...`" before anything is written. The ids given here stay allowed in
// this app home's later installations of the same process.
base::Result<base::codec::Value> browser_native_host_install(const std::vector<std::string>& extension_ids);

// Whether a manifest exists in one of the target folders.
bool browser_native_host_registered();

}  // namespace mirvane::core
