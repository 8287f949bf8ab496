// What the Integrations page's Connectors and IM Channels tabs show, read
// from the Settings entity: the tab labels, the connector card's case and
// state badge, the gateway card's badge and hint, the IM account rows and
// their bind targets, and what one row shows. Plain C++; texts marked
// translated go through the translation lookup here.
#pragma once

#include "desktop/mirror/mirror_state.h"
#include "core/links/jovix/jovix_records.h"
#include "core/links/connectors/pelluro_records.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/ssh_rows.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

inline constexpr std::array<IntegrationsTab, 4> kIntegrationsTabs = {
    IntegrationsTab::Connectors, IntegrationsTab::CloudAgent, IntegrationsTab::ZariBot, IntegrationsTab::ImChannels};
// "Connectors", "Cloud Agent", "Zari Bot", "IM Channels": the tab's English
// label, also its element id.
std::string_view integrations_tab_label(IntegrationsTab tab);

// The Connectors tab below its error box: exactly one of these.
enum class ConnectorsCase : uint8_t { Loading, RetryLoad, SignIn, Card };
struct ConnectorsView {
  ConnectorsCase kind = ConnectorsCase::Loading;
  // The card's state badge (translated) and whether its switch is on.
  ToneText badge;
  bool enabled = false;
  // "retry-connectors": no load runs, switched on, not connected.
  bool retry = false;
  // The connector list below the card: switched on and connected.
  bool list = false;
  // The sign-in card's text (translated) and whether it offers "Go to
  // Cloud account" (this computer only).
  std::string sign_in_text;
  bool go_cloud_account = false;
};
ConnectorsView connectors_view(const Settings& settings);

// The gateway card: its badge (translated) and its hint (untranslated).
ToneText im_gateway_badge(const core::jovix::PublicConfig& config);
std::string im_gateway_hint(const core::jovix::PublicConfig& config);

// One row of the IM Channels tab: an account, its first binding, or a
// binding whose account is not listed.
struct ImChannelRow {
  std::optional<core::jovix::Account> account;
  std::optional<core::jovix::Binding> binding;
};
// Each account in order with its first binding, then each binding of an
// unlisted account; none without an overview.
std::vector<ImChannelRow> im_channel_rows(const std::optional<core::jovix::Overview>& overview);

// A bot or group an IM account can be bound to.
struct ImChannelTarget {
  std::string kind;  // "bot" or "group"
  std::string id;
  std::string name;
  bool operator==(const ImChannelTarget&) const = default;
};
// The bots, then the groups, of `device` (none: this computer) in the
// hub state's order; empty without a state.
std::vector<ImChannelTarget> im_channel_targets(const MirrorState* state, const std::optional<std::string>& device);
// A target's menu label: its name, "Group · {name}" for a group.
std::string im_target_label(const ImChannelTarget& target);

struct ImRowView {
  std::string account_id;
  std::string channel;
  // "Telegram", "WeChat" or the channel as given.
  std::string channel_name;
  std::string title;
  std::string status;
  Tone status_tone = Tone::Muted;
  // The binding's values, or the defaults of an unbound account.
  core::jovix::Binding binding;
  // "Unbound" (translated), the matching target's label, or the raw id.
  std::string target_label;
  // The index in the targets of the bound target, if any.
  std::optional<size_t> checked_target;
  bool paired = false;
  bool pair_button = false;
  // "Link copied" or "Pair on Telegram" (translated).
  std::string pair_label;
};
ImRowView im_row_view(const ImChannelRow& row, const std::vector<ImChannelTarget>& targets,
                      const std::optional<std::string>& last_link_account);
// The binding a row's target menu saves for `target`.
core::jovix::SaveBindingInput im_row_binding(const ImRowView& row, const ImChannelTarget& target);

}  // namespace mirvane::desktop
