// The Settings entity's integration and IM-channel page operations: the
// Connectors page load with its config fallback and icon caching, the
// IM-channel load and switch, and the
// IM pairing link. Every reply is applied on the UI thread under the
// device rule of `device_reply`.
#include "desktop/service/service_call.h"
#include "desktop/settings/settings.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

namespace pelluro = core::pelluro;
namespace jovix = core::jovix;

// Wraps a reply handler for calls that belong to one device. The device is captured when the
// wrapper is built, so build it as the call is made; the reply is dropped when the entity is gone
// or reply_still_applies rejects that device against the current one. A dropped reply changes
// nothing, not even a loading flag. The body is visible in this source file alone, so using the
// template elsewhere means moving it to a header.
template <class T>
std::function<void(T)> Settings::device_reply(std::function<void(Settings&, T)> apply) {
  return [weak = std::weak_ptr<Settings*>(self_), device = integrations_device_,
          apply = std::move(apply)](T value) mutable {
    auto self = weak.lock();
    if (!self || !reply_still_applies(device, (*self)->integrations_device_)) return;
    apply(**self, std::move(value));
  };
}

// Forgets what was loaded for the previous device. The loading flags must be cleared here, because
// a reply that the device rule drops will not clear them. It does not notify; the caller does that
// once the new device is set.
void Settings::reset_integrations() {
  connectors_overview_.reset();
  connectors_loading_ = false;
  connectors_error_.reset();
  connectors_notice_.reset();
  im_overview_.reset();
  im_loading_ = false;
  im_error_.reset();
  im_notice_.reset();
  pairing_links_.clear();
  last_link_account_.reset();
  im_confirm_disconnect_.reset();
}

