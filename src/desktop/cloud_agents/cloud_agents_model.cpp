/*
 * Holds what is known of the service, the form's inputs and the busy flags, and turns them into
 * the values the tab draws. Actions set their flags, notify, and send a request; the reply updates
 * the state and notifies again. The overview is the central piece: state word, form, grid and
 * imports all derive from it. After a successful load or save, local bots that lag behind their
 * agents are brought up to date. Requests carry the device they were made for.
 */
#include "desktop/cloud_agents/cloud_agents_model.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/cloud_agents/cloud_agent_rules.h"

namespace mirvane::desktop {

namespace codec = base::codec;
namespace brindlow = core::brindlow;

namespace {

// An absent field gives the same result as an empty one, so callers need no separate check.
std::string trimmed(const std::optional<std::string>& field) {
  return field ? std::string(base::trim_unicode_space(*field)) : std::string();
}

// Stands in for a missing overview, so that readers can hold a reference in both cases. It is
// allocated once and never deleted, so it stays valid even during shutdown.
const brindlow::Overview& empty_overview() {
  static const auto& empty = *new brindlow::Overview;
  return empty;
}

}  // namespace

// self_ holds a pointer to the model, and replies get weak references to it. Once the model and
// its self_ are gone those references expire, so a late reply can tell that there is nothing left
// to update.
CloudAgentsModel::CloudAgentsModel(CloudTabSources sources, std::optional<std::string> device)
    : sources_(std::move(sources)), device_(std::move(device)), self_(std::make_shared<CloudAgentsModel*>(this)) {}

CloudAgentsModel::~CloudAgentsModel() = default;

// The reply handler receives the model as an argument instead of capturing this, since the model
// may be gone by then. device_bound() gets the weak reference and the device as it is at the time
// of the call.
void CloudAgentsModel::call(const char* method, codec::Value params,
                                            std::function<void(CloudAgentsModel&, base::Result<codec::Value>)> apply) {
  integration_call(sources_.call, method, std::move(params), device_,
                   device_bound<base::Result<codec::Value>>(std::weak_ptr<CloudAgentsModel*>(self_), device_, std::move(apply)));
}

// Setting the same device again does nothing. Otherwise everything tied to the old device is
// dropped, including flags of requests still running, and this must happen before load(), whose
// first notification draws the new state. The chosen filter is kept.
void CloudAgentsModel::set_device(std::optional<std::string> device) {
  if (device == device_) return;
  device_ = std::move(device);
  overview_.reset();
  loading_ = saving_ = importing_ = editing_ = confirm_remove_ = false;
  error_.reset();
  note_.reset();
  reset_form();
  load();
}

// An error counts as an attempt, so a failed load is not repeated on its own; a new try needs
// load(), as the Retry buttons call it.
void CloudAgentsModel::ensure_loaded() {
  if (!overview_ && !loading_ && !error_) load();
}

// An overview wins over both flags, so a reload or a later error leaves the card in place. The
// card is also the answer before the first load has begun.
CloudAgentsModel::Shown CloudAgentsModel::shown() const {
  if (!overview_ && loading_) return Shown::Loading;
  if (!overview_ && error_) return Shown::LoadFailed;
  return Shown::Card;
}

// The order of the tests decides. A first save with nothing stored still reads "Not configured"
// while it runs, because that test comes before the one for saving.
CloudStateWord CloudAgentsModel::state_word() const {
  const brindlow::Overview& o = overview_ ? *overview_ : empty_overview();
  auto word = [](const char* w, CloudTone t) { return CloudStateWord{core::i18n_translate_owned(w), t}; };
  if (!o.config.configured) return word("Not configured", CloudTone::Muted);
  if (!o.config.enabled) return word("Disabled", CloudTone::Muted);
  if (loading_ || saving_) return word("Connecting…", CloudTone::Muted);
  if (o.connected) return word("Connected", CloudTone::Success);
  return word("Not connected", CloudTone::Danger);
}

std::string CloudAgentsModel::subtitle() const {
  const brindlow::PublicConfig& c = overview_ ? overview_->config : empty_overview().config;
  if (!c.configured)
    return core::i18n_translate_owned("Connect your Brindlow server with Base URL and API Key to import cloud agents.");
  if (c.api_key_hint.empty()) return c.base_url;
  return c.base_url + "  \u00b7  " + c.api_key_hint;
}

// editing_ matters only once a configuration exists; without one the form shows in any case.
bool CloudAgentsModel::form_shown() const {
  const bool configured = overview_ && overview_->config.configured;
  return !configured || editing_;
}

bool CloudAgentsModel::retry_shown() const {
  const brindlow::Overview& o = overview_ ? *overview_ : empty_overview();
  return !form_shown() && o.config.enabled && !o.connected && !loading_;
}

bool CloudAgentsModel::grid_shown() const { return overview_ && overview_->config.enabled && overview_->connected; }

// Does nothing while both inputs exist, so what the user typed survives each redraw. It is called
// during drawing and therefore does not notify; the raised count tells the tab to write its fields
// again.
void CloudAgentsModel::prepare_form() {
  if (!form_shown() || (base_url_input_ && api_key_input_)) return;
  const brindlow::PublicConfig& c = overview_ ? overview_->config : empty_overview().config;
  base_url_input_ = base::trim_unicode_space(c.base_url).empty() ? std::string(kBrindlowDefaultBaseUrl) : c.base_url;
  // The field starts empty even when a key is saved. The placeholder shows the key's hint instead,
  // and a field left blank is sent as an empty key.
  api_key_input_ = std::string();
  api_key_placeholder_ = c.has_api_key && !c.api_key_hint.empty()
                             ? core::i18n_translate_fmt("Leave blank to keep saved key ({hint})", {{"hint", c.api_key_hint}})
                             : std::string(core::kBrindlowKeyPrefix) + "…";
  ++form_opening_;
}

// Only marks the inputs as missing. The next prepare_form() fills them again if the form still
// shows.
void CloudAgentsModel::reset_form() {
  base_url_input_.reset();
  api_key_input_.reset();
}

void CloudAgentsModel::type_base_url(std::string text) {
  // Without an open form there is no input to change, so late text is ignored. The same guard
  // protects the key.
  if (!base_url_input_) return;
  base_url_input_ = std::move(text);
  error_.reset();
  notify();
}

void CloudAgentsModel::type_api_key(std::string text) {
  if (!api_key_input_) return;
  api_key_input_ = std::move(text);
  error_.reset();
  notify();
}

// The address is always needed, but the key only when none is stored: a stored key with a blank
// field passes, no stored key with a blank field does not.
bool CloudAgentsModel::save_enabled() const {
  if (saving_ || trimmed(base_url_input_).empty()) return false;
  const bool stored_key = overview_ && overview_->config.has_api_key;
  return stored_key || !trimmed(api_key_input_).empty();
}

std::string CloudAgentsModel::save_label() const {
  return core::i18n_translate_owned(saving_ ? "Connecting…" : "Save & Connect");
}

// Keeps the present overview while the request runs, so a reload does not blank the card. A failed
// call and a reply that cannot be read are treated alike, as both end as an error in the same
// result.
void CloudAgentsModel::load() {
  loading_ = true;
  error_.reset();
  notify();
  // The config is asked for only when the overview fails, for the same
  // device.
  call("brindlow.overview", codec::Value::object(), [](CloudAgentsModel& m, base::Result<codec::Value> r) {
    base::Result<brindlow::Overview> overview =
        r.ok() ? brindlow::Overview::from_json_value(*r) : base::Result<brindlow::Overview>(std::move(r).error());
    if (overview.ok()) {
      m.loading_ = false;
      m.overview_ = std::move(overview).value();
      m.error_.reset();
      // The bots are brought up to date only for a connected service.
      if (m.overview_->connected) m.sync_imported(m.overview_->config.base_url, m.overview_->agents);
      m.notify();
      return;
    }
    // Copied to a string because the second request ends after this result is gone. This first
    // failure is the one shown, whatever the second request returns.
    const std::string failure = overview.error().full();
    m.call("brindlow.config", codec::Value::object(), [failure](CloudAgentsModel& m, base::Result<codec::Value> c) {
      m.loading_ = false;
      auto config = c.ok() ? brindlow::PublicConfig::from_json_value(*c)
                           : base::Result<brindlow::PublicConfig>(std::move(c).error());
      if (config.ok()) {
        // Carries the configuration but no agents, so the card can still show the address and
        // offer a retry under the error. If the configuration fails as well, overview_ stays as it
        // was: on a first load that is empty, and shown() gives LoadFailed.
        brindlow::Overview only_config;
        only_config.config = std::move(config).value();
        m.overview_ = std::move(only_config);
      }
      m.error_ = failure;
      m.notify();
    });
  });
}

// Sends the trimmed inputs and always asks for the service to be enabled. The flag is checked
// first because Return in a field calls this directly, without going through the save button.
void CloudAgentsModel::save() {
  if (saving_) return;
  codec::Value params = codec::Value::object();
  params.set("base_url", codec::Value(trimmed(base_url_input_)));
  params.set("api_key", codec::Value(trimmed(api_key_input_)));
  params.set("enabled", codec::Value(true));
  saving_ = true;
  error_.reset();
  note_.reset();
  confirm_remove_ = false;
  notify();
  call("brindlow.save", std::move(params), [](CloudAgentsModel& m, base::Result<codec::Value> r) {
    m.saving_ = false;
    auto overview =
        r.ok() ? brindlow::Overview::from_json_value(*r) : base::Result<brindlow::Overview>(std::move(r).error());
    if (!overview.ok()) {
      // The inputs and editing_ are left alone, so the user can correct the entry and try again.
      m.error_ = overview.error().full();
      m.notify();
      return;
    }
    m.overview_ = std::move(overview).value();
    m.editing_ = false;
    m.error_.reset();
    m.note_ = core::i18n_translate_fmt("Brindlow connected ({n} agents).",
                                       {{"n", std::to_string(m.overview_->agents.size())}});
    // Forgets the typed key once it is saved; the tab clears its field when it finds the inputs
    // missing.
    m.reset_form();
    m.sync_imported(m.overview_->config.base_url, m.overview_->agents);
    m.notify();
  });
}

void CloudAgentsModel::remove() {
  confirm_remove_ = false;
  error_.reset();
  note_.reset();
  call("brindlow.remove", codec::Value::object(), [](CloudAgentsModel& m, base::Result<codec::Value> r) {
    if (!r.ok()) {
      m.error_ = r.error().full();
    } else {
      // An empty overview rather than none: shown() still gives the card, now with the form, and
      // ensure_loaded() does not ask the service again.
      m.overview_ = brindlow::Overview{};
      m.editing_ = false;
      m.reset_form();
    }
    m.notify();
  });
}

// The switch does not change before the reply. The reply holds only the configuration, so
// switching off clears connected by hand, while switching on needs a full load to learn the
// connection and the agents. load() notifies by itself.
void CloudAgentsModel::set_enabled(bool enabled) {
  error_.reset();
  note_.reset();
  codec::Value params = codec::Value::object();
  params.set("enabled", codec::Value(enabled));
  call("brindlow.set_enabled", std::move(params), [enabled](CloudAgentsModel& m, base::Result<codec::Value> r) {
    auto config =
        r.ok() ? brindlow::PublicConfig::from_json_value(*r) : base::Result<brindlow::PublicConfig>(std::move(r).error());
    if (!config.ok()) {
      m.error_ = config.error().full();
      m.notify();
      return;
    }
    if (m.overview_) {
      m.overview_->config = std::move(config).value();
      if (!enabled) m.overview_->connected = false;
    }
    if (enabled)
      m.load();
    else
      m.notify();
  });
}

// Dropping the inputs before notifying makes the next draw fill the form from the stored
// configuration and not from an earlier edit.
void CloudAgentsModel::configure() {
  editing_ = true;
  confirm_remove_ = false;
  error_.reset();
  reset_form();
  notify();
}

void CloudAgentsModel::cancel_edit() {
  editing_ = false;
  confirm_remove_ = false;
  error_.reset();
  reset_form();
  notify();
}

void CloudAgentsModel::ask_remove() {
  confirm_remove_ = true;
  notify();
}

void CloudAgentsModel::cancel_remove() {
  confirm_remove_ = false;
  notify();
}

void CloudAgentsModel::dismiss_note() {
  note_.reset();
  notify();
}

void CloudAgentsModel::set_filter(CloudAgentFilter filter) {
  filter_ = filter;
  notify();
}

void CloudAgentsModel::open_console() {
  if (sources_.open_address) sources_.open_address(std::string(kBrindlowConsoleKeysUrl));
}

// Reads the bots afresh on each call and keeps no copy. Without a source the list is empty, and
// each agent then counts as not imported.
std::vector<core::Bot> CloudAgentsModel::device_bots() const {
  if (!sources_.bots) return {};
  return cloud_bots_for_device(sources_.bots(), device_, kBrindlowProvider);
}

std::string CloudAgentsModel::base_url() const { return overview_ ? overview_->config.base_url : std::string(); }

// Counts over all agents first and filters afterwards, so the numbers do not depend on the filter.
CloudAgentGrid CloudAgentsModel::grid() const {
  CloudAgentGrid g;
  const std::vector<core::RemoteAgent> none;
  const std::vector<core::RemoteAgent>& agents = overview_ ? overview_->agents : none;
  const auto linked = bots_by_agent_id(device_bots());
  g.total = agents.size();
  for (const core::RemoteAgent& a : agents)
    if (linked.contains(a.id)) ++g.imported;
  // Cannot fall below zero, since imported was counted over the same agents: 5 in total with 2
  // imported gives 3.
  g.not_imported = g.total - g.imported;
  for (const core::RemoteAgent& a : agents) {
    auto bot = linked.find(a.id);
    const bool imported = bot != linked.end();
    if ((filter_ == CloudAgentFilter::Imported && !imported) || (filter_ == CloudAgentFilter::NotImported && imported))
      continue;
    CloudAgentCard card;
    card.agent = a;
    card.imported = imported;
    // An imported agent takes avatar and seed from its local bot; others get the mascot derived
    // from their id.
    card.avatar = imported ? bot->second.avatar : id_mascot_avatar(a.id);
    card.seed = imported ? bot->second.id : a.id;
    card.name = core::cloud_agent_display_name(a);
    card.subtitle = cloud_agent_subtitle(a);
    g.cards.push_back(std::move(card));
  }
  // Tested before the empty card list, because without agents both are empty and the filter would
  // be blamed wrongly.
  if (agents.empty()) {
    g.body = CloudAgentGrid::Body::NoAgents;
    g.empty_line = core::i18n_translate_owned(loading_ ? "Loading cloud agents…"
                                                        : "No agents are accessible with this API key.");
  } else if (g.cards.empty()) {
    g.body = CloudAgentGrid::Body::NoneVisible;
    g.empty_line = core::i18n_translate_owned("No agents match the current filter.");
  } else {
    g.body = CloudAgentGrid::Body::Cards;
  }
  g.import_shown = !agents.empty();
  // With three agents that are all imported this reads "Sync all", and the button is no longer the
  // primary one; a single new agent makes it "Import all".
  g.import_label = core::i18n_translate_owned(importing_ ? "Importing…"
                                              : g.not_imported > 0 ? "Import all"
                                                                   : "Sync all");
  g.import_primary = g.not_imported > 0;
  g.import_enabled = !importing_ && !loading_;
  g.refresh_enabled = !loading_;
  return g;
}

codec::Value CloudAgentsModel::import_payload(const std::vector<core::RemoteAgent>& agents) const {
  codec::Value p = codec::Value::object();
  p.set("base_url", codec::Value(base_url()));
  auto list = codec::to_value(agents);
  p.set("agents", list.ok() ? std::move(list).value() : codec::Value::array());
  // Workspace and device are left out when absent instead of being sent as empty values.
  if (auto w = sources_.workspace_for ? sources_.workspace_for(device_) : std::nullopt) p.set("workspace", codec::Value(*w));
  if (device_) p.set("device", codec::Value(*device_));
  return p;
}

// Adds no new bots: an agent without a local bot needs no update and is passed over. It works in
// the background, so neither the importing flag nor a note or error is set, and when nothing
// differs no request is sent.
void CloudAgentsModel::sync_imported(const std::string& base_url, const std::vector<core::RemoteAgent>& agents) {
  if (!sources_.bots || !sources_.import_cloud_bots) return;
  const std::vector<core::Bot> bots = device_bots();
  std::vector<core::RemoteAgent> changed_agents;
  for (const core::RemoteAgent& a : agents)
    if (cloud_bot_needs_update(bots, a, base_url)) changed_agents.push_back(a);
  if (changed_agents.empty()) return;
  codec::Value p = import_payload(changed_agents);
  p.set("base_url", codec::Value(base_url));
  sources_.import_cloud_bots(std::move(p), [](base::Result<std::vector<core::Bot>>) {});
}

void CloudAgentsModel::import_agents(std::vector<core::RemoteAgent> agents) {
  if (agents.empty() || !sources_.bots || !sources_.import_cloud_bots) return;
  std::optional<std::string> name;
  // Taken now because the reply needs it for its note. One agent is named; for several, the note
  // gives the number of bots returned, which need not be the number asked for.
  if (agents.size() == 1) name = core::cloud_agent_display_name(agents[0]);
  importing_ = true;
  error_.reset();
  notify();
  using Bots = base::Result<std::vector<core::Bot>>;
  sources_.import_cloud_bots(
      import_payload(agents),
      device_bound<Bots>(std::weak_ptr<CloudAgentsModel*>(self_), device_,
                         [name = std::move(name)](CloudAgentsModel& m, Bots bots) {
                           // Cleared before the result is looked at, so the import buttons come
                           // back after a failure too.
                           m.importing_ = false;
                           if (!bots.ok())
                             m.error_ = bots.error().full();
                           else if (name)
                             m.note_ = core::i18n_translate_fmt("Imported {name}.", {{"name", *name}});
                           else
                             m.note_ = core::i18n_translate_fmt("Imported {n} cloud agents.",
                                                                {{"n", std::to_string(bots->size())}});
                           m.notify();
                         }));
}

// Sends imported agents along with the new ones, so the same call serves both "Import all" and
// "Sync all".
void CloudAgentsModel::import_all() {
  if (overview_) import_agents(overview_->agents);
}

// Opens the first local bot of the agent if there is one. Otherwise it imports the agent and opens
// the last bot in the reply. An error from either step ends up in the error box.
void CloudAgentsModel::chat(const core::RemoteAgent& agent) {
  if (!sources_.bots || !sources_.open_bot_chat) return;
  // The steps below can run after this method has returned, so they carry the weak reference and
  // work on the model passed to them, not on this.
  const std::weak_ptr<CloudAgentsModel*> weak(self_);
  auto failed = [](CloudAgentsModel& m, const base::Error& e) {
    m.error_ = e.full();
    m.notify();
  };
  auto open = [weak, failed](CloudAgentsModel& m, std::string bot_id) {
    m.sources_.open_bot_chat(std::move(bot_id),
                             device_bound<base::Status>(weak, m.device_, [failed](CloudAgentsModel& m, base::Status s) {
                               if (!s.ok()) failed(m, s.error());
                             }));
  };
  if (auto bot = first_bot_of_agent(device_bots(), agent.id)) return open(*this, bot->id);
  if (!sources_.import_cloud_bots) return;
  using Bots = base::Result<std::vector<core::Bot>>;
  sources_.import_cloud_bots(import_payload({agent}),
                             device_bound<Bots>(weak, device_, [open, failed](CloudAgentsModel& m, Bots bots) {
                               if (!bots.ok()) return failed(m, bots.error());
                               // back() needs a list with at least one bot.
                               if (!bots->empty()) open(m, bots->back().id);
                             }));
}

}  // namespace mirvane::desktop
