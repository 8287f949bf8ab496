/*
 * Keeps the state behind the webhook-bot tab and changes it through requests to the service. An
 * action updates the state, notifies the view where something to show has changed, and sends its
 * request through call; the reply is applied to the model later and notifies again. The list and
 * the switch come from the last overview received, while the editor's state is its form, the
 * edited id, the method and the saved key's hint. A bot in the service may also have a local bot,
 * which is created, opened and deleted through functions in sources_, several of which may be
 * empty.
 */
#include "desktop/cloud_agents/zari_bots_model.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/links/webhook_bots/methods.h"
#include "desktop/cloud_agents/cloud_agent_rules.h"

namespace mirvane::desktop {

namespace codec = base::codec;
namespace zari_bot = core::zari_bot;

namespace {

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

constexpr std::chrono::milliseconds kCopiedFor{2000};

}  // namespace

// self_ holds a pointer to this model, and callbacks get a weak handle on it. The handle expires
// when the model is destroyed, so a late callback can tell that there is nothing left to update.
ZariBotsModel::ZariBotsModel(CloudTabSources sources, std::optional<std::string> device)
    : sources_(std::move(sources)), device_(std::move(device)), self_(std::make_shared<ZariBotsModel*>(this)) {}

ZariBotsModel::~ZariBotsModel() = default;

// Binds the reply to the device that is current when the request is sent. The callback gets the
// model as an argument and should not capture this, which may be gone when the reply comes.
void ZariBotsModel::call(const char* method, codec::Value params,
                                      std::function<void(ZariBotsModel&, base::Result<codec::Value>)> apply) {
  integration_call(sources_.call, method, std::move(params), device_,
                   device_bound<base::Result<codec::Value>>(std::weak_ptr<ZariBotsModel*>(self_), device_, std::move(apply)));
}

// Choosing the same device again keeps everything and does not reload. Otherwise all that belongs
// to the old device goes before the load, a typed secret included. saving_ is cleared too, because
// the reply of a running save is bound to the old device.
void ZariBotsModel::set_device(std::optional<std::string> device) {
  if (device == device_) return;
  device_ = std::move(device);
  overview_.reset();
  loading_ = saving_ = prompt_copied_ = false;
  editing_.reset();
  secret_hint_.clear();
  auth_mode_ = core::AuthMode::bearer;
  confirm_delete_.reset();
  error_.reset();
  notice_.reset();
  reset_inputs();
  load();
}

// Runs each time the tab is shown. An earlier error stops it, so a failing service is not asked
// again at every show; Retry and a click on the tab call load directly.
void ZariBotsModel::ensure_loaded() {
  if (!overview_ && !loading_ && !error_) load();
}

// Data wins over loading and error: during a reload, or after a failed one, the last overview
// stays on screen. Loading and LoadFailed appear just while there is no overview. With neither
// data, load nor error, the sign-in card shows.
ZariBotsModel::Shown ZariBotsModel::shown() const {
  if (!overview_ && loading_) return Shown::Loading;
  if (!overview_ && error_) return Shown::LoadFailed;
  if (!overview_ || !overview_->config.signed_in) return Shown::SignIn;
  return Shown::SignedIn;
}

std::string ZariBotsModel::sign_in_hint() const {
  return core::i18n_translate_owned(device_ ? "Sign in to Cloud account on that device to enable Zari Bot."
                                            : "Sign in in Cloud account to relay replies from Zari Bot webhooks back "
                                              "into chat.");
}

std::vector<core::Bot> ZariBotsModel::device_bots() const {
  if (!sources_.bots) return {};
  return cloud_bots_for_device(sources_.bots(), device_, kZariBotProvider);
}

std::vector<ZariBotCard> ZariBotsModel::cards() const {
  std::vector<ZariBotCard> out;
  if (!overview_) return out;
  const auto linked = bots_by_agent_id(device_bots());
  for (const core::PublicBotEntry& e : overview_->bots) {
    ZariBotCard c;
    c.entry = e;
    // A bot already linked to this entry lends the card its own avatar; without one, a mascot is
    // made from the entry's id.
    if (auto bot = linked.find(e.id); bot != linked.end()) {
      c.avatar = bot->second.avatar;
      c.seed = bot->second.id;
    } else {
      c.avatar = id_mascot_avatar(e.id);
      c.seed = e.id;
    }
    c.subtitle = zari_bot_subtitle(e);
    c.auth_badge = e.auth_mode == "standard_webhooks" ? "HMAC" : "Bearer";
    // An empty optional equals no id, so no card asks when nothing is to be confirmed.
    c.confirming_delete = confirm_delete_ == e.id;
    out.push_back(std::move(c));
  }
  return out;
}

std::string ZariBotsModel::editor_title() const {
  return core::i18n_translate_owned(editing_ && !editing_->empty() ? "Edit Zari Bot" : "Add Zari Bot");
}

// Blank means empty after trimming. A key saved earlier stands in for a typed one: with a hint
// present, an empty secret still allows saving, while a new bot whose secret is two spaces does
// not.
bool ZariBotsModel::save_enabled() const {
  if (saving_ || !form_) return false;
  if (trimmed(form_->name).empty() || trimmed(form_->url).empty()) return false;
  return !secret_hint_.empty() || !trimmed(form_->secret).empty();
}

std::string ZariBotsModel::setup_prompt() const { return core::zari_bot_setup_prompt(); }

void ZariBotsModel::reset_inputs() { form_.reset(); }

void ZariBotsModel::open_editor(const std::optional<core::PublicBotEntry>& entry) {
  reset_inputs();
  error_.reset();
  confirm_delete_.reset();
  prompt_copied_ = false;
  ZariBotForm form;
  if (entry) {
    form.name = entry->name;
    form.description = entry->description;
    form.url = entry->webhook_url;
  }
  // An empty string stands for a new bot and a filled one for the bot being edited; an optional
  // without a value means that no editor is open.
  editing_ = entry ? entry->id : std::string();
  auth_mode_ = entry && entry->auth_mode == "standard_webhooks" ? core::AuthMode::standard_webhooks
                                                                 : core::AuthMode::bearer;
  secret_hint_ = entry && entry->has_secret ? entry->secret_hint : std::string();
  if (!secret_hint_.empty())
    form.secret_placeholder = core::i18n_translate_fmt("Leave blank to keep saved key ({hint})", {{"hint", secret_hint_}});
  else if (auth_mode_ == core::AuthMode::standard_webhooks)
    form.secret_placeholder = std::string(core::kStandardWebhooksSecretPrefix) + "…";
  else
    form.secret_placeholder = std::string(core::kZariKeyPrefix) + "…";
  form_ = std::move(form);
  // The view fills its fields when this number changes. Without the step, a form opened over
  // another one would leave the earlier bot's texts on screen.
  ++form_opening_;
  notify();
}

void ZariBotsModel::close_editor() {
  editing_.reset();
  secret_hint_.clear();
  reset_inputs();
  error_.reset();
  notify();
}

// An error speaks of the input as it was, so any edit takes it away. The notice to the view also
// brings the Save button up to date.
void ZariBotsModel::typed() {
  error_.reset();
  notify();
}

void ZariBotsModel::type_name(std::string text) {
  if (!form_) return;
  form_->name = std::move(text);
  typed();
}

void ZariBotsModel::type_description(std::string text) {
  if (!form_) return;
  form_->description = std::move(text);
  typed();
}

void ZariBotsModel::type_url(std::string text) {
  if (!form_) return;
  form_->url = std::move(text);
  typed();
}

// A secret with the standard-webhooks prefix selects that method by itself; trimming first lets a
// pasted leading space pass. It works one way: clearing the field or typing another key leaves the
// method as it is.
void ZariBotsModel::type_secret(std::string text) {
  if (!form_) return;
  form_->secret = std::move(text);
  if (base::trim_unicode_space(form_->secret).starts_with(core::kStandardWebhooksSecretPrefix))
    auth_mode_ = core::AuthMode::standard_webhooks;
  typed();
}

void ZariBotsModel::choose_auth_mode(core::AuthMode mode) {
  auth_mode_ = mode;
  notify();
}

void ZariBotsModel::copy_setup_prompt() {
  if (sources_.copy_text) sources_.copy_text(setup_prompt());
  // Lets just the latest copy end the "Copied" state. Copies at 0 ms and 1500 ms get numbers 1 and
  // 2: the timer at 2000 ms finds 2, not 1, and does nothing, and the one at 3500 ms resets the
  // button.
  const uint64_t copy = ++copy_generation_;
  prompt_copied_ = true;
  notify();
  if (!sources_.after) return;
  sources_.after(kCopiedFor, [weak = std::weak_ptr<ZariBotsModel*>(self_), copy] {
    auto self = weak.lock();
    if (!self || (*self)->copy_generation_ != copy) return;
    (*self)->prompt_copied_ = false;
    (*self)->notify();
  });
}

void ZariBotsModel::load() {
  loading_ = true;
  error_.reset();
  notify();
  call("zari_bot.overview", codec::Value::object(), [](ZariBotsModel& m, base::Result<codec::Value> r) {
    m.loading_ = false;
    // A failed request and a reply that cannot be read end up in the same error. The earlier
    // overview is kept in both cases.
    auto overview = r.ok() ? codec::from_value<zari_bot::Overview>(std::move(r).value())
                           : base::Result<zari_bot::Overview>(std::move(r).error());
    if (overview.ok()) {
      m.overview_ = std::move(overview).value();
      m.error_.reset();
    } else {
      m.error_ = overview.error().full();
    }
    m.notify();
  });
}

void ZariBotsModel::save() {
  if (saving_) return;
  const ZariBotForm none;
  const ZariBotForm& f = form_ ? *form_ : none;
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(editing_.value_or("")));
  params.set("name", codec::Value(trimmed(f.name)));
  params.set("description", codec::Value(trimmed(f.description)));
  params.set("webhook_url", codec::Value(trimmed(f.url)));
  params.set("auth_mode", codec::Value(core::auth_mode_name(auth_mode_)));
  params.set("secret", codec::Value(trimmed(f.secret)));
  // Set before the request goes out, so that even a reply arriving at once finds the flag and
  // clears it.
  saving_ = true;
  error_.reset();
  notice_.reset();
  notify();
  call("zari_bot.save", std::move(params), [](ZariBotsModel& m, base::Result<codec::Value> r) {
    m.saving_ = false;
    if (!r.ok()) {
      m.error_ = r.error().full();
      m.notify();
      return;
    }
    // Both parts of the reply are optional, and one that is absent or unreadable is passed over.
    // The editor closes all the same, but without an entry there is no local bot to sync and no
    // notice.
    std::optional<core::PublicBotEntry> entry;
    if (const codec::Value* bot = r->find("bot"))
      if (auto e = codec::from_value<core::PublicBotEntry>(*bot); e.ok()) entry = std::move(e).value();
    if (const codec::Value* o = r->find("overview"))
      if (auto overview = codec::from_value<zari_bot::Overview>(*o); overview.ok()) m.overview_ = std::move(overview).value();
    m.editing_.reset();
    m.secret_hint_.clear();
    m.reset_inputs();
    m.error_.reset();
    if (entry) m.synced(*entry);
    m.notify();
  });
}

