/*
 * Builds the launcher script and the manifest through which a browser starts this program, and
 * writes them to the app home and the browsers' folders. An install checks the ids it is given,
 * remembers them per app home, writes the launcher, then gathers origins from the built-in id, the
 * environment, the remembered ids and the manifests already on disk. Those manifests must be read
 * before they are overwritten, or their origins would be lost. A launcher that cannot be written
 * fails the install, while a folder that cannot be written is only missing from the result.
 */
#include "core/links/browser_bridge/host_install.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/threads/text.h"
#include "platform/process.h"
#include "zorbel/shell_quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOriginPrefix = "chrome-extension://";

// The extension ids given to earlier installations in this process, per
// app home: one home's extensions are never allowed into another's host.
struct RegisteredIds {
  // Held both when an install adds ids and when it reads them back, but not during the file work
  // between.
  std::mutex mu;
  std::map<fs::path, std::vector<std::string>> ids;
};

RegisteredIds& registered_ids() {
  // Allocated once and not destroyed, so it stays usable while other static objects are torn down
  // at exit.
  static auto& r = *new RegisteredIds;
  return r;
}

// Chromium writes an id as 32 hex digits moved to the letters a to p, so digits, upper case and
// letters from q on are refused.
bool is_extension_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside single quotes a shell takes every character literally except the quote itself. That
    // one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += "'";
  return out;
}

fs::path xdg_config_dir() {
  // An empty variable counts as unset.
  if (auto xdg = platform::get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return fs::path(*xdg);
  return user_home_dir() / ".config";
}

void add_origin(std::vector<std::string>& list, std::string origin) {
  // Keeps the order of first addition, which becomes the order in the manifest.
  if (std::find(list.begin(), list.end(), origin) == list.end()) list.push_back(std::move(origin));
}

fs::path manifest_file(const fs::path& dir) { return dir / (std::string(kNativeHostName) + ".json"); }

// Origins that earlier installations wrote, kept when they name an
// extension id.
void add_kept_origins(std::vector<std::string>& list, const std::vector<NativeHostTarget>& targets) {
  for (const auto& t : targets) {
    auto text = base::read_file(manifest_file(t.dir));
    // A manifest that is absent, unreadable or not of the expected shape adds nothing and does not
    // fail the install.
    if (!text.ok()) continue;
    auto v = codec::parse_value(*text);
    if (!v.ok() || !v->is_object()) continue;
    const codec::Value* origins = v->find("allowed_origins");
    if (!origins || !origins->is_array()) continue;
    for (const auto& o : origins->as_array()) {
      if (!o.is_string() || !o.as_string().starts_with(kOriginPrefix)) continue;
      // Kept only when already in the exact form extension_origin gives. An origin without its
      // closing "/" comes back with one, differs from the stored text and is dropped with a
      // diagnostic.
      if (auto checked = extension_origin(o.as_string()); checked && *checked == o.as_string()) {
        add_origin(list, o.as_string());
      } else {
        base::diag(fmt::format("dropped the native host origin `{}` of {}: not an extension id", o.as_string(),
                               path_lossy(manifest_file(t.dir))));
      }
    }
  }
}

}  // namespace

std::vector<NativeHostTarget> native_host_manifest_dirs() {
  std::vector<NativeHostTarget> out;
  out.push_back({"mirvane", app_home_dir() / "native-messaging"});
  const fs::path config = xdg_config_dir();
  out.push_back({"chrome", config / "google-chrome" / "NativeMessagingHosts"});
  out.push_back({"chromium", config / "chromium" / "NativeMessagingHosts"});
  out.push_back({"edge", config / "microsoft-edge" / "NativeMessagingHosts"});
  out.push_back({"brave", config / "BraveSoftware" / "Brave-Browser" / "NativeMessagingHosts"});
  return out;
}

std::optional<std::string> extension_origin(std::string_view text) {
  std::string_view id = base::trim_unicode_space(text);
  if (id.starts_with(kOriginPrefix)) {
    id.remove_prefix(kOriginPrefix.size());
    // Takes off one slash, and only after the prefix, so "<id>/" alone, or an origin with a path
    // such as "/x", still fails the id check.
    if (id.ends_with('/')) id.remove_suffix(1);
  }
  if (!is_extension_id(id)) return std::nullopt;
  return fmt::format("{}{}/", kOriginPrefix, id);
}

std::string native_host_launcher_script(const fs::path& home, const fs::path& exe) {
  // The assignment replaces a MIRVANE_HOME inherited from the browser. exec puts the program in
  // the shell's place, so it holds the browser's pipes directly, and the quoted "$@" keeps each
  // argument whole.
  return fmt::format("#!/bin/sh\nMIRVANE_HOME={}\nexport MIRVANE_HOME\nexec {} __browser-host \"$@\"\n",
                     shell_quote(home.native()), shell_quote(exe.native()));
}

