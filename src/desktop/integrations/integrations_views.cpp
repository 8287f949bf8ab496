/*
 * Turns connector settings, jovix records and mirrored bot and group records into plain view
 * values that a page can draw without further decisions. The functions keep no state of their own:
 * each call reads its arguments and builds a fresh result. For IM channels the results chain: the
 * overview becomes rows, the hub state becomes targets, both feed one row's view, and that view
 * plus a chosen target becomes the binding to save. Where several conditions hold at once, the
 * order of the checks decides which one is shown.
 */
#include "desktop/integrations/integrations_views.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

namespace jovix = core::jovix;
namespace codec = base::codec;

namespace {

// Indexed by the enumerator's value, so the order here must match the order of IntegrationsTab.
constexpr std::array<std::string_view, 4> kTabLabels = {"Connectors", "Cloud Agent", "Zari Bot", "IM Channels"};

std::string tr(std::string_view s) { return core::i18n_translate_owned(s); }

// The pointer refers into `v` and is valid only as long as that value is. A field of another type
// reads as missing, so a numeric "id" gives null.
const std::string* text_field(const codec::Value& v, const char* key) {
  const codec::Value* f = v.find(key);
  return f && f->is_string() ? &f->as_string() : nullptr;
}

// The record's device: a missing or null "device" is this computer.
std::optional<std::string> device_of(const codec::Value& v) {
  if (const std::string* d = text_field(v, "device")) return *d;
  return std::nullopt;
}

}  // namespace

std::string_view integrations_tab_label(IntegrationsTab tab) { return kTabLabels[static_cast<size_t>(tab)]; }

// A missing overview is settled first, by load state; after that the config picks between sign-in
// and the card. An overview kept from an earlier load skips both early returns, so the card stays
// up during a reload.
ConnectorsView connectors_view(const Settings& settings) {
  ConnectorsView v;
  const auto& overview = settings.connectors_overview();
  // Loading is tested before the error, so a load in progress without an overview shows Loading
  // even if an error is also set.
  if (!overview && settings.connectors_loading()) return v;
  if (!overview && settings.connectors_error()) {
    v.kind = ConnectorsCase::RetryLoad;
    return v;
  }
  const core::pelluro::PublicConfig config = overview ? overview->config : core::pelluro::PublicConfig{};
  if (config.mode == "none" || !config.configured) {
    v.kind = ConnectorsCase::SignIn;
    // The button is offered only when no other device is selected, because the sign-in has to
    // happen on the device whose connectors are shown.
    v.go_cloud_account = !settings.integrations_device();
    v.sign_in_text = tr(v.go_cloud_account ? "Sign in in Cloud account to connect third-party services and use them in chat."
                                           : "Sign in to Cloud account on that device to enable Connectors.");
    return v;
  }
  v.kind = ConnectorsCase::Card;
  v.enabled = config.enabled;
  const bool connected = overview && overview->connected;
  // Switched off wins over a running load, and a running load wins over the last known connection:
  // a connected overview under reload reads "Connecting…".
  if (!config.enabled)
    v.badge = {tr("Disabled"), Tone::Muted};
  else if (settings.connectors_loading())
    v.badge = {tr("Connecting…"), Tone::Muted};
  else if (connected)
    v.badge = {tr("Connected"), Tone::Success};
  else
    v.badge = {tr("Not connected"), Tone::Danger};
  v.retry = !settings.connectors_loading() && config.enabled && !connected;
  // Does not look at the load, so the list stays visible while a connected overview is reloaded.
  v.list = config.enabled && connected;
  return v;
}

// Checked from the most basic requirement upwards: a config that is enabled and running but has no
// binary still reads "Sidecar missing".
ToneText im_gateway_badge(const jovix::PublicConfig& config) {
  if (!config.binary_found) return {tr("Sidecar missing"), Tone::Warning};
  if (!config.enabled) return {tr("Disabled"), Tone::Muted};
  if (!config.running) return {tr("Standby"), Tone::Muted};
  return {tr("Running"), Tone::Success};
}

std::string im_gateway_hint(const jovix::PublicConfig& config) {
  if (!config.binary_found)
    return "Place the `jovix` binary in ~/.mirvane/bin/jovix (or set MIRVANE_JOVIX_BIN) to enable local WeChat & "
           "Telegram channels.";
  // A running sidecar with an empty version falls through to the general hint, which avoids
  // showing empty parentheses.
  if (config.running && !config.version.empty())
    return "Local jovix sidecar (" + config.version +
           ") — bind WeChat or Telegram inside any Bot or Group's menu (··· → IM Channels).";
  return "Each Bot or Group binds its own WeChat or Telegram channel via its menu (··· → IM Channels) or chat info "
         "popover.";
}