codec::Value ZariBotsModel::sync_payload(const core::PublicBotEntry& entry) const {
  codec::Value p = codec::Value::object();
  auto e = codec::to_value(entry);
  p.set("entry", e.ok() ? std::move(e).value() : codec::Value());
  if (auto w = sources_.workspace_for ? sources_.workspace_for(device_) : std::nullopt) p.set("workspace", codec::Value(*w));
  if (device_) p.set("device", codec::Value(*device_));
  return p;
}

// Makes or refreshes the local bot of a saved webhook bot; then the notice,
// or the agent panel's failure.
void ZariBotsModel::synced(const core::PublicBotEntry& entry) {
  // Written now and captured as a copy, since the entry may be gone when the sync answers. A
  // failed sync shows its error but does not undo the save.
  const std::string saved = core::i18n_translate_fmt("Saved {name}.", {{"name", entry.name}});
  if (!sources_.sync_zari_bot) {
    notice_ = saved;
    return;
  }
  using Synced = base::Result<core::Bot>;
  sources_.sync_zari_bot(sync_payload(entry), device_bound<Synced>(std::weak_ptr<ZariBotsModel*>(self_), device_,
                                                                   [saved](ZariBotsModel& m, Synced bot) {
                                                                     if (bot.ok())
                                                                       m.notice_ = saved;
                                                                     else
                                                                       m.error_ = bot.error().full();
                                                                     m.notify();
                                                                   }));
}

