/*
 * Builds the application menus as plain data, one vector entry per menu in display order. Two
 * small helpers make the entries: one translates a label and pairs it with its action, the other
 * yields a separator. Labels are translated during the call, so a returned model keeps the wording
 * it was built with.
 */
#include "desktop/menu/menu_model.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

namespace {

MenuItem item(std::string_view label, Action action) { return {core::i18n_translate_owned(label), action}; }
// A default-made item has no action, which is exactly what `MenuItem::separator()` tests.
MenuItem separator() { return {}; }

}  // namespace

std::vector<AppMenu> app_menu_model(bool run_in_background) {
  namespace a = actions;
  std::vector<AppMenu> menus;
  // The product's name is not translated.
  AppMenu app{"Mirvane",
              {item("Settings\u2026", a::OpenSettings), item("Usage\u2026", a::OpenUsage), separator(),
               item("Quit Mirvane", a::Quit)}};
  // Must come before `app` is moved into `menus`; it lands last, making five entries instead of
  // four.
  if (run_in_background) app.items.push_back(item("Quit Mirvane Completely", a::QuitCompletely));
  menus.push_back(std::move(app));
  menus.push_back({core::i18n_translate_owned("File"),
                   {item("New Thread", a::NewThread), item("Open Folder\u2026", a::OpenFolder),
                    item("Save", a::Save), item("Close Tab", a::CloseTab)}});
  menus.push_back({core::i18n_translate_owned("View"),
                   {item("Open Editor Window", a::OpenEditor), separator(), item("Toggle Sidebar", a::ToggleSidebar),
                    item("Toggle Git Changes", a::ToggleGitPanel), item("Open a Surface\u2026", a::OpenSurface),
                    item("Toggle Terminal", a::ToggleTerminal), separator(), item("Refresh", a::RefreshProject)}});
  menus.push_back({core::i18n_translate_owned("Window"),
                   {item("New Window", a::NewWindow), separator(), item("Minimize", a::Minimize)}});
  return menus;
}

}  // namespace mirvane::desktop
