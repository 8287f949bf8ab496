// The Settings window: a modal layer over a workspace window holding the
// 1040 px frame (placed max((H − 720) / 2, 24) px from the top at every
// resize), the navigation column with its two groups, the page shown in
// the scrolling "settings-content" area, and the "close-settings" button.
// Each page is built the first time it is shown and kept from then on.
// Escape closes it (while a shortcut records, the recorder takes Escape
// first); Enter never does. Closing keeps the entity: the window reopens on
// the page it showed last, with its data.
#pragma once

#include "desktop/settings/key_recorder.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_hooks.h"

#include <QWidget>

#include <array>
#include <memory>

class QAbstractButton;
class QScrollArea;

namespace mirvane::desktop {

class PageStack;

class SettingsWindow : public QWidget {
  Q_OBJECT
 public:
  // A child of `window` covering it; `settings` must outlive it.
  SettingsWindow(QWidget* window, Settings& settings, SettingsHooks hooks);
  ~SettingsWindow() override;

  void open();
  void close_settings();
  QWidget* frame() const { return frame_; }
  Settings& settings() { return settings_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  void show_page();
  // The page's widget, built now when it was not yet.
  QWidget* page_widget(SettingsPage page);

  Settings& settings_;
  SettingsHooks hooks_;
  ShortcutRecorder recorder_;
  uint64_t connection_ = 0;
  QWidget* frame_ = nullptr;
  QScrollArea* content_ = nullptr;
  PageStack* pages_ = nullptr;
  std::array<QAbstractButton*, kSettingsPageCount> nav_{};
  std::array<QWidget*, kSettingsPageCount> built_{};
  QAbstractButton* close_ = nullptr;
};

// Opens the Settings window of `window`, creating it on the first call
// (later calls show the same one, on its last page).
SettingsWindow* open_settings_window(QWidget* window, Settings& settings, SettingsHooks hooks);

}  // namespace mirvane::desktop