void ZariBotsModel::ask_delete(const std::string& id) {
  confirm_delete_ = id;
  notify();
}

void ZariBotsModel::cancel_delete() {
  confirm_delete_.reset();
  notify();
}

// The service goes first: the local bot is deleted and the notice set after it has answered with a
// readable overview. On failure the list stays as it was.
void ZariBotsModel::remove(const std::string& id, const std::string& name) {
  confirm_delete_.reset();
  error_.reset();
  notice_.reset();
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(id));
  call("zari_bot.remove", std::move(params), [id, name](ZariBotsModel& m, base::Result<codec::Value> r) {
    auto overview = r.ok() ? codec::from_value<zari_bot::Overview>(std::move(r).value())
                           : base::Result<zari_bot::Overview>(std::move(r).error());
    if (!overview.ok()) {
      m.error_ = overview.error().full();
      m.notify();
      return;
    }
    m.overview_ = std::move(overview).value();
    // The editor may be open for the very bot that was removed, and saving it would send an id
    // that no longer exists.
    if (m.editing_ == id) {
      m.editing_.reset();
      m.reset_inputs();
    }
    if (m.sources_.delete_zari_bot) {
      codec::Value p = codec::Value::object();
      p.set("entry_id", codec::Value(id));
      if (m.device_) p.set("device", codec::Value(*m.device_));
      m.sources_.delete_zari_bot(std::move(p));
    }
    m.notice_ = core::i18n_translate_fmt("Removed {name}.", {{"name", name}});
    m.notify();
  });
}

