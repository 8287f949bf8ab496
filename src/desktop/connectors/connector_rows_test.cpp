/*
 * Checks the connector list's pure functions against small overviews built in memory. The
 * catalogue feeds connection_index, and the state, group and count functions then read the index
 * together with the same overview. Index and groups hold pointers to connection and connector
 * records, so a test keeps its overview alive and unchanged while it uses them. Labels, ids and
 * account blocks are checked on inputs of their own, mostly as tables of input and expected text.
 */
#include "desktop/connectors/connector_rows.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace pelluro = core::pelluro;
namespace codec = base::codec;

// Leaves identity and needs_access at their defaults; the account block test sets them on the
// result where it needs them.
pelluro::ConnectionInfo conn(std::string id, std::string connector, std::string status) {
  pelluro::ConnectionInfo c;
  c.id = std::move(id);
  c.connector = std::move(connector);
  c.status = std::move(status);
  return c;
}

pelluro::ConnectorInfo connector(std::string name, std::string category, std::string title = "") {
  pelluro::ConnectorInfo c;
  // Has to come before name is moved from: with no title given, the name itself becomes the title.
  c.title = title.empty() ? name : title;
  c.name = std::move(name);
  c.category = std::move(category);
  return c;
}

// Categories A and B; a1, a2 in A, b1 in B, c1 in the unlisted C.
// a1: connected and reauth; a2: reauth only; b1: none; c1: "pending".
pelluro::Overview catalogue() {
  pelluro::Overview o;
  o.categories = {{"A", "Alpha"}, {"B", "Beta"}};
  // c1 stands between a1 and a2, so the group cases show that connectors are gathered by category
  // while their order within it stays.
  o.connectors = {connector("a1", "A"), connector("c1", "C"), connector("a2", "A"), connector("b1", "B")};
  // a1's weaker connection comes first, so taking just the first one would give the wrong state.
  // x5 names a connector that is not in the list and must not raise a count: the total stays 4
  // with 1 connected.
  o.connections = {conn("x1", "a1", "reauth_required"), conn("x2", "a1", "connected"),
                   conn("x3", "a2", "reauth_required"), conn("x4", "c1", "pending"),
                   conn("x5", "nowhere", "connected")};
  return o;
}

// Gives one line per group, such as "Alpha: a1 a2". A group without connectors would still show as
// "Alpha:", which keeps it apart from a group left out.
std::vector<std::string> shown(const std::vector<ConnectorGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    std::string line = g.title + ":";
    for (const auto* c : g.connectors) line += " " + c->name;
    out.push_back(line);
  }
  return out;
}

TEST(ConnectorRows, StatesFollowTheStrongestConnection) {
  const pelluro::Overview o = catalogue();
  const ConnectionIndex index = connection_index(o);
  EXPECT_EQ(connector_state(index, "a1"), ConnectorState::Connected);
  EXPECT_EQ(connector_state(index, "a2"), ConnectorState::NeedsReauthorization);
  EXPECT_EQ(connector_state(index, "b1"), ConnectorState::NotConnected);
  // "pending" is neither of the two status words that count, so c1 ends up like b1, which has no
  // connection at all.
  EXPECT_EQ(connector_state(index, "c1"), ConnectorState::NotConnected);
  // Connections keep the reply's order under their connector.
  ASSERT_EQ(index.at("a1").size(), 2u);
  EXPECT_EQ(index.at("a1")[0]->id, "x1");
}

