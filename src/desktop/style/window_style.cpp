/*
 * Turns built themes into Qt palettes and fonts, puts them on windows and renews them when the
 * chosen theme, typography, revision or system appearance changes. ThemedWindows numbers each
 * window, and WindowThemes tracks by that number what it shows; apply() touches the window only
 * when something changed, then keeps the theme in a child object where theme_of() finds it.
 * Dialogs are reached in two ways: apply() updates those already under the window, and an
 * application-wide event filter catches others as they are polished or shown.
 */
#include "desktop/style/window_style.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// The built theme a window shows, kept as its child.
class ThemeHolder : public QObject {
  Q_OBJECT
 public:
  explicit ThemeHolder(QWidget* window) : QObject(window) {}
  // Overwritten in place when the window changes theme, so a pointer from theme_of() then shows
  // the new values; it dies with the window.
  BuiltTheme theme;
};

// Looks at direct children only, so the holder of a dialog's own theme, deeper in the tree, is not
// taken for this window's. Null when no theme was applied.
ThemeHolder* holder_of(const QWidget* window) {
  return window->findChild<ThemeHolder*>(QString(), Qt::FindDirectChildrenOnly);
}

QColor qcolor(const core::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

void theme_dialog(QDialog* dialog);

// Gives each dialog the theme of the window it opens from.
class DialogTheming : public QObject {
 public:
  // Sees the events of the application's objects, so the cheap type test comes before the cast.
  // Returning false lets the event go on to the dialog. Show is handled as well as Polish because
  // the parent's theme may have changed while the dialog was hidden.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) theme_dialog(dialog);
    return false;
  }
};

}  // namespace

QPalette theme_palette(const BuiltTheme& t) {
  using S = ThemeSlot;
  QPalette p;
  auto set = [&](QPalette::ColorRole role, S slot) { p.setColor(role, qcolor(t.slot(slot))); };
  set(QPalette::Window, S::WindowBackground);
  set(QPalette::WindowText, S::Text);
  set(QPalette::Base, S::Background2);
  set(QPalette::AlternateBase, S::MutedBackground);
  set(QPalette::Text, S::Text);
  set(QPalette::Button, S::SecondaryBackground);
  set(QPalette::ButtonText, S::Text);
  set(QPalette::BrightText, S::TextOnAccent);
  set(QPalette::Highlight, S::Selection);
  set(QPalette::HighlightedText, S::Text);
  set(QPalette::ToolTipBase, S::RaisedBackground);
  set(QPalette::ToolTipText, S::Text);
  set(QPalette::PlaceholderText, S::MutedText);
  set(QPalette::Link, S::AccentText);
  set(QPalette::LinkVisited, S::AccentText);
  set(QPalette::Light, S::Border2);
  set(QPalette::Midlight, S::Border);
  set(QPalette::Mid, S::Border3);
  set(QPalette::Dark, S::Border3);
  set(QPalette::Shadow, S::Tint30);
  // setColor() without a group fills all colour groups, so the disabled texts must be set after
  // the roles above or they would be overwritten.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, qcolor(t.slot(S::MutedText)));
  return p;
}

QFont theme_font(const BuiltTheme& t) {
  QFont font = t.font_family == ".SystemUIFont" ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                                 : QFont(QString::fromStdString(t.font_family));
  // A pixel size replaces the point size that the system font brings.
  font.setPixelSize(t.font_size);
  return font;
}