base::Result<codec::Value> browser_native_host_install(const std::vector<std::string>& extension_ids) {
  std::vector<std::string> given;
  for (const auto& raw : extension_ids) {
    std::string id(base::trim_unicode_space(raw));
    if (id.empty()) continue;
    // All ids are checked in this loop before the first is registered, so one bad id leaves the
    // registry and the disk as they were. Blank ones are skipped, not refused.
    if (!extension_origin(id)) return base::make_error("invalid extension id `{}`", id);
    // Holds the trimmed text, which may be a bare id or an origin. The two forms of one id become
    // equal only later, when both are turned into origins.
    given.push_back(std::move(id));
  }
  const fs::path home = app_home_dir();
  auto& reg = registered_ids();
  if (!given.empty()) {
    std::lock_guard lock(reg.mu);
    auto& ids = reg.ids[home];
    for (auto& id : given)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  auto exe = platform::current_executable();
  if (!exe.ok()) return std::move(exe).error().context("cannot determine mirvane executable path");
  const fs::path launcher = home / "bin" / "mirvane-browser-host";
  MIRVANE_TRY_STATUS(base::create_private_dir(launcher.parent_path()));
  MIRVANE_TRY_STATUS(base::write_file_atomic(launcher, native_host_launcher_script(home, *exe), 0755));
  std::error_code ec;
  // Sets the exact mode whatever the write left behind; without its execute bits the browser could
  // not start the launcher.
  fs::permissions(launcher, fs::perms(0755), fs::perm_options::replace, ec);
  if (ec) return base::make_error("chmod {}: {}", path_lossy(launcher), ec.message());

  std::vector<std::string> origins;
  add_origin(origins, fmt::format("{}{}/", kOriginPrefix, kBuiltinExtensionId));
  // A value that is not UTF-8 is ignored as a whole.
  if (auto env = platform::get_env("MIRVANE_EXTENSION_ID"); env && base::is_valid_utf8(*env)) {
    std::string_view rest = *env;
    for (;;) {
      const size_t comma = rest.find(',');
      // For "X,,Y" the pieces are X, an empty one that is skipped, and Y. When no comma is left,
      // substr up to npos is the whole rest and the loop ends after it.
      std::string_view piece = base::trim_unicode_space(rest.substr(0, comma));
      if (!piece.empty()) {
        if (auto origin = extension_origin(piece)) add_origin(origins, std::move(*origin));
        else base::diag(fmt::format("MIRVANE_EXTENSION_ID: `{}` is not an extension id; left out", piece));
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  {
    // Covers the ids of this call as well as those of earlier calls for the same home.
    std::lock_guard lock(reg.mu);
    for (const auto& id : reg.ids[home])
      if (auto origin = extension_origin(id)) add_origin(origins, std::move(*origin));
  }
  const auto targets = native_host_manifest_dirs();
  add_kept_origins(origins, targets);

  codec::Value origin_list = codec::Value::array();
  for (const auto& o : origins) origin_list.push_back(codec::Value(o));
  codec::Value manifest = codec::Value::object();
  manifest.set("name", codec::Value(kNativeHostName));
  manifest.set("description", codec::Value("Mirvane Browser Extension Native Messaging Host"));
  manifest.set("path", codec::Value(path_lossy(launcher)));
  manifest.set("type", codec::Value("stdio"));
  // Copied here because the status object takes the same list by move further down.
  manifest.set("allowed_origins", origin_list);
  MIRVANE_TRY(manifest_text, codec::to_json(manifest, codec::Style::indented));

  codec::Value installed = codec::Value::array();
  for (const auto& t : targets) {
    // A browser counts as present when the folder above NativeMessagingHosts exists, for example
    // ~/.config/chromium; nothing is created for the others. The app home's own entry passes
    // because the launcher was just written below that home.
    if (!fs::is_directory(t.dir.parent_path(), ec)) continue;
    fs::create_directories(t.dir, ec);
    if (ec) continue;
    const fs::path file = manifest_file(t.dir);
    // Only targets whose manifest was really written reach `installed`.
    if (!base::write_file_atomic(file, manifest_text).ok()) continue;
    codec::Value entry = codec::Value::object();
    entry.set("browser", codec::Value(t.label));
    entry.set("manifest", codec::Value(path_lossy(file)));
    installed.push_back(std::move(entry));
  }
  codec::Value status = codec::Value::object();
  // Says that the launcher was written and the manifest built. Which folders received it is told
  // only by `installed`, which may be empty.
  status.set("ok", true);
  status.set("host_name", codec::Value(kNativeHostName));
  status.set("launcher", codec::Value(path_lossy(launcher)));
  status.set("allowed_origins", std::move(origin_list));
  status.set("installed", std::move(installed));
  return status;
}

bool browser_native_host_registered() {
  std::error_code ec;
  // Looks only for the file, not at its content. With the error code overload, a folder that is
  // missing or cannot be read counts as no instead of throwing.
  for (const auto& t : native_host_manifest_dirs())
    if (fs::is_regular_file(manifest_file(t.dir), ec)) return true;
  return false;
}

}  // namespace mirvane::core