// The stored state does not change until the reply, which carries the configuration alone; it
// replaces that part of the overview and leaves the bots as they are.
void ZariBotsModel::set_enabled(bool enabled) {
  error_.reset();
  notice_.reset();
  codec::Value params = codec::Value::object();
  params.set("enabled", codec::Value(enabled));
  call("zari_bot.set_enabled", std::move(params), [](ZariBotsModel& m, base::Result<codec::Value> r) {
    auto config = r.ok() ? codec::from_value<zari_bot::PublicConfig>(std::move(r).value())
                         : base::Result<zari_bot::PublicConfig>(std::move(r).error());
    if (!config.ok())
      m.error_ = config.error().full();
    else if (m.overview_)
      m.overview_->config = std::move(config).value();
    m.notify();
  });
}

void ZariBotsModel::dismiss_notice() {
  notice_.reset();
  notify();
}

// Opens the local bot linked to the entry. If there is none, a sync makes it first and its result
// is opened, so the first chat takes two steps and either can report an error.
void ZariBotsModel::chat(const core::PublicBotEntry& entry) {
  if (!sources_.bots || !sources_.open_bot_chat) return;
  const std::weak_ptr<ZariBotsModel*> weak(self_);
  auto failed = [](ZariBotsModel& m, const base::Error& e) {
    m.error_ = e.full();
    m.notify();
  };
  auto open = [weak, failed](ZariBotsModel& m, std::string bot_id) {
    m.sources_.open_bot_chat(std::move(bot_id),
                             device_bound<base::Status>(weak, m.device_, [failed](ZariBotsModel& m, base::Status s) {
                               if (!s.ok()) failed(m, s.error());
                             }));
  };
  if (auto bot = first_bot_of_agent(device_bots(), entry.id)) return open(*this, bot->id);
  if (!sources_.sync_zari_bot) return;
  using Synced = base::Result<core::Bot>;
  sources_.sync_zari_bot(sync_payload(entry), device_bound<Synced>(weak, device_, [open, failed](ZariBotsModel& m, Synced bot) {
                           if (!bot.ok()) return failed(m, bot.error());
                           open(m, bot->id);
                         }));
}

}  // namespace mirvane::desktop
