/*
 * Works out what the connector list shows from an overview: which connectors appear under which
 * caption, the filter counts, the button and badge texts, and the state of each account block. The
 * functions keep no state between calls. The index is built first, each connector's state is
 * derived from it, and the counts and groups both rest on that state, so the index passed to them
 * has to come from the same overview.
 */
#include "desktop/connectors/connector_rows.h"

#include "base/utf8.h"
#include "core/links/connectors/pelluro_catalog.h"
#include "core/links/connectors/pelluro_texts.h"
#include "core/model/i18n/i18n.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::desktop {

namespace pelluro = core::pelluro;

// The lists point into overview.connections and keep its order, so the overview must outlive the
// index and its connections must not be changed meanwhile. A connector without accounts gets no
// entry.
ConnectionIndex connection_index(const pelluro::Overview& overview) {
  ConnectionIndex index;
  for (const pelluro::ConnectionInfo& c : overview.connections) index[c.connector].push_back(&c);
  return index;
}

// The best account decides: one connected account makes the connector Connected even if another
// needs re-authorization. Accounts with any other status count as not connected.
ConnectorState connector_state(const ConnectionIndex& index, const std::string& connector) {
  auto it = index.find(connector);
  if (it == index.end()) return ConnectorState::NotConnected;
  const auto& list = it->second;
  if (std::any_of(list.begin(), list.end(), [](const auto* c) { return c->status == "connected"; }))
    return ConnectorState::Connected;
  if (std::any_of(list.begin(), list.end(), [](const auto* c) { return c->status == "reauth_required"; }))
    return ConnectorState::NeedsReauthorization;
  return ConnectorState::NotConnected;
}

namespace {

bool in_scope(const pelluro::ConnectorInfo& c, const std::optional<std::string>& category) {
  return !category || c.category == *category;
}

}  // namespace

ConnectorCounts connector_counts(const pelluro::Overview& overview, const ConnectionIndex& index,
                                 const std::optional<std::string>& category) {
  ConnectorCounts n;
  for (const pelluro::ConnectorInfo& c : overview.connectors) {
    if (!in_scope(c, category)) continue;
    ++n.total;
    if (connector_state(index, c.name) == ConnectorState::Connected) ++n.connected;
  }
  // Connectors needing re-authorization land here as well, matching passes_status_filter. With 5
  // connectors, one connected and one needing re-authorization, this is 4.
  n.not_connected = n.total - n.connected;
  return n;
}

bool passes_status_filter(ConnectorStatusFilter filter, ConnectorState state) {
  switch (filter) {
    case ConnectorStatusFilter::All: return true;
    case ConnectorStatusFilter::Connected: return state == ConnectorState::Connected;
    case ConnectorStatusFilter::NotConnected: break;
  }
  return state != ConnectorState::Connected;
}

// Captions follow the order of the overview's categories, and members the order of its connectors.
// A group left empty by the filter is dropped, so an empty result means nothing matches. The
// members point into the overview, which must outlive the groups.
std::vector<ConnectorGroup> connector_groups(const pelluro::Overview& overview, const ConnectionIndex& index,
                                             const std::optional<std::string>& category,
                                             ConnectorStatusFilter filter) {
  std::vector<ConnectorGroup> groups;
  auto collect = [&](auto&& belongs) {
    std::vector<const pelluro::ConnectorInfo*> out;
    for (const pelluro::ConnectorInfo& c : overview.connectors)
      if (belongs(c) && passes_status_filter(filter, connector_state(index, c.name))) out.push_back(&c);
    return out;
  };
  for (const pelluro::CategoryInfo& cat : overview.categories) {
    if (category && cat.name != *category) continue;
    auto members = collect([&](const pelluro::ConnectorInfo& c) { return c.category == cat.name; });
    if (!members.empty()) groups.push_back({cat.title, std::move(members)});
  }
  // Connectors whose category the overview doesn't list would otherwise vanish from the unfiltered
  // list, though connector_counts includes them in its total.
  if (!category) {
    auto others = collect([&](const pelluro::ConnectorInfo& c) {
      return std::none_of(overview.categories.begin(), overview.categories.end(),
                          [&](const pelluro::CategoryInfo& cat) { return cat.name == c.category; });
    });
    if (!others.empty()) groups.push_back({core::i18n_translate_owned("Other"), std::move(others)});
  }
  return groups;
}