namespace {

// Turns an empty text into none, so setting an empty notice or error clears it.
std::optional<std::string> line_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

void Settings::set_connectors_notice(const std::string& notice) {
  connectors_notice_ = line_of(notice);
  changed.notify(SettingsChange::Connectors);
}

void Settings::set_connectors_error(const std::string& error) {
  connectors_error_ = line_of(error);
  changed.notify(SettingsChange::Connectors);
}

// Loads the overview and, if that fails, asks for the config alone so that the page still has its
// settings. The overview held so far stays visible while loading.
void Settings::connectors_page_load() {
  connectors_loading_ = true;
  connectors_error_.reset();
  changed.notify(SettingsChange::Connectors);
  // Applies the overview's reply, and the config's when there is one.
  auto apply = [](Settings& s, base::Result<pelluro::Overview> overview,
                  std::optional<pelluro::PublicConfig> config) {
    s.connectors_loading_ = false;
    const bool received = overview.ok();
    if (received) {
      s.connectors_overview_ = std::move(overview).value();
      s.connectors_error_.reset();
    } else {
      // The overview's error is shown even when the config arrived; a failure of the config call
      // itself is not reported. With neither reply, the previous overview stays.
      s.connectors_error_ = overview.error().full();
      if (config) {
        pelluro::Overview only_config;
        only_config.config = std::move(*config);
        s.connectors_overview_ = std::move(only_config);
      }
    }
    s.changed.notify(SettingsChange::Connectors);
    // Icons follow a full overview only, since cache_connector_icons reads connectors_overview_
    // without checking it. The notification comes first, so the page draws without waiting for
    // them.
    if (received) s.cache_connector_icons();
  };
  calls_->connectors_overview(
      integrations_device_,
      [weak = std::weak_ptr<Settings*>(self_), device = integrations_device_,
       apply](base::Result<pelluro::Overview> overview) mutable {
        // Written out instead of using device_reply, because a failure leads to a second call. On
        // that path the device rule is applied once, when the config's reply arrives.
        auto self = weak.lock();
        if (!self) return;
        Settings& s = **self;
        if (overview.ok()) {
          if (reply_still_applies(device, s.integrations_device_)) apply(s, std::move(overview), std::nullopt);
          return;
        }
        // The fallback asks for the device the load started with.
        auto failed = std::make_shared<base::Result<pelluro::Overview>>(std::move(overview));
        // The failed overview sits in a shared_ptr so that this copyable, non-mutable callback can
        // hold it and still move it out at the end.
        s.calls_->connectors_config(
            device, [weak, device, apply, failed](base::Result<pelluro::PublicConfig> config) {
              auto self = weak.lock();
              if (!self || !reply_still_applies(device, (*self)->integrations_device_)) return;
              std::optional<pelluro::PublicConfig> known;
              if (config.ok()) known = std::move(config).value();
              apply(**self, std::move(*failed), std::move(known));
            });
      });
}

// Needs connectors_overview_ to be set. Passes on name and address pairs, leaves out connectors
// without a picture and makes no call when none has one.
void Settings::cache_connector_icons() {
  std::vector<std::pair<std::string, std::string>> icons;
  for (const pelluro::ConnectorInfo& c : connectors_overview_->connectors)
    if (!c.avatar_url.empty()) icons.emplace_back(c.name, c.avatar_url);
  if (icons.empty()) return;
  // The redraw is the page's alone: no device rule, only the entity.
  calls_->cache_connector_icons(std::move(icons), [weak = std::weak_ptr<Settings*>(self_)] {
    if (auto self = weak.lock()) (*self)->changed.notify(SettingsChange::Connectors);
  });
}

// Fetches the IM overview again for the current device. A failure sets the error and keeps the
// overview already held.
void Settings::reload_im_channels() {
  im_loading_ = true;
  im_error_.reset();
  changed.notify(SettingsChange::ImChannels);
  calls_->jovix_overview(integrations_device_,
                         device_reply<base::Result<jovix::Overview>>([](Settings& s, base::Result<jovix::Overview> r) {
                           s.im_loading_ = false;
                           if (r.ok()) {
                             s.im_overview_ = std::move(r).value();
                             s.im_error_.reset();
                           } else {
                             s.im_error_ = r.error().full();
                           }
                           s.changed.notify(SettingsChange::ImChannels);
                         }));
}

void Settings::im_channels_set_enabled(bool enabled) {
  im_error_.reset();
  changed.notify(SettingsChange::ImChannels);
  calls_->jovix_set_enabled(
      enabled, integrations_device_,
      device_reply<base::Result<jovix::PublicConfig>>([enabled](Settings& s, base::Result<jovix::PublicConfig> r) {
        if (!r.ok()) {
          s.im_error_ = r.error().full();
          s.changed.notify(SettingsChange::ImChannels);
          return;
        }
        // The reply holds the config alone, so it is put into the overview if there is one.
        // Switching on then reloads everything, and that reload does its own notifying; switching
        // off needs just a redraw.
        if (s.im_overview_) s.im_overview_->config = std::move(r).value();
        if (enabled)
          s.reload_im_channels();
        else
          s.changed.notify(SettingsChange::ImChannels);
      }));
}

// Copies the link first, so the user has it even when it is refused for opening. It sets im_error_
// and last_link_account_ without notifying; both callers notify afterwards.
void Settings::give_pairing_link(const std::string& account_id, const std::string& url, bool open) {
  if (desktop_.copy_text) desktop_.copy_text(url);
  if (open) {
    // Copying stays; a link that is not a web address is not opened.
    auto address = web_link(url);
    if (!address.ok())
      im_error_ = address.error().full();
    else if (desktop_.open_address)
      desktop_.open_address(*address);
  }
  last_link_account_ = account_id;
}

void Settings::im_channels_create_link(const std::string& account_id, bool open) {
  // Wall-clock milliseconds, because a held link's expiry is a point in time and not a duration.
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  // A link past its expiry leads nowhere: a new one is made instead.
  if (auto held = pairing_links_.find(account_id); held != pairing_links_.end() && held->second.usable(now_ms)) {
    const std::string url = held->second.url;
    give_pairing_link(account_id, url, open);
    changed.notify(SettingsChange::ImChannels);
    return;
  }
  im_error_.reset();
  changed.notify(SettingsChange::ImChannels);
  calls_->jovix_create_link(
      account_id, integrations_device_,
      device_reply<base::Result<jovix::StartLink>>([account_id, open](Settings& s, base::Result<jovix::StartLink> r) {
        if (!r.ok()) {
          s.im_error_ = r.error().full();
          s.changed.notify(SettingsChange::ImChannels);
          return;
        }
        s.give_pairing_link(account_id, r->url, open);
        // Replaces an expired link of this account and keeps the expiry with the address, so the
        // next press can decide whether to reuse it.
        s.pairing_links_[account_id] = HeldLink(r->url, r->expiresAt);
        // An error that give_pairing_link set for a link it did not open stays beside this notice.
        s.im_notice_ = core::i18n_translate_owned("Pairing link copied to clipboard.");
        s.changed.notify(SettingsChange::ImChannels);
      }));
}

void Settings::show_integrations_tab(IntegrationsTab tab) {
  integrations_tab_ = tab;
  changed.notify(SettingsChange::Page);
}

void Settings::select_integrations_device(const std::optional<std::string>& device) {
  // Choosing the same device again, or none again, must not throw away loaded pages and fetch them
  // anew.
  if (integrations_device_ == device) return;
  // The device has to change before the loads below: they read it for their calls and capture it
  // for the device rule. The reset comes before the notification, so listeners do not see the old
  // device's data under the new one.
  integrations_device_ = device;
  ++integrations_resets_;
  reset_integrations();
  changed.notify(SettingsChange::DeviceScope);
  connectors_page_load();
  calls_->load(SettingsLoad::CloudAgents);
  reload_im_channels();
}

void Settings::set_connectors_enabled(bool enabled) {
  connectors_error_.reset();
  calls_->connectors_set_enabled(
      enabled, integrations_device_,
      device_reply<base::Result<pelluro::PublicConfig>>([enabled](Settings& s, base::Result<pelluro::PublicConfig> r) {
        if (!r.ok()) {
          s.connectors_error_ = r.error().full();
          s.changed.notify(SettingsChange::Connectors);
          return;
        }
        // As with the IM switch, the returned config updates an overview already held, and
        // switching on loads the page again.
        if (s.connectors_overview_) s.connectors_overview_->config = std::move(r).value();
        if (enabled)
          s.connectors_page_load();
        else
          s.changed.notify(SettingsChange::Connectors);
      }));
}

// The reply is a complete overview, so it replaces the held one and no reload follows. A failure
// keeps the old overview next to the error.
void Settings::save_im_binding(const jovix::SaveBindingInput& input) {
  im_error_.reset();
  changed.notify(SettingsChange::ImChannels);
  calls_->jovix_save_binding(input, integrations_device_,
                             device_reply<base::Result<jovix::Overview>>([](Settings& s, base::Result<jovix::Overview> r) {
                               if (r.ok()) {
                                 s.im_overview_ = std::move(r).value();
                                 s.im_error_.reset();
                               } else {
                                 s.im_error_ = r.error().full();
                               }
                               s.changed.notify(SettingsChange::ImChannels);
                             }));
}

// Remembers one account to confirm; asking for another replaces it. Nothing is sent until
// disconnect_im_account is called.
void Settings::ask_im_disconnect(const std::string& account_id) {
  im_confirm_disconnect_ = account_id;
  changed.notify(SettingsChange::ImChannels);
}

void Settings::cancel_im_disconnect() {
  im_confirm_disconnect_.reset();
  changed.notify(SettingsChange::ImChannels);
}

void Settings::disconnect_im_account(const std::string& account_id) {
  // The question is closed before the call goes out, so it does not come back if the disconnect
  // fails; the error is shown instead.
  im_confirm_disconnect_.reset();
  im_error_.reset();
  changed.notify(SettingsChange::ImChannels);
  calls_->jovix_disconnect_account(
      account_id, integrations_device_,
      device_reply<base::Result<jovix::Overview>>([account_id](Settings& s, base::Result<jovix::Overview> r) {
        if (!r.ok()) {
          s.im_error_ = r.error().full();
        } else {
          // The held link goes with the account. Otherwise im_channels_create_link would hand it
          // out again until it expired instead of asking for a new one.
          s.pairing_links_.erase(account_id);
          s.im_overview_ = std::move(r).value();
          s.im_notice_ = core::i18n_translate_owned("IM channel disconnected.");
        }
        s.changed.notify(SettingsChange::ImChannels);
      }));
}

}  // namespace mirvane::desktop
