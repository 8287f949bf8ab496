/*
 * Checks the palette's command list, how the model shows that list for an empty and a typed query,
 * and the palette's size and position. The list is compared as flat text, so a wrong order, kind,
 * action or shortcut shows up as a differing string. The last test covers plain arithmetic and
 * needs no widgets.
 */
#include "desktop/shell/search_palette_commands.h"

#include "desktop/shell/search_palette_view.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Each command as "title|kind|action|shortcut".
std::vector<std::string> described(const std::vector<SearchItem>& items) {
  std::vector<std::string> out;
  for (const SearchItem& i : items)
    out.push_back(i.title + "|" + std::to_string(static_cast<int>(i.action.kind)) + "|" + i.action.text + "|" +
                  i.shortcut.value_or(""));
  return out;
}

TEST(PaletteCommandItems, TheListFollowsTheActiveFolderAndTheTerminalSection) {
  // Binds one action and returns an empty string for the rest, so the test covers both a filled
  // shortcut and an absent one.
  const ShortcutText keys = [](std::string_view action) {
    return action == "mirvane::ToggleSidebar" ? std::string("Ctrl+B") : std::string();
  };
  // The numbers are SearchActionKind values cast to int, so reordering that enum breaks these
  // strings even when the list is right. Entries that run an action show 0 and the action's name.
  const std::vector<std::string> head{
      "New thread in another project\u2026|5||", "New thread without a project|6||", "New project|7||",
      "Usage\u2026|0|mirvane::OpenUsage|", "Settings\u2026|0|mirvane::OpenSettings|"};
  const std::vector<std::string> terminal{
      "New Page|0|terminal_workspace::NewTerminalPage|", "Split Right|0|terminal_workspace::SplitPaneRight|",
      "Split Down|0|terminal_workspace::SplitPaneDown|", "Toggle Zoom Pane|0|terminal_workspace::ToggleZoomPane|",
      "Equalize Panes|0|terminal_workspace::EqualizePanes|"};
  const std::vector<std::string> tail{"Change theme|8||",
                                      "Open Folder\u2026|0|mirvane::OpenFolder|",
                                      "Open Editor Window|0|mirvane::OpenEditor|",
                                      "Toggle Sidebar|0|mirvane::ToggleSidebar|Ctrl+B",
                                      "Toggle Terminal|0|mirvane::ToggleTerminal|",
                                      "Toggle Git Changes|0|mirvane::ToggleGitPanel|",
                                      "Open a Surface\u2026|0|mirvane::OpenSurface|",
                                      "Save|0|mirvane::Save|",
                                      "Close Tab|0|mirvane::CloseTab|",
                                      "Refresh|0|mirvane::RefreshProject|"};
  struct Case {
    std::optional<std::filesystem::path> active;
    bool terminal_commands;
    size_t quick;
  };
  // The four cases pair both settings of each input. The folder adds one quick action, 5 to 6,
  // while the terminal commands leave the count alone because they come after it is taken.
  for (const Case& c : {Case{std::nullopt, false, 5}, Case{"/work/api-server", false, 6},
                        Case{"/work/api-server", true, 6}, Case{std::nullopt, true, 5}}) {
    PaletteCommandContext context;
    context.active_folder = c.active;
    context.terminal_commands = c.terminal_commands;
    context.shortcut = keys;
    const PaletteCommands commands = palette_command_items(context);
    std::vector<std::string> want;
    // The title shows the project's display name, here the last part of the path, "api-server".
    if (c.active) want.push_back("New thread in api-server|0|mirvane::NewThread|");
    want.insert(want.end(), head.begin(), head.end());
    if (c.terminal_commands)
      want.insert(want.end(), terminal.begin(), terminal.end());
    else
      want.push_back("Switch to Terminal|4||");
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(described(commands.items), want) << c.terminal_commands;
    EXPECT_EQ(commands.quick_actions, c.quick);
    // The quick actions end at "Settings…".
    EXPECT_EQ(commands.items[commands.quick_actions - 1].title, "Settings\u2026");
  }
}

TEST(PaletteCommandItems, AnEmptyQueryShowsOnlyTheQuickActionsAndTypingSearchesThemAll) {
  // The default context has no folder and no shortcut lookup, so this also builds the list with an
  // empty std::function.
  PaletteCommands commands = palette_command_items(PaletteCommandContext{});
  // Read before the items are moved out of the same struct on the next line.
  const size_t quick = commands.quick_actions;
  SearchPalette palette(std::move(commands.items), true, quick, {});
  ASSERT_EQ(palette.rows().size(), 5u);
  EXPECT_EQ(palette.rows()[0].section, "Quick actions");
  EXPECT_EQ(palette.item(palette.rows()[0].item).title, "New thread in another project\u2026");
  // "Change theme" lies beyond the quick actions, so finding it shows that a query searches the
  // whole list.
  palette.set_query("theme");
  ASSERT_EQ(palette.rows().size(), 1u);
  EXPECT_EQ(palette.rows()[0].section, "Command results");
  ASSERT_TRUE(palette.confirm());
  EXPECT_EQ(palette.confirm()->kind, SearchActionKind::ChangeTheme);
}

TEST(SearchPalettePlacement, CentredAtMostSeventyPercentAndFiveHundredSixtyPixels) {
  struct Case {
    int window;
    int top;
    int height;
  };
  // At 1000 pixels, 70% would be 700, so the 560 cap applies and the top is (1000 - 560) / 2 =
  // 220. At 600 the height is 420 and the top 90. At 800 the share and the cap meet at 560. Zero
  // gives an empty palette at the top edge.
  for (const Case& c : {Case{1000, 220, 560}, Case{600, 90, 420}, Case{800, 120, 560}, Case{0, 0, 0}}) {
    EXPECT_EQ(search_palette_top(c.window), c.top) << c.window;
    EXPECT_EQ(search_palette_height(c.window), c.height) << c.window;
  }
}

}  // namespace
}  // namespace mirvane::desktop
