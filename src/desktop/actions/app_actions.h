// The desktop's own actions: unit values known by their name, the
// namespace "mirvane::" and the type ("mirvane::ToggleTerminal"). Key
// bindings and menu items create them; handlers on widgets or on the
// application answer them (see key_dispatcher.h). Actions of other parts
// of the desktop ("terminal::Copy") are names of the same kind.
#pragma once

#include "base/codec/value.h"

#include <optional>
#include <span>
#include <string_view>

namespace mirvane::desktop {

struct Action {
  // Static storage: the registry's or the shortcut table's text.
  std::string_view name;
  bool operator==(const Action&) const = default;
};

namespace actions {
inline constexpr Action NewTab{"mirvane::NewTab"};
inline constexpr Action CloseTab{"mirvane::CloseTab"};
inline constexpr Action ReopenTab{"mirvane::ReopenTab"};
inline constexpr Action NextTab{"mirvane::NextTab"};
inline constexpr Action PrevTab{"mirvane::PrevTab"};
inline constexpr Action SelectTab1{"mirvane::SelectTab1"};
inline constexpr Action SelectTab2{"mirvane::SelectTab2"};
inline constexpr Action SelectTab3{"mirvane::SelectTab3"};
inline constexpr Action SelectTab4{"mirvane::SelectTab4"};
inline constexpr Action SelectTab5{"mirvane::SelectTab5"};
inline constexpr Action SelectTab6{"mirvane::SelectTab6"};
inline constexpr Action SelectTab7{"mirvane::SelectTab7"};
inline constexpr Action SelectTab8{"mirvane::SelectTab8"};
inline constexpr Action SelectLastTab{"mirvane::SelectLastTab"};
inline constexpr Action NewThread{"mirvane::NewThread"};
inline constexpr Action Search{"mirvane::Search"};
inline constexpr Action OpenEditor{"mirvane::OpenEditor"};
inline constexpr Action OpenSurface{"mirvane::OpenSurface"};
inline constexpr Action ToggleSidebar{"mirvane::ToggleSidebar"};
inline constexpr Action ToggleTerminal{"mirvane::ToggleTerminal"};
inline constexpr Action ToggleGitPanel{"mirvane::ToggleGitPanel"};
inline constexpr Action RefreshProject{"mirvane::RefreshProject"};
inline constexpr Action OpenFolder{"mirvane::OpenFolder"};
inline constexpr Action Save{"mirvane::Save"};
inline constexpr Action OpenSettings{"mirvane::OpenSettings"};
inline constexpr Action OpenUsage{"mirvane::OpenUsage"};
inline constexpr Action NewWindow{"mirvane::NewWindow"};
inline constexpr Action Minimize{"mirvane::Minimize"};
inline constexpr Action Quit{"mirvane::Quit"};
inline constexpr Action QuitCompletely{"mirvane::QuitCompletely"};
inline constexpr Action CheckForUpdates{"mirvane::CheckForUpdates"};
}  // namespace actions

inline constexpr size_t kAppActionCount = 31;

// The desktop's own actions, in the order above.
std::span<const Action> app_actions();

// The action registered under `name` (exact, case-sensitive, with its
// namespace), built from `input`: actions carry no data, so any input,
// null included, gives the action. None for a name not registered.
std::optional<Action> build_action(std::string_view name, const base::codec::Value& input);

}  // namespace mirvane::desktop
