/*
 * Builds menus as plain item lists and works out which surface kinds can be offered. Menus for
 * surface tabs bind their actions to the host directly, while the terminal, chat and preview menus
 * move in callbacks supplied by the caller. Kind lists start from the host's kinds and drop those
 * that are unlisted, not allowed or unavailable. Key lookup runs on the launcher's own list, so a
 * key cannot open a kind the launcher leaves out.
 */
#include "desktop/surfaces/surface_menus.h"

#include "core/model/ssh_records/servers.h"
#include "desktop/surfaces/surface_host.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

SurfaceMenuItem item(std::string label, bool enabled, std::function<void()> action,
                     std::string icon = {}) {
  SurfaceMenuItem it;
  it.label = std::move(label);
  it.icon = std::move(icon);
  it.enabled = enabled;
  it.action = std::move(action);
  return it;
}

// The default item has an empty label, and that is what marks a separator.
SurfaceMenuItem separator() { return {}; }

}  // namespace

// The results are indices into host.tabs(), not positions in the strip: with tabs 0, 1 and 2 and
// tab 1 not allowed, this gives {0, 2}.
std::vector<std::size_t> shown_tabs(const SurfaceHost& host) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < host.tabs().size(); ++i)
    if (host.tab_allowed(i)) out.push_back(i);
  return out;
}

SurfaceMenu surface_tab_menu(SurfaceHost& host, std::size_t index, std::function<bool()> alive) {
  const auto shown = shown_tabs(host);
  const auto pos = std::find(shown.begin(), shown.end(), index);
  // Enabled states count shown tabs only, so the host index is first turned into a strip position.
  // With shown {0, 2, 3} and index 2 the position is 1, and 1 + 1 < 3 means there is a tab to the
  // right. An index that is not shown gets position 3, which leaves has_right false.
  const std::size_t position = static_cast<std::size_t>(pos - shown.begin());
  const bool has_others = shown.size() > 1;
  const bool has_right = position + 1 < shown.size();
  const bool can_reopen = !host.closed().empty();
  // The wrapped action holds the host by reference and may run long after the menu was built, so
  // alive is asked before the host is touched. With an empty alive there is no such check, and the
  // caller must keep the host around as long as the menu.
  auto on_host = [&host, alive](std::function<void(SurfaceHost&)> fn) {
    return [&host, alive, fn = std::move(fn)] {
      if (alive && !alive()) return;
      fn(host);
    };
  };
  SurfaceMenu menu;
  menu.push_back(item("Close Tab", true, on_host([index](SurfaceHost& h) { h.close_tab(index); })));
  menu.push_back(item("Close Other Tabs", has_others,
                      on_host([index](SurfaceHost& h) { h.close_other_tabs(index); })));
  menu.push_back(item("Close Tabs to the Right", has_right,
                      on_host([index](SurfaceHost& h) { h.close_tabs_to_right(index); })));
  menu.push_back(separator());
  menu.push_back(item("Reopen Closed Tab", can_reopen,
                      on_host([](SurfaceHost& h) { h.reopen_closed_tab(); })));
  return menu;
}

std::vector<std::string_view> add_surface_kinds(const SurfaceHost& host) {
  const auto& ctx = host.context();
  const bool ssh = ctx.device && core::is_ssh_device_id(*ctx.device);
  std::vector<std::string_view> out;
  for (const auto* kind : host.kinds()) {
    const auto id = kind->info.id;
    if (!kind->listed || !kind_allowed(ctx.restricted, id)) continue;
    // On an SSH device only these two kinds are offered.
    if (ssh && id != "browser" && id != "terminal") continue;
    // An open untitled tab of the kind keeps it in the list even when the context now gives a
    // reason against opening it. Tabs with a title do not count here.
    const bool untitled_open = std::any_of(host.tabs().begin(), host.tabs().end(), [&](const auto& t) {
      return !t.title && t.kind == kind;
    });
    if (!untitled_open && kind->unavailable_reason(ctx)) continue;
    out.push_back(id);
  }
  return out;
}

