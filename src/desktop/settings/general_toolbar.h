// The General page's "Toolbar" section: the three layout cards of the
// sidebar's toolbar (each with a miniature of the sidebar) and the Usage
// button's switch.
#pragma once

#include "core/model/desktop_core/prefs.h"
#include "desktop/keymap/keymap.h"
#include "desktop/settings/settings_hooks.h"

#include <QPushButton>

#include <array>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace mirvane::desktop {

// One selectable card: the miniature, its title and its description.
class LayoutCard : public QPushButton {
 public:
  LayoutCard(core::SidebarLayout layout, QWidget* parent);
  core::SidebarLayout layout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  core::SidebarLayout layout_;
};

class GeneralToolbar {
 public:
  // Adds the caption and the card to `into`; `parent` owns the widgets.
  GeneralToolbar(const SettingsHooks& hooks, const Keymap& keymap, QVBoxLayout* into, QWidget* parent);
  // Reads the stored layout and switch again.
  void refresh();
  // The card's place for the section switches: below the layout cards,
  // above the Usage row. Owned by the card.
  QVBoxLayout* card() const { return sections_; }

 private:
  const SettingsHooks& hooks_;
  const Keymap& keymap_;
  QLabel* usage_description_ = nullptr;
  QVBoxLayout* card_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
  std::array<LayoutCard*, 3> cards_{};
  QCheckBox* usage_ = nullptr;
};

}  // namespace mirvane::desktop
