/*
 * Decides which built theme a window shows and publishes the terminal colours of the one last
 * installed. A change of theme or typography raises the revision, which is part of the cache key,
 * so themes built earlier stop matching. The next apply then builds afresh, drops the entries of
 * other revisions and swaps the palette under a lock that readers on other threads share.
 */
#include "desktop/theme/window_themes.h"

#include <mutex>
#include <shared_mutex>

namespace mirvane::desktop {

namespace {

struct PaletteCell {
  std::shared_mutex mu;
  std::optional<TerminalRgb> palette;
};

PaletteCell& palette_cell() {
  // Never deleted, so a thread still reading during process exit finds a live mutex.
  static auto* cell = new PaletteCell;
  return *cell;
}

void install_palette(const std::optional<TerminalRgb>& p) {
  PaletteCell& cell = palette_cell();
  std::unique_lock lock(cell.mu);
  cell.palette = p;
}

}  // namespace

std::optional<TerminalRgb> terminal_palette() {
  PaletteCell& cell = palette_cell();
  std::shared_lock lock(cell.mu);
  return cell.palette;
}

void WindowThemes::set_current(std::optional<std::string> id) {
  current_ = std::move(id);
  bump_revision();
}

void WindowThemes::set_typography(Typography t) {
  typography_ = std::move(t);
  bump_revision();
}

void WindowThemes::bump_revision() {
  ++revision_;
  shown_.clear();
}

WindowThemes::Applied WindowThemes::apply(uint64_t window, std::string_view id, bool system_dark) {
  if (auto it = windows_.find(window); it == windows_.end() || it->second != id)
    windows_[window] = std::string(id);
  WindowThemeKey key{std::string(id), system_dark, revision_};
  auto found = cache_.find(key);
  auto shown = shown_.find(window);
  if (shown != shown_.end() && shown->second == key && found != cache_.end())
    return {&found->second, false, false};
  bool built = false;
  if (found == cache_.end()) {
    BuiltTheme theme = build_theme(id, system_dark, typography_);
    // A theme pointer handed out earlier stays valid until this erase removes its revision;
    // inserting other themes does not move the map's nodes.
    std::erase_if(cache_, [&](const auto& entry) { return entry.first.revision != revision_; });
    found = cache_.emplace(key, std::move(theme)).first;
    built = true;
  }
  install_palette(found->second.terminal_palette);
  shown_[window] = std::move(key);
  return {&found->second, true, built};
}

std::optional<std::string> WindowThemes::window_theme(uint64_t window) const {
  auto it = windows_.find(window);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

}  // namespace mirvane::desktop