std::vector<ImChannelRow> im_channel_rows(const std::optional<jovix::Overview>& overview) {
  std::vector<ImChannelRow> rows;
  if (!overview) return rows;
  for (const jovix::Account& a : overview->accounts) {
    ImChannelRow row;
    row.account = a;
    // The first match in overview order wins; a listed account's later bindings get no row in
    // either loop.
    for (const jovix::Binding& b : overview->bindings)
      if (b.account_id == a.id) {
        row.binding = b;
        break;
      }
    rows.push_back(std::move(row));
  }
  for (const jovix::Binding& b : overview->bindings) {
    bool listed = false;
    for (const jovix::Account& a : overview->accounts) listed = listed || a.id == b.account_id;
    if (listed) continue;
    ImChannelRow row;
    row.binding = b;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ImChannelTarget> im_channel_targets(const MirrorState* state, const std::optional<std::string>& device) {
  std::vector<ImChannelTarget> out;
  if (!state) return out;
  for (const auto& [kind, records] : {std::pair<const char*, const std::vector<codec::Value>*>{"bot", &state->store.bots},
                                      std::pair<const char*, const std::vector<codec::Value>*>{"group", &state->store.groups}})
    for (const codec::Value& r : *records) {
      const std::string* id = text_field(r, "id");
      // Compares optionals: two empty ones are equal, so no device selects exactly the records
      // without a string "device". A record without a string id is skipped, as nothing could be
      // bound to it.
      if (!id || device_of(r) != device) continue;
      const std::string* name = text_field(r, "name");
      out.push_back(ImChannelTarget{kind, *id, name ? *name : std::string()});
    }
  return out;
}

std::string im_target_label(const ImChannelTarget& target) {
  return target.kind == "group" ? "Group · " + target.name : target.name;
}

ImRowView im_row_view(const ImChannelRow& row, const std::vector<ImChannelTarget>& targets,
                      const std::optional<std::string>& last_link_account) {
  ImRowView v;
  if (row.account)
    v.account_id = row.account->id;
  else if (row.binding)
    v.account_id = row.binding->account_id;
  // The account's channel takes precedence over the binding's; a row with neither gets an empty
  // channel.
  v.channel = row.account ? row.account->channel : row.binding ? row.binding->channel : std::string();
  v.channel_name = v.channel == "telegram" ? "Telegram" : v.channel == "wechat" ? "WeChat" : v.channel;
  if (row.binding && !row.binding->label.empty())
    v.title = row.binding->label;
  else if (row.account && !row.account->externalId.empty())
    v.title = row.account->externalId;
  else
    v.title = v.account_id;
  v.status = row.account ? row.account->status : "standby";
  v.status_tone = v.status == "active" ? Tone::Success : v.status == "expired" ? Tone::Warning : Tone::Muted;
  if (row.binding) {
    v.binding = *row.binding;
  } else {
    // Defaults for an unbound account. They matter beyond display: owner_only feeds the pair
    // button below, and im_row_binding copies owner_only and enabled into what is saved.
    v.binding.account_id = v.account_id;
    v.binding.channel = v.channel;
    v.binding.target_kind = "bot";
    v.binding.target_id.clear();
    v.binding.owner_only = true;
    v.binding.enabled = true;
  }
  if (!row.binding || v.binding.target_id.empty()) {
    v.target_label = tr("Unbound");
  } else {
    v.target_label = v.binding.target_id;
    // Kind and id must both match, so a group with the same id as a bot is not taken for it.
    // Without a match the raw id set above stays and no target is checked.
    for (size_t i = 0; i < targets.size(); ++i)
      if (targets[i].kind == v.binding.target_kind && targets[i].id == v.binding.target_id) {
        v.target_label = im_target_label(targets[i]);
        v.checked_target = i;
        break;
      }
  }
  const bool telegram = v.channel == "telegram";
  v.paired = telegram && !v.binding.allowed_senders.empty();
  v.pair_button = telegram && v.binding.owner_only && v.binding.allowed_senders.empty();
  // An empty last_link_account equals no string, so the label stays "Pair on Telegram" until a
  // link's account matches this row.
  v.pair_label = tr(last_link_account == v.account_id ? "Link copied" : "Pair on Telegram");
  return v;
}

// The label saved is the title shown, so a row titled by its external id or account id stores that
// text as its label. Target id and kind come from the same target and must change together.
jovix::SaveBindingInput im_row_binding(const ImRowView& row, const ImChannelTarget& target) {
  jovix::SaveBindingInput in;
  in.account_id = row.account_id;
  in.channel = row.channel;
  in.label = row.title;
  in.target_id = target.id;
  in.target_kind = target.kind;
  in.owner_only = row.binding.owner_only;
  in.enabled = row.binding.enabled;
  return in;
}

}  // namespace mirvane::desktop
