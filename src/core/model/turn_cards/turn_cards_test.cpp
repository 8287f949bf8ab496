// The cards a turn's tool items leave: connector authorizations and the
// computer and browser prompts, as case tables over small transcripts.
#include "core/model/turn_cards/turn_cards.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// Done is the default because a browser call's mode counts only in a finished call; the case for a
// failed one passes its own status. All items share one id, which the card functions do not read.
// An output of nullopt makes an item that tool_at passes over, which is not the same as an empty
// text.
ChatItem tool(std::string title, std::optional<std::string> output, std::optional<std::string> detail = {},
              ToolStatus status = ToolStatus::Done) {
  ToolItem t;
  t.id = "call";
  t.title = std::move(title);
  t.detail = std::move(detail);
  t.output = std::move(output);
  t.status = status;
  return t;
}

// Indices for a turn that spans the whole list, so that a table row needs to give only its items.
// The tests about the indices themselves pass their own.
std::vector<size_t> every(const std::vector<ChatItem>& items) {
  std::vector<size_t> out;
  for (size_t i = 0; i < items.size(); ++i) out.push_back(i);
  return out;
}

// session, connector, link, avatar and wait of each card.
std::vector<std::string> described(const std::vector<ConnectorCard>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) {
    // The dash marks a card without a wait result, apart from the texts of the three outcomes.
    std::string wait = "-";
    if (c.wait)
      wait = std::visit(
          [](const auto& w) -> std::string {
            using W = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<W, ConnectorConnected>)
              return fmt::format("connected({},{})", w.account.value_or("<none>"), w.add_url.value_or("<none>"));
            else if constexpr (std::is_same_v<W, ConnectorExpired>)
              return "expired";
            else
              return "failed(" + w.error + ")";
          },
          *c.wait);
    // The avatar stands in brackets so that an empty one shows as "[]". The title is left out here
    // and has a check of its own in a later test.
    out.push_back(fmt::format("{} {} {} [{}] {}", c.session_id, c.connector, c.connect_url, c.avatar_url, wait));
  }
  return out;
}

// One string per prompt in the order of the vector, so comparing the lists also checks that the
// computer prompt precedes the browser prompt.
std::vector<std::string> described(const std::vector<AutomationPrompt>& prompts) {
  std::vector<std::string> out;
  for (const auto& p : prompts)
    out.push_back(std::visit(
        [](const auto& v) -> std::string {
          using V = std::decay_t<decltype(v)>;
          // The last branch takes whatever the two tests leave, which is BrowserUnavailable. A
          // further alternative without an extension_connected member would fail to compile there,
          // a reminder to describe it.
          if constexpr (std::is_same_v<V, ComputerPermissions>)
            return fmt::format("permissions(accessibility={},screen={})", v.accessibility, v.screen_recording);
          else if constexpr (std::is_same_v<V, ComputerUseOff>)
            return "computer off";
          else
            return fmt::format("browser(extension={})", v.extension_connected);
        },
        p));
  return out;
}

// Holds just the three keys a card needs. With no title and no avatar, a card made from it falls
// back to the connector id and an empty avatar.
const std::string kConnect = R"({"session_id":"s1","connector":"github","connect_url":"https://c.example/s1"})";

