// Right-click and action menus of the side area and its neighbours, as item
// lists: the owner turns them into a QMenu (menu_adapter.h) and attaches
// the actions. Labels are English; the adapter translates them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/surfaces/surface_kinds.h"

namespace mirvane::desktop {

class SurfaceHost;

struct SurfaceMenuItem {
  std::string label;  // empty: a separator
  std::string icon;   // icon asset path, or empty
  bool enabled = true;
  std::function<void()> action;
  bool separator() const { return label.empty(); }
};
using SurfaceMenu = std::vector<SurfaceMenuItem>;

// The shown tabs of the host (those whose kind is allowed), in strip order.
std::vector<std::size_t> shown_tabs(const SurfaceHost& host);

// The surface tab's menu for tab `index`; the actions run on `host` while
// `alive` says it exists.
SurfaceMenu surface_tab_menu(SurfaceHost& host, std::size_t index,
                             std::function<bool()> alive = {});

// The kind ids the "+" menu offers, in table order.
std::vector<std::string_view> add_surface_kinds(const SurfaceHost& host);

struct StripMenuActions {
  std::function<void()> first;  // rename / edit bot / edit group chat
  std::function<void()> duplicate;
  std::function<void()> close;
  std::function<void()> close_others;
  std::function<void()> close_right;
  std::function<void()> reopen;
};

// The terminal workspace's tab menu.
SurfaceMenu terminal_tab_menu(std::size_t index, std::size_t count, StripMenuActions actions);

// The chat tab strip's menu; `first_label` ("Rename", "Edit bot…", "Edit
// group chat…") shows only when `show_first`.
SurfaceMenu chat_tab_menu(std::size_t index, std::size_t count, bool show_first,
                          std::string first_label, StripMenuActions actions);

struct PreviewMenuFlags {
  bool can_copy_content = false;
  bool can_reveal = false;
  bool can_open_in_browser = false;
  bool can_open_in_editor = false;
};
struct PreviewMenuActions {
  std::function<void()> copy_content, copy_path, download, reveal, open_in_browser,
      open_in_editor, open_default, reload;
};

// The preview surface's actions menu. "Reveal in File Manager" is this
// platform's name for revealing a file.
SurfaceMenu preview_actions_menu(PreviewMenuFlags flags, PreviewMenuActions actions);

}  // namespace mirvane::desktop

namespace mirvane::desktop {

// The home page's rows: listed, allowed and available kinds, table order.
std::vector<const SurfaceKind*> launcher_kinds(const SurfaceHost& host);

// The launcher kind a key opens: one character of text, no control, alt or
// platform key held, matched against the letters with ASCII case folded.
const SurfaceKind* launcher_key_kind(const SurfaceHost& host, std::string_view text, bool ctrl,
                                     bool alt, bool platform);

}  // namespace mirvane::desktop
