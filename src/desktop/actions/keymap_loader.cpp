/*
 * Builds the key map from the stored setting and keeps a dispatcher's bindings in step with it,
 * saving overrides through the application database.
 */
#include "desktop/actions/keymap_loader.h"

#include "core/model/db/app_db.h"
#include "core/model/db/existing_settings.h"
#include "core/model/db/settings.h"
#include "core/model/paths.h"

namespace mirvane::desktop {

namespace {

constexpr std::string_view kSetting = "keybindings";

// A read only: the file is the service's, opened as it is.
std::optional<std::string> read_setting() { return core::existing_setting_read(core::app_db_path(), kSetting); }

base::Status write_setting(const std::string& json) {
  auto db = core::db_open_connection(core::app_db_path());
  if (!db.ok()) return base::ok_status();
  if (!core::db_settings_set_text(*db, kSetting, json))
    return base::make_error("cannot save setting `{}`: the database refused the write", kSetting);
  return base::ok_status();
}

}  // namespace

std::unique_ptr<Keymap> load_keymap(KeyDispatcher& dispatcher, std::function<void()> after_install) {
  // What is bound by now becomes the base, so bind fixed keys before this call.
  dispatcher.capture_base();
  const auto stored = read_setting();
  auto keymap = std::make_unique<Keymap>(stored ? std::optional<std::string_view>(*stored) : std::nullopt,
                                         write_setting);
  Keymap* raw = keymap.get();
  // The key map owns this callback, so `raw` stays valid in it; the dispatcher must outlive the
  // key map.
  keymap->set_on_change([raw, &dispatcher, after = std::move(after_install)] {
    dispatcher.install_bindings(raw->bindings());
    if (after) after();
  });
  // Installs directly, so `after_install` is not called for the first load.
  dispatcher.install_bindings(keymap->bindings());
  return keymap;
}

}  // namespace mirvane::desktop