// For a label in a menu opened from a themed window, the menu has no holder, so the walk moves on
// to the window of the menu's parent and finds the theme there.
const BuiltTheme* theme_of(const QWidget* widget) {
  // A window without a theme of its own (a pop-up) shows the one of the
  // window it opens from.
  for (const QWidget* w = widget ? widget->window() : nullptr; w;
       w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
    if (const ThemeHolder* h = holder_of(w)) return &h->theme;
  return nullptr;
}

namespace {

void theme_dialog(QDialog* dialog) {
  // A dialog with a holder shows a theme of its own, and one without a parent has no window to
  // take a theme from.
  if (holder_of(dialog) || !dialog->parentWidget()) return;
  const BuiltTheme* theme = theme_of(dialog->parentWidget());
  if (!theme) return;
  const QPalette palette = theme_palette(*theme);
  const QFont font = theme_font(*theme);
  // Compared first because this runs on each show, and setting a palette or font sends change
  // events to the dialog and its children.
  if (dialog->palette() != palette) dialog->setPalette(palette);
  if (dialog->font() != font) dialog->setFont(font);
}

}  // namespace

ThemedWindows::ThemedWindows(const SystemAppearance& appearance) : appearance_(appearance) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    dialogs_ = std::make_unique<DialogTheming>();
    app->installEventFilter(dialogs_.get());
  }
}

// Destroying the filter object also takes it off the application, so no removeEventFilter() is
// needed.
ThemedWindows::~ThemedWindows() = default;

// Finds the window's record or makes one. Ids only count up, so a new window does not inherit what
// WindowThemes holds for a destroyed one. The reference is good until the next call, which may
// erase or move entries.
ThemedWindows::Shown& ThemedWindows::entry(QWidget* window) {
  std::erase_if(windows_, [](const Shown& s) { return s.window.isNull(); });
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Shown& s) { return s.window == window; });
  if (it != windows_.end()) return *it;
  return windows_.emplace_back(Shown{window, next_id_++, false});
}

WindowThemes::Applied ThemedWindows::apply(Shown& shown, std::string_view id) {
  auto applied = themes_.apply(shown.id, id, appearance_.dark());
  if (!applied.changed) return applied;
  QWidget* window = shown.window;
  ThemeHolder* holder = holder_of(window);
  if (!holder) holder = new ThemeHolder(window);
  // Copied, so what theme_of() returns does not depend on the cache keeping its entry.
  holder->theme = *applied.theme;
  const QPalette palette = theme_palette(holder->theme);
  const QFont font = theme_font(holder->theme);
  window->setPalette(palette);
  window->setFont(font);
  // A dialog is a window of its own, which Qt leaves out of its parent's
  // palette: one already open over this window (a project, bot or group
  // dialog) takes the new theme too, unless it shows a theme of its own.
  for (QDialog* dialog : window->findChildren<QDialog*>()) {
    // findChildren() searches the whole tree; a dialog embedded in the window gets the palette as
    // an ordinary child instead.
    if (!dialog->isWindow() || holder_of(dialog)) continue;
    dialog->setPalette(palette);
    dialog->setFont(font);
  }
  return applied;
}

WindowThemes::Applied ThemedWindows::apply_window_theme(QWidget* window, std::string_view id) {
  Shown& shown = entry(window);
  // From here on the window keeps its own theme, and style_apply_theme() no longer changes it.
  shown.current = false;
  return apply(shown, id);
}

WindowThemes::Applied ThemedWindows::apply_current_theme(QWidget* window) {
  Shown& shown = entry(window);
  shown.current = true;
  return apply(shown, themes_.current());
}

void ThemedWindows::style_apply_theme(std::string_view id) {
  themes_.set_current(std::string(id));
  reapply();
}

void ThemedWindows::set_typography(Typography typography) {
  themes_.set_typography(std::move(typography));
  reapply();
}

void ThemedWindows::bump_theme_revision() {
  themes_.bump_revision();
  reapply();
}

void ThemedWindows::reapply() {
  std::erase_if(windows_, [](const Shown& s) { return s.window.isNull(); });
  for (Shown& s : windows_) {
    if (s.current) {
      apply(s, themes_.current());
    } else if (auto id = themes_.window_theme(s.id)) {
      // A window that asked for "system" is applied under that id again and comes out dark or
      // light as the appearance now says.
      apply(s, *id);
    }
  }
}

}  // namespace mirvane::desktop

#include "window_style.moc"
