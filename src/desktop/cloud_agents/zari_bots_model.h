// The Zari Bot tab's state: the webhook bots of the chosen device with the
// relay's sign-in and switch, the editor of one bot (its secret typed only,
// never loaded back: a blank secret keeps the stored one), the delete
// confirmation, the setup prompt's copy, and the chats, which go through a
// local bot made for the webhook bot. Every call carries the device the
// tab works on; a reply that comes back after the device changed is
// dropped. Plain C++; UI thread.
#pragma once

#include "core/links/webhook_bots/records.h"
#include "desktop/cloud_agents/cloud_tab_sources.h"
#include "desktop/hub/signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The editor's four fields, made together when it opens.
struct ZariBotForm {
  std::string name, description, url, secret;
  std::string secret_placeholder;
};

struct ZariBotCard {
  core::PublicBotEntry entry;
  // The linked bot's avatar and id, else the entry's mascot and id.
  std::string avatar, seed;
  std::string subtitle;
  // "Bearer" or "HMAC", untranslated.
  std::string auth_badge;
  bool confirming_delete = false;
};

class ZariBotsModel {
 public:
  ZariBotsModel(CloudTabSources sources, std::optional<std::string> device);
  ~ZariBotsModel();
  ZariBotsModel(const ZariBotsModel&) = delete;
  ZariBotsModel& operator=(const ZariBotsModel&) = delete;

  // The integrations device (none: this computer). A different device
  // resets the tab and loads it for the new device.
  const std::optional<std::string>& device() const { return device_; }
  void set_device(std::optional<std::string> device);
  // Loads unless data, a load or an error is held (a draw of the tab).
  void ensure_loaded();

  const std::optional<core::zari_bot::Overview>& overview() const { return overview_; }
  bool loading() const { return loading_; }
  bool saving() const { return saving_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::optional<std::string>& confirm_delete() const { return confirm_delete_; }

  enum class Shown : uint8_t { Loading, LoadFailed, SignIn, SignedIn };
  Shown shown() const;
  bool enabled() const { return overview_ && overview_->config.enabled; }
  // The sign-in card's hint and whether "Go to Cloud account" shows (this
  // computer only).
  std::string sign_in_hint() const;
  bool cloud_account_button() const { return !device_; }
  // The bot cards, in the overview's order.
  std::vector<ZariBotCard> cards() const;

  // The editor: none while closed, the empty text while adding.
  const std::optional<std::string>& editing() const { return editing_; }
  bool editor_open() const { return editing_.has_value(); }
  core::AuthMode auth_mode() const { return auth_mode_; }
  const std::optional<ZariBotForm>& form() const { return form_; }
  // Raised at every opening, so a view can tell new fields from typed ones.
  uint64_t form_opening() const { return form_opening_; }
  std::string editor_title() const;
  bool save_enabled() const;
  bool prompt_copied() const { return prompt_copied_; }
  std::string setup_prompt() const;

  void open_editor(const std::optional<core::PublicBotEntry>& entry);
  void close_editor();
  // Typing in a field clears the error; a secret that starts with the
  // Standard Webhooks prefix switches the method to it.
  void type_name(std::string text);
  void type_description(std::string text);
  void type_url(std::string text);
  void type_secret(std::string text);
  void choose_auth_mode(core::AuthMode mode);
  void copy_setup_prompt();

  // The operations.
  void load();
  void save();
  void ask_delete(const std::string& id);
  void cancel_delete();
  void remove(const std::string& id, const std::string& name);
  void set_enabled(bool enabled);
  void dismiss_notice();
  void chat(const core::PublicBotEntry& entry);

  Signal<> changed;

 private:
  void call(const char* method, base::codec::Value params,
            std::function<void(ZariBotsModel&, base::Result<base::codec::Value>)> apply);
  std::vector<core::Bot> device_bots() const;
  void reset_inputs();
  void typed();
  void synced(const core::PublicBotEntry& entry);
  // `SyncZariBot`'s payload for the entry on the tab's device.
  base::codec::Value sync_payload(const core::PublicBotEntry& entry) const;
  void notify() { changed.notify(); }

  CloudTabSources sources_;
  std::optional<std::string> device_;
  std::optional<core::zari_bot::Overview> overview_;
  bool loading_ = false, saving_ = false, prompt_copied_ = false;
  std::optional<std::string> error_, notice_, confirm_delete_, editing_;
  core::AuthMode auth_mode_ = core::AuthMode::bearer;
  std::string secret_hint_;
  std::optional<ZariBotForm> form_;
  uint64_t form_opening_ = 0;
  uint64_t copy_generation_ = 0;
  std::shared_ptr<ZariBotsModel*> self_;
};

}  // namespace mirvane::desktop