TEST(ConnectorRows, GroupsAndCountsFollowTheFilters) {
  const pelluro::Overview o = catalogue();
  const ConnectionIndex index = connection_index(o);
  // The counts read total, connected, not connected. {4, 1, 3} is a1 connected against a2, b1 and
  // c1.
  struct Case {
    std::optional<std::string> category;
    ConnectorStatusFilter status;
    std::vector<std::string> groups;
    ConnectorCounts counts;
  };
  const std::vector<Case> cases = {
      {std::nullopt, ConnectorStatusFilter::All, {"Alpha: a1 a2", "Beta: b1", "Other: c1"}, {4, 1, 3}},
      {std::nullopt, ConnectorStatusFilter::Connected, {"Alpha: a1"}, {4, 1, 3}},
      // Re-authorization counts as not connected.
      {std::nullopt, ConnectorStatusFilter::NotConnected, {"Alpha: a2", "Beta: b1", "Other: c1"}, {4, 1, 3}},
      {"A", ConnectorStatusFilter::All, {"Alpha: a1 a2"}, {2, 1, 1}},
      {"A", ConnectorStatusFilter::NotConnected, {"Alpha: a2"}, {2, 1, 1}},
      {"B", ConnectorStatusFilter::Connected, {}, {1, 0, 1}},
      // An unlisted category chosen: its connectors counted, no group.
      {"C", ConnectorStatusFilter::All, {}, {1, 0, 1}},
      {"gone", ConnectorStatusFilter::All, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Names the failing case, since the expectations below share their lines between all cases.
    SCOPED_TRACE(c.category.value_or("<all>") + " / " + std::to_string(static_cast<int>(c.status)));
    EXPECT_EQ(shown(connector_groups(o, index, c.category, c.status)), c.groups);
    // The status filter is not passed here, so cases with the same category expect the same
    // counts.
    EXPECT_EQ(connector_counts(o, index, c.category), c.counts);
  }
}

TEST(ConnectorRows, LabelsAndTexts) {
  const ConnectorCounts counts{5, 3, 2};
  EXPECT_EQ(status_filter_label(ConnectorStatusFilter::All, counts), "All statuses (5)");
  EXPECT_EQ(status_filter_label(ConnectorStatusFilter::Connected, counts), "Connected (3)");
  EXPECT_EQ(status_filter_label(ConnectorStatusFilter::NotConnected, counts), "Not connected (2)");
  // An empty initialiser leaves the three counts at zero, and the zero is still printed.
  EXPECT_EQ(status_filter_label(ConnectorStatusFilter::NotConnected, {}), "Not connected (0)");

  pelluro::ConnectorInfo notion = connector("notion", "docs", "Notion");
  EXPECT_EQ(connector_description(notion), "Let agents access your Notion data.");
  notion.description = "Pages and databases";
  EXPECT_EQ(connector_description(notion), "Pages and databases");

  // A running flow outranks the state, but for its own connector only: notion shows "Connecting…"
  // although connected, while gmail keeps the label of its state.
  const std::optional<std::string> running = std::string("notion");
  EXPECT_EQ(connector_action_label(ConnectorState::Connected, running, "notion"), "Connecting…");
  EXPECT_EQ(connector_action_label(ConnectorState::Connected, running, "gmail"), "Add account");
  EXPECT_EQ(connector_action_label(ConnectorState::NeedsReauthorization, std::nullopt, "gmail"), "Connect");

  // A letter is a whole UTF-8 character: "é" takes two bytes and "日" three. "é" stays in lower
  // case because only a to z are raised.
  struct Letter {
    const char* name;
    const char* title;
    const char* letter;
  };
  for (const Letter& l : std::vector<Letter>{{"linear", "linear", "L"},
                                             {"x", "élan", "é"},
                                             {"zed", "", "Z"},
                                             {"", "", "?"},
                                             {"n", "1Password", "1"},
                                             {"n", "日本", "日"}})
    EXPECT_EQ(connector_logo_letter(l.name, l.title), l.letter) << l.title;

  // Row 1's third account is 34; from the 33rd account on the row is kept
  // apart.
  EXPECT_EQ(account_toggle_id(0, 0), "conn-account-toggle-0");
  EXPECT_EQ(account_toggle_id(1, 2), "conn-account-toggle-34");
  EXPECT_EQ(account_toggle_id(0, 31), "conn-account-toggle-31");
  // 0 × 32 + 32 would give 32, the number that row 1's first account already has (1 × 32 + 0).
  EXPECT_EQ(account_toggle_id(0, 32), "conn-account-toggle-0-32");

  pelluro::Overview o = catalogue();
  EXPECT_EQ(connector_display_title(o, "a1"), "a1");
  o.connectors[0].title = "Alpha One";
  EXPECT_EQ(connector_display_title(o, "a1"), "Alpha One");
  // Without an overview there is no title to look up, so the text is made from the name alone.
  EXPECT_EQ(connector_display_title(std::nullopt, "google_drive"), "Google Drive");
}

TEST(ConnectorRows, AccountBlocks) {
  auto with_identity = [](const char* identity) {
    pelluro::ConnectionInfo c = conn("cn-1", "notion", "connected");
    c.identity = codec::parse_value(identity).value();
    return c;
  };
  struct Label {
    const char* identity;
    const char* label;
  };
  // Equal account and workspace names are not repeated. A number or an empty string counts as no
  // name, and so does an identity that is not an object; the label then falls back to the id.
  for (const Label& l : std::vector<Label>{{R"({"account_name":"ana","workspace_name":"Design"})", "ana (Design)"},
                                           {R"({"account_name":"ana","workspace_name":"ana"})", "ana"},
                                           {R"({"workspace_name":"Design"})", "Design"},
                                           {R"({"account_name":7,"workspace_name":""})", "cn-1"},
                                           {"[]", "cn-1"}})
    EXPECT_EQ(account_block(with_identity(l.identity), false, {}, std::nullopt).label, l.label) << l.identity;

  const pelluro::ConnectionInfo plain = conn("p", "notion", "connected");
  pelluro::ConnectionInfo reauth = conn("r", "notion", "reauth_required");
  pelluro::ConnectionInfo access = conn("a", "notion", "connected");
  access.needs_access = true;

  EXPECT_EQ(account_block(plain, true, {}, std::nullopt).badge, AccountBadge::Default);
  EXPECT_EQ(account_block(plain, false, {}, std::nullopt).badge, AccountBadge::None);
  // The first account would carry the default badge, but the need to re-authorize outranks it.
  EXPECT_EQ(account_block(reauth, true, {}, std::nullopt).badge, AccountBadge::NeedsReauthorization);

  EXPECT_FALSE(account_block(plain, true, {}, std::nullopt).open);
  EXPECT_TRUE(account_block(plain, true, {"p"}, std::nullopt).open);
  // Re-authorization and access keep a block open whatever the set holds.
  EXPECT_TRUE(account_block(reauth, false, {}, std::nullopt).open);
  EXPECT_TRUE(account_block(access, false, {}, std::nullopt).open);
  // A pending confirmation opens its block although the expanded set is empty; the id has to
  // match, as the last check shows.
  const AccountBlock confirming = account_block(plain, false, {}, std::string("p"));
  EXPECT_TRUE(confirming.open);
  EXPECT_TRUE(confirming.confirming);
  EXPECT_FALSE(account_block(plain, false, {}, std::string("other")).confirming);
}

}  // namespace
}  // namespace mirvane::desktop