std::string status_filter_label(ConnectorStatusFilter filter, const ConnectorCounts& counts) {
  switch (filter) {
    case ConnectorStatusFilter::All:
      return fmt::format("{} ({})", core::i18n_translate_owned("All statuses"), counts.total);
    case ConnectorStatusFilter::Connected:
      return fmt::format("{} ({})", core::i18n_translate_owned("Connected"), counts.connected);
    case ConnectorStatusFilter::NotConnected: break;
  }
  return fmt::format("{} ({})", core::i18n_translate_owned("Not connected"), counts.not_connected);
}

std::string connector_state_word(ConnectorState state) {
  switch (state) {
    case ConnectorState::Connected: return core::i18n_translate_owned("Connected");
    case ConnectorState::NeedsReauthorization: return core::i18n_translate_owned("Needs re-authorization");
    case ConnectorState::NotConnected: break;
  }
  return core::i18n_translate_owned("Not connected");
}

std::string connector_description(const pelluro::ConnectorInfo& connector) {
  if (!connector.description.empty()) return connector.description;
  return core::i18n_translate_fmt("Let agents access your {name} data.", {{"name", connector.title}});
}

// A running flow takes precedence over the state, but only for the connector it belongs to; the
// others keep their usual label.
std::string connector_action_label(ConnectorState state, const std::optional<std::string>& connecting,
                                   const std::string& connector) {
  if (connecting && *connecting == connector) return core::i18n_translate_owned("Connecting…");
  if (state == ConnectorState::Connected) return core::i18n_translate_owned("Add account");
  return core::i18n_translate_owned("Connect");
}

std::string connector_logo_letter(const std::string& name, const std::string& title) {
  const std::string& from = !title.empty() ? title : name;
  if (from.empty()) return "?";
  char32_t c = 0;
  // A byte that starts no well-formed character is taken alone.
  const size_t n = std::max<size_t>(base::utf8_decode_at(from, 0, c), 1);
  // Cuts by the whole character, not by the byte: a title starting with a two-byte "é" yields both
  // bytes. The next line raises ASCII letters only, so "é" stays lower case while "n" becomes "N".
  std::string letter = from.substr(0, n);
  if (letter[0] >= 'a' && letter[0] <= 'z') letter[0] = static_cast<char>(letter[0] - 'a' + 'A');
  return letter;
}

// The overview's title wins; before an overview has arrived, or when it lacks the connector or its
// title, the catalogue's title is used.
std::string connector_display_title(const std::optional<pelluro::Overview>& overview, const std::string& connector) {
  if (overview)
    for (const pelluro::ConnectorInfo& c : overview->connectors)
      if (c.name == connector && !c.title.empty()) return c.title;
  return pelluro::pelluro_connector_title(connector);
}

// Each row owns 32 numbers: row 1, account 2 gives 34. Account 32 of row 1 would come to 64, which
// is account 0 of row 2, so from 32 on the id spells out both parts, as in "1-32".
std::string account_toggle_id(uint64_t row, uint64_t account) {
  if (account < 32) return fmt::format("conn-account-toggle-{}", row * 32 + account);
  return fmt::format("conn-account-toggle-{}-{}", row, account);
}

AccountBlock account_block(const pelluro::ConnectionInfo& connection, bool first, const std::set<std::string>& expanded,
                           const std::optional<std::string>& disconnect_confirm) {
  AccountBlock b;
  b.label = pelluro::pelluro_connection_label(connection);
  b.reauth = connection.status == "reauth_required";
  b.needs_access = connection.needs_access;
  b.confirming = disconnect_confirm && *disconnect_confirm == connection.id;
  // Only the expanded set is the user's choice. A block that waits for an answer or needs
  // attention stays open even when its id is not in that set.
  b.open = expanded.count(connection.id) > 0 || b.confirming || b.reauth || b.needs_access;
  // There is room for one badge, so the first account loses its default mark while it needs
  // re-authorization.
  if (b.reauth)
    b.badge = AccountBadge::NeedsReauthorization;
  else if (first)
    b.badge = AccountBadge::Default;
  return b;
}

}  // namespace mirvane::desktop
