/*
 * Turns Qt key presses into the key map's keystrokes and feeds them to the settings while a
 * shortcut is recorded. ShortcutRecorder listens for the Recording change, and follow() then
 * installs a KeyInterceptor on the application or retires the present one. The interceptor sends
 * each press through keystroke_of_press() to record_key(), whose answer decides whether the event
 * stops there. That call can end the recording while the filter is still running, so a retired
 * interceptor first goes inert and is removed later from the event loop.
 */
#include "desktop/settings/key_recorder.h"

#include <QApplication>
#include <QKeyEvent>

#include <array>
#include <utility>

namespace mirvane::desktop {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 23> kNamedKeys = {{
    {Qt::Key_Tab, "tab"},         {Qt::Key_Backtab, "tab"},       {Qt::Key_Return, "enter"},
    {Qt::Key_Enter, "enter"},     {Qt::Key_Escape, "escape"},     {Qt::Key_Backspace, "backspace"},
    {Qt::Key_Delete, "delete"},   {Qt::Key_Insert, "insert"},     {Qt::Key_Home, "home"},
    {Qt::Key_End, "end"},         {Qt::Key_PageUp, "pageup"},     {Qt::Key_PageDown, "pagedown"},
    {Qt::Key_Left, "left"},       {Qt::Key_Right, "right"},       {Qt::Key_Up, "up"},
    {Qt::Key_Down, "down"},       {Qt::Key_Space, "space"},       {Qt::Key_Shift, "shift"},
    {Qt::Key_Control, "control"}, {Qt::Key_Alt, "alt"},           {Qt::Key_Meta, "platform"},
    {Qt::Key_Super_L, "platform"}, {Qt::Key_Super_R, "platform"},
}};

// US layout: the symbol Shift gives, and its key.
constexpr std::array<std::pair<int, char>, 21> kShifted = {{
    {Qt::Key_BraceRight, ']'}, {Qt::Key_BraceLeft, '['},  {Qt::Key_Plus, '='},       {Qt::Key_Underscore, '-'},
    {Qt::Key_AsciiTilde, '`'}, {Qt::Key_Less, ','},       {Qt::Key_Greater, '.'},    {Qt::Key_Question, '/'},
    {Qt::Key_Colon, ';'},      {Qt::Key_QuoteDbl, '\''},  {Qt::Key_Bar, '\\'},       {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},         {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},   {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
}};

}  // namespace

Keystroke keystroke_of_press(int key, Qt::KeyboardModifiers modifiers) {
  Keystroke k;
  k.ctrl = modifiers.testFlag(Qt::ControlModifier);
  k.alt = modifiers.testFlag(Qt::AltModifier);
  k.platform = modifiers.testFlag(Qt::MetaModifier);
  // Qt reports Shift+Tab as Key_Backtab, which the table names "tab"; the shift is set here so the
  // two stay distinct.
  k.shift = modifiers.testFlag(Qt::ShiftModifier) || key == Qt::Key_Backtab;
  for (const auto& [code, name] : kNamedKeys)
    if (code == key) {
      k.key = std::string(name);
      return k;
    }
  // Has to come before the ASCII range below, where Key_Plus would match and give "+" instead of
  // "=".
  for (const auto& [code, base] : kShifted)
    if (code == key) {
      k.key = std::string(1, base);
      return k;
    }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
    k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
  } else if (key > ' ' && key < 0x7f) {
    char c = static_cast<char>(key);
    // Qt's letter codes are the upper-case ASCII ones: Key_A is 65 and becomes "a".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    k.key = std::string(1, c);
  }
  return k;
}

class KeyInterceptor : public QObject {
 public:
  explicit KeyInterceptor(Settings& settings) : settings_(settings) {}
  // Passes every event on from now until it is removed.
  void retire() { retired_ = true; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (retired_) return false;
    const auto type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) {
      // Keep the press from becoming a shortcut; it arrives as a key press.
      if (settings_.recording_shortcut()) {
        event->accept();
        // A release is swallowed while recording; an override travels on with its accepted flag
        // set.
        return type == QEvent::KeyRelease;
      }
    }
    if (type != QEvent::KeyPress || !settings_.recording_shortcut()) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    return settings_.record_key(keystroke_of_press(key->key(), key->modifiers()));
  }

 private:
  Settings& settings_;
  bool retired_ = false;
};

ShortcutRecorder::ShortcutRecorder(Settings& settings) : settings_(settings) {
  connection_ = settings_.changed.connect([this](SettingsChange c) {
    if (c == SettingsChange::Recording) follow();
  });
  // Picks up a recording already under way.
  follow();
}

ShortcutRecorder::~ShortcutRecorder() {
  settings_.changed.disconnect(connection_);
  // Destroying a QObject also takes it off the application's filters and drops the queued call
  // aimed at it, so a removal still pending from follow() does not run on a dead pointer.
  delete interceptor_.data();
  for (const auto& ended : retired_) delete ended.data();
}

void ShortcutRecorder::follow() {
  if (settings_.recording_shortcut()) {
    if (interceptor_) return;
    interceptor_ = new KeyInterceptor(settings_);
    qApp->installEventFilter(interceptor_);
    return;
  }
  if (!interceptor_) return;
  // Removed once the press that ended the recording has been filtered.
  KeyInterceptor* ending = interceptor_.data();
  // Cleared at once, so a recording that starts before the queued removal gets a new interceptor,
  // not the inert one.
  interceptor_.clear();
  ending->retire();
  // Forgets interceptors already deleted, which keeps the list from growing with each recording.
  std::erase_if(retired_, [](const auto& p) { return p.isNull(); });
  retired_.emplace_back(ending);
  QMetaObject::invokeMethod(
      ending,
      [ending] {
        qApp->removeEventFilter(ending);
        ending->deleteLater();
      },
      Qt::QueuedConnection);
}

}  // namespace mirvane::desktop
