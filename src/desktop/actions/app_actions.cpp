/*
 * Holds the table of the desktop's own actions and finds an action by scanning it for an equal
 * name.
 */
#include "desktop/actions/app_actions.h"

#include <algorithm>
#include <array>

namespace mirvane::desktop {

namespace {

namespace a = actions;

// The array's size comes from the header's count, so a new action needs its constant, its entry
// here and a higher kAppActionCount. An entry too many does not compile; one too few leaves a
// nameless action at the end, which the test's prefix check catches.
constexpr std::array<Action, kAppActionCount> kActions = {
    a::NewTab,        a::CloseTab,       a::ReopenTab,      a::NextTab,       a::PrevTab,
    a::SelectTab1,    a::SelectTab2,     a::SelectTab3,     a::SelectTab4,    a::SelectTab5,
    a::SelectTab6,    a::SelectTab7,     a::SelectTab8,     a::SelectLastTab, a::NewThread,
    a::Search,        a::OpenEditor,     a::OpenSurface,    a::ToggleSidebar, a::ToggleTerminal,
    a::ToggleGitPanel, a::RefreshProject, a::OpenFolder,    a::Save,          a::OpenSettings,
    a::OpenUsage,     a::NewWindow,      a::Minimize,       a::Quit,          a::QuitCompletely,
    a::CheckForUpdates,
};

}  // namespace

std::span<const Action> app_actions() { return kActions; }

std::optional<Action> build_action(std::string_view name, const base::codec::Value& /*input*/) {
  auto it = std::find_if(kActions.begin(), kActions.end(), [&](const Action& x) { return x.name == name; });
  if (it == kActions.end()) return std::nullopt;
  return *it;
}

}  // namespace mirvane::desktop
