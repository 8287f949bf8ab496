// Shortcut recording in Qt: a key press as the key map's keystroke, and the
// application event filter that exists only while the Settings entity
// records a shortcut. It sees every key press before the key dispatcher
// and hands it to the entity; once the recording ends the filter is removed
// in a deferred step (the press that ended it is still being filtered).
#pragma once

#include "desktop/keymap/key_text.h"
#include "desktop/settings/settings.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <vector>

namespace mirvane::desktop {

// The keystroke of a press of `key` with `modifiers`: Ctrl, Alt and Shift
// as held (the Meta key is no modifier of the key map here); named keys in
// the key map's words ("escape", "left", "f5"), letters in lower case, a
// symbol typed with Shift as its unshifted key on a US layout.
Keystroke keystroke_of_press(int key, Qt::KeyboardModifiers modifiers);

class KeyInterceptor;

class ShortcutRecorder {
 public:
  // Follows `settings`, which must outlive this object.
  explicit ShortcutRecorder(Settings& settings);
  ~ShortcutRecorder();
  ShortcutRecorder(const ShortcutRecorder&) = delete;
  ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

  // Whether an interceptor is installed on the application now.
  bool intercepting() const { return !interceptor_.isNull(); }

 private:
  void follow();

  Settings& settings_;
  uint64_t connection_ = 0;
  QPointer<KeyInterceptor> interceptor_;
  // Ended ones whose removal is still pending.
  std::vector<QPointer<KeyInterceptor>> retired_;
};

}  // namespace mirvane::desktop
