// What the connector list shows, worked out from one connector overview:
// each connector's state from its connections, the category scope with its
// counts, the status filter, the groups in reply order, and the texts and
// element ids of the rows and account blocks. Pure functions; nothing is
// stored and nothing is sorted.
#pragma once

#include "core/links/connectors/pelluro_records.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirvane::desktop {

enum class ConnectorState : uint8_t { Connected, NeedsReauthorization, NotConnected };

// One byte, in this order.
enum class ConnectorStatusFilter : uint8_t { All = 0, Connected = 1, NotConnected = 2 };

// Connector name to its connections, each list in the order of
// `connections`.
using ConnectionIndex = std::map<std::string, std::vector<const core::pelluro::ConnectionInfo*>>;
ConnectionIndex connection_index(const core::pelluro::Overview& overview);

// Connected when some connection's status is exactly "connected"; else
// needs re-authorization when one is exactly "reauth_required"; else not
// connected (also without connections).
ConnectorState connector_state(const ConnectionIndex& index, const std::string& connector);

struct ConnectorCounts {
  uint64_t total = 0;
  uint64_t connected = 0;
  uint64_t not_connected = 0;
  bool operator==(const ConnectorCounts&) const = default;
};

// Counted over the connectors of `category` (every connector when none),
// whatever the status filter.
ConnectorCounts connector_counts(const core::pelluro::Overview& overview, const ConnectionIndex& index,
                                 const std::optional<std::string>& category);

bool passes_status_filter(ConnectorStatusFilter filter, ConnectorState state);

struct ConnectorGroup {
  std::string title;
  std::vector<const core::pelluro::ConnectorInfo*> connectors;
};

// One group per listed category with a connector that passes (skipping the
// others when a category is chosen), titled as received; with no category
// chosen, a last group "Other" (translated) of the connectors whose category
// is not listed.
std::vector<ConnectorGroup> connector_groups(const core::pelluro::Overview& overview, const ConnectionIndex& index,
                                             const std::optional<std::string>& category,
                                             ConnectorStatusFilter filter);

// "All statuses (n)", "Connected (n)" or "Not connected (n)", translated.
std::string status_filter_label(ConnectorStatusFilter filter, const ConnectorCounts& counts);

// The translated status word of a state.
std::string connector_state_word(ConnectorState state);

// The description, or "Let agents access your {name} data." with the title.
std::string connector_description(const core::pelluro::ConnectorInfo& connector);

// "Connecting…" for the connector whose flow runs, else "Add account" when
// connected, else "Connect" (translated).
std::string connector_action_label(ConnectorState state, const std::optional<std::string>& connecting,
                                   const std::string& connector);

// The letter of a logo without an icon: the first character of the title,
// else of the name, else "?"; a to z in upper case, any other character
// unchanged.
std::string connector_logo_letter(const std::string& name, const std::string& title);

// The display title of a connector for the status lines: its title in the
// overview when it has one, else the connector service's title of the name.
std::string connector_display_title(const std::optional<core::pelluro::Overview>& overview,
                                    const std::string& connector);

// The element id of an account block's header: "conn-account-toggle-<n>"
// with n = row × 32 + account; from the 33rd account of a connector on,
// where that number would repeat another row's, "conn-account-toggle-<row>-<account>".
std::string account_toggle_id(uint64_t row, uint64_t account);

enum class AccountBadge : uint8_t { None, NeedsReauthorization, Default };

// How one account block is drawn for the list's current state.
struct AccountBlock {
  // The label: account (workspace), account, workspace, else the id; not
  // translated.
  std::string label;
  AccountBadge badge = AccountBadge::None;
  bool open = false;
  bool confirming = false;
  bool needs_access = false;
  bool reauth = false;
};

AccountBlock account_block(const core::pelluro::ConnectionInfo& connection, bool first,
                           const std::set<std::string>& expanded,
                           const std::optional<std::string>& disconnect_confirm);

}  // namespace mirvane::desktop