TEST(ConnectorCards, ConnectAndWaitResultsOfATurn) {
  using L = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    L cards;
  };
  // In the repeated session the second result brings another connector and a.png, the third a new
  // link and an empty avatar: the card ends with the third link, a.png and still "github". With
  // two github cards the search from the back lets s2 expire while s1 keeps its dash. In the
  // output with text around its objects, the span from the first to the last brace does not parse
  // as one object, so the scan from each brace runs, skips {not json} and finds the connect result
  // before the wait result that needs its card.
  const Case cases[] = {
      {"a connect result makes a card without a wait state",
       {tool("connect_connector", kConnect)},
       {"s1 github https://c.example/s1 [] -"}},
      {"the same session again updates its link and a new avatar, not an empty one",
       {tool("connect_connector", kConnect),
        tool("connect_connector",
             R"({"session_id":"s1","connector":"other","connect_url":"http://c.example/2","avatar_url":"a.png"})"),
        tool("connect_connector",
             R"({"session_id":"s1","connector":"github","connect_url":"https://c.example/3","avatar_url":""})")},
       {"s1 github https://c.example/3 [a.png] -"}},
      {"no card for a link that is not http(s), nor for none",
       {tool("connect_connector", R"({"session_id":"s1","connector":"github","connect_url":"ftp://c.example"})"),
        tool("connect_connector", R"({"session_id":"s2","connector":"github"})")},
       {}},
      {"a wait result sets the state of the card; a later one replaces it",
       {tool("connect_connector", kConnect),
        tool("wait_for_connector", R"({"status":"connected","connector":"github","connection":{"account":"me"}})")},
       {"s1 github https://c.example/s1 [] connected(me,<none>)"}},
      {"failed without an error code",
       {tool("connect_connector", kConnect),
        tool("wait_for_connector", R"({"status":"connected","connector":"github","connection":{"account":"me"}})"),
        tool("wait_for_connector", R"({"status":"failed","connector":"github"})")},
       {"s1 github https://c.example/s1 [] failed(authorization failed)"}},
      {"failed with its code, expired, and connected with an add link",
       {tool("connect_connector", kConnect), tool("wait_for_connector", R"({"status":"failed","connector":"github","error_code":"denied"})"),
        tool("connect_connector", R"({"session_id":"s2","connector":"slack","connect_url":"https://c.example/s2"})"),
        tool("wait_for_connector", R"({"status":"expired","connector":"slack"})"),
        tool("connect_connector", R"({"session_id":"s3","connector":"notion","connect_url":"https://c.example/s3"})"),
        tool("wait_for_connector", R"({"status":"connected","connector":"notion","connection":{"account":""},"add_url":"https://add"})")},
       {"s1 github https://c.example/s1 [] failed(denied)", "s2 slack https://c.example/s2 [] expired",
        "s3 notion https://c.example/s3 [] connected(,https://add)"}},
      {"a pending wait, or one for a connector without a card, changes nothing",
       {tool("connect_connector", kConnect), tool("wait_for_connector", R"({"status":"pending","connector":"github"})"),
        tool("wait_for_connector", R"({"status":"connected","connector":"slack"})")},
       {"s1 github https://c.example/s1 [] -"}},
      {"a wait result never makes a card",
       {tool("wait_for_connector", R"({"status":"connected","connector":"github"})")},
       {}},
      {"with two cards of one connector only the later one takes the wait",
       {tool("connect_connector", kConnect),
        tool("connect_connector", R"({"session_id":"s2","connector":"github","connect_url":"https://c.example/s2"})"),
        tool("wait_for_connector", R"({"status":"expired","connector":"github"})")},
       {"s1 github https://c.example/s1 [] -", "s2 github https://c.example/s2 [] expired"}},
      {"several objects in one output, around other text",
       {tool("connect_connector", "Connect here: " + kConnect + " then {not json} " +
                                      R"({"status":"connected","connector":"github"} done)")},
       {"s1 github https://c.example/s1 [] connected(<none>,<none>)"}},
      {"only connector tools count, and only items with an output",
       {tool("Bash", kConnect, std::string("echo mirvane connectors")), tool("connect_connector", std::nullopt)},
       {}},
      {"the command-line program's connector subcommand counts",
       {tool("Bash", kConnect, std::string("mirvane connectors connect github"))},
       {"s1 github https://c.example/s1 [] -"}},
  };
  for (const auto& c : cases) {
    // Comparing whole lists checks the number and order of the cards as well as their contents.
    EXPECT_EQ(described(connector_cards_of_turn(c.items, every(c.items))), c.cards) << c.name;
  }
}

TEST(ConnectorCards, OnlyTheTurnsItemsAreReadAndAGivenTitleIsKept) {
  // Both items can make a card, so one for s1 in the result below would show that an item outside
  // the indices had been read.
  const std::vector<ChatItem> items = {
      tool("connect_connector", kConnect),
      tool("connect_connector",
           R"({"session_id":"s2","connector":"slack","connect_url":"https://c.example/s2","title":"Team chat"})")};
  auto cards = connector_cards_of_turn(items, {1});
  ASSERT_EQ(cards.size(), 1u);
  // Without the title in the object the card would show "slack", its connector id.
  EXPECT_EQ(cards[0].title, "Team chat");
  EXPECT_TRUE(connector_cards_of_turn(items, {}).empty());
  // Index 7 lies past the two items; tool_at answers null for it, so it is skipped like an item of
  // no interest.
  EXPECT_TRUE(connector_cards_of_turn(items, {7}).empty());
}

TEST(ConnectorCards, WhichToolsAreConnectorTools) {
  struct Case {
    std::string title;
    std::optional<std::string> detail;
    bool connector;
  };
  const Case cases[] = {
      {"wait_for_connector", std::nullopt, true},
      {"mcp__mirvane__wait_for_connector", std::nullopt, true},
      {"mirvane:wait_for_connector", std::nullopt, true},
      {" mcp_mirvane_tasks_list_connectors ", std::nullopt, true},
      {"mirvane_tasks_connector_access", std::nullopt, true},
      {"wait_for_connectors", std::nullopt, false},
      {"Wait_For_Connector", std::nullopt, false},
      {"Bash", "bash -lc 'FOO=1 mirvane connectors connect github'", true},
      {"Bash", "echo mirvane connectors", false},
      {"Bash", "/usr/local/bin/Mirvane.EXE Connector list", true},
      {"Bash", "cd /tmp && env A=1 nohup mirvane connectors list", true},
      {"Bash", "ls; \"mirvane\" \"connectors\"", true},
      {"Bash", "mirvane threads list connectors", false},
      {"Bash", "sh -c \"ls | mirvane connector\"", true},
      {"Bash", "mirvane\\ connectors", false},
      {"Bash", std::nullopt, false},
  };
  // The command line goes into the message too, since the title "Bash" is shared by many rows.
  for (const auto& c : cases)
    EXPECT_EQ(is_connector_tool(c.title, c.detail), c.connector) << c.title << " " << c.detail.value_or("<none>");
}

TEST(ToolResultNeedsUser, OnlyAConnectLinkOrAnAutomationPrompt) {
  struct Case {
    const char* name;
    ChatItem item;
    bool needs;
  };
  // Each item is judged as a turn of its own. The expired result has no earlier card to attach to
  // and so asks for nothing. The Bash row holds a valid link, but neither its title nor a command
  // line makes it a connector tool. The permission, computer and browser rows get their answer
  // from the automation prompts, and blank output is turned away before any card is looked for.
  const Case cases[] = {
      {"a connect link", tool("connect_connector", kConnect), true},
      {"a wait result has no link", tool("wait_for_connector", R"({"status":"expired","connector":"github"})"), false},
      {"a link from a tool that is no connector tool", tool("Bash", kConnect), false},
      {"a missing permission", tool("computer_click", "permission_missing: accessibility"), true},
      {"computer use off", tool("mirvane_computer", "computer_use_disabled"), true},
      {"no usable browser", tool("browser_navigate", "extension_not_connected"), true},
      {"an ordinary result", tool("computer_click", "clicked"), false},
      {"blank output", tool("connect_connector", " \n"), false},
      {"no output", tool("connect_connector", std::nullopt), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // std::get throws for an item of another kind, so a row added here must hold a tool item.
    EXPECT_EQ(tool_result_needs_user(std::get<ToolItem>(c.item.body)), c.needs);
  }
}

TEST(AutomationCards, ComputerAndBrowserPromptsOfATurn) {
  using L = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    L prompts;
  };
  // Neither way to a browser is open: the extension is not connected, and headless is available
  // but not enabled. The row for headless as the default mode has the same values plus
  // default_mode, and that alone makes it usable.
  const std::string blocked_browser =
      R"({"extension_connected":false,"enabled":true,"headless_enabled":false,"headless_available":true})";
  // Permission flags add up over the items: accessibility from a phrase and screen recording from
  // a status object give one prompt with both set. For the browser the order counts:
  // "browser_use_disabled" followed by "extension_not_connected" in a later item ends with
  // extension=false, but both in one output end with true. The text form of the mode needs its two
  // leading spaces, and a failed call that shows it silences nothing. In the last row one command
  // line runs both subcommands, so each phrase in its output counts for its own kind.
  const Case cases[] = {
      {"a missing permission, whatever else the turn says",
       {tool("computer_click", "error: permission_missing: screen_recording"),
        tool("mirvane_computer", "computer_use_disabled")},
       {"permissions(accessibility=false,screen=true)"}},
      {"both permissions, from text and from a status object",
       {tool("Computer", "permission_missing: accessibility"),
        tool("Bash", R"({"accessibility":true,"screen_recording":false})", std::string("mirvane computer status"))},
       {"permissions(accessibility=true,screen=true)"}},
      {"an unsupported computer reports nothing",
       {tool("computer_status", R"({"supported":false,"accessibility":false,"screen_recording":false})")},
       {}},
      {"granted permissions with computer use off",
       {tool("computer_status", R"({"accessibility":true,"screen_recording":true,"enabled":false})")},
       {"computer off"}},
      {"an object without both permission keys is no status",
       {tool("computer_status", R"({"accessibility":false,"enabled":false})")},
       {}},
      {"no usable browser", {tool("browser_navigate", blocked_browser)}, {"browser(extension=false)"}},
      {"headless as the default mode is usable when available",
       {tool("browser_status",
             R"({"extension_connected":false,"enabled":true,"headless_enabled":false,"headless_available":true,"default_mode":"headless"})")},
       {}},
      {"headless on and available is usable",
       {tool("browser_status", R"({"extension_connected":false,"headless_enabled":true,"headless_available":true})")},
       {}},
      {"a connected but disabled extension",
       {tool("Browser", R"({"extension_connected":true,"enabled":false})")},
       {"browser(extension=true)"}},
      {"browser use off wins over a missing extension in one output",
       {tool("mirvane_browser", "extension_not_connected; browser_use_disabled")},
       {"browser(extension=true)"}},
      {"a missing extension after browser use off",
       {tool("browser_click", "browser_use_disabled"), tool("browser_click", "extension_not_connected")},
       {"browser(extension=false)"}},
      {"headless off keeps the extension flag",
       {tool("browser_open", "headless_browser_disabled")},
       {"browser(extension=false)"}},
      {"a successful browser call that shows its mode silences the turn's browser prompt",
       {tool("browser_click", "browser_use_disabled"), tool("browser_status", "status:\n  mode: headless\n")},
       {}},
      {"so does a status object with its mode",
       {tool("browser_click", blocked_browser), tool("browser_status", R"({"mode":"user"})")},
       {}},
      {"not when that call failed",
       {tool("browser_click", "browser_use_disabled"),
        tool("browser_status", "  mode: user", std::nullopt, ToolStatus::Failed)},
       {"browser(extension=true)"}},
      {"the computer prompt comes before the browser prompt",
       {tool("browser_click", "extension_not_connected"), tool("computer_click", "computer_use_disabled")},
       {"computer off", "browser(extension=false)"}},
      {"the phrases count only in their own kind of tool",
       {tool("Bash", "permission_missing: accessibility browser_use_disabled"),
        tool("browser_click", "computer_use_disabled"), tool("computer_click", "extension_not_connected")},
       {}},
      {"a command line can be both kinds",
       {tool("Bash", "permission_missing: accessibility; browser_use_disabled",
             std::string("mirvane computer click && mirvane browser open"))},
       {"permissions(accessibility=true,screen=false)", "browser(extension=true)"}},
  };
  for (const auto& c : cases) {
    // Compared as described strings, so a mismatch prints readable text where the variants
    // themselves would show as raw bytes.
    EXPECT_EQ(described(automation_cards_of_turn(c.items, every(c.items))), c.prompts) << c.name;
  }
  // Items outside the turn's indices are not read.
  const std::vector<ChatItem> items = {tool("computer_click", "computer_use_disabled")};
  // With its index passed, this item would give the prompt for computer use off; the empty result
  // shows that the indices alone choose what is read.
  EXPECT_TRUE(automation_cards_of_turn(items, {}).empty());
}

}  // namespace
}  // namespace mirvane::core