namespace {

// The shared tail of the terminal and chat menus. It moves the callbacks out of actions, so they
// are empty afterwards. With count 3, index 1 enables closing to the right (2 < 3) and index 2
// does not (3 < 3).
void strip_close_items(SurfaceMenu& menu, std::size_t index, std::size_t count,
                       StripMenuActions& actions) {
  menu.push_back(item("Close Tab", true, std::move(actions.close)));
  menu.push_back(item("Close Other Tabs", count >= 2, std::move(actions.close_others)));
  menu.push_back(item("Close Tabs to the Right", index + 1 < count, std::move(actions.close_right)));
  menu.push_back(separator());
  menu.push_back(item("Reopen Closed Tab", true, std::move(actions.reopen)));
}

}  // namespace

SurfaceMenu terminal_tab_menu(std::size_t index, std::size_t count, StripMenuActions actions) {
  SurfaceMenu menu;
  menu.push_back(item("Rename", true, std::move(actions.first)));
  menu.push_back(item("Duplicate Tab", true, std::move(actions.duplicate)));
  menu.push_back(separator());
  strip_close_items(menu, index, count, actions);
  return menu;
}

SurfaceMenu chat_tab_menu(std::size_t index, std::size_t count, bool show_first,
                          std::string first_label, StripMenuActions actions) {
  SurfaceMenu menu;
  // The separator belongs to the first item; without it the menu would open with a divider.
  if (show_first) {
    menu.push_back(item(std::move(first_label), true, std::move(actions.first)));
    menu.push_back(separator());
  }
  strip_close_items(menu, index, count, actions);
  return menu;
}

SurfaceMenu preview_actions_menu(PreviewMenuFlags flags, PreviewMenuActions actions) {
  SurfaceMenu menu;
  if (flags.can_copy_content)
    menu.push_back(item("Copy Content", true, std::move(actions.copy_content), "icons/copy.svg"));
  menu.push_back(item("Copy Path", true, std::move(actions.copy_path), "icons/copy.svg"));
  menu.push_back(item("Download File", true, std::move(actions.download), "icons/download.svg"));
  // Added only when at least one item of the middle group follows, otherwise two separators would
  // end up next to each other.
  if (flags.can_reveal || flags.can_open_in_browser || flags.can_open_in_editor)
    menu.push_back(separator());
  if (flags.can_reveal)
    menu.push_back(item("Reveal in File Manager", true, std::move(actions.reveal),
                        "icons/folder-open.svg"));
  if (flags.can_open_in_browser)
    menu.push_back(item("Open in Browser", true, std::move(actions.open_in_browser), "icons/globe.svg"));
  if (flags.can_open_in_editor)
    menu.push_back(item("Open in Editor", true, std::move(actions.open_in_editor),
                        "icons/square-code.svg"));
  // Shares its flag with revealing, so both appear or neither does.
  if (flags.can_reveal)
    menu.push_back(item("Open with Default App", true, std::move(actions.open_default),
                        "icons/external-link.svg"));
  menu.push_back(separator());
  menu.push_back(item("Reload", true, std::move(actions.reload), "icons/refresh-cw.svg"));
  return menu;
}

}  // namespace mirvane::desktop

namespace mirvane::desktop {

std::vector<const SurfaceKind*> launcher_kinds(const SurfaceHost& host) {
  std::vector<const SurfaceKind*> out;
  const auto& ctx = host.context();
  for (const auto* kind : host.kinds())
    if (kind->listed && kind_allowed(ctx.restricted, kind->info.id) && !kind->unavailable_reason(ctx))
      out.push_back(kind);
  return out;
}

const SurfaceKind* launcher_key_kind(const SurfaceHost& host, std::string_view text, bool ctrl,
                                     bool alt, bool platform) {
  // The size is in bytes, so a non-ASCII character in UTF-8 never matches.
  if (ctrl || alt || platform || text.size() != 1) return nullptr;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Searching the filtered list means that 'd' gives nullptr when the context has no repository
  // root.
  for (const auto* kind : launcher_kinds(host))
    if (fold(kind->info.letter) == fold(text[0])) return kind;
  return nullptr;
}

}  // namespace mirvane::desktop
