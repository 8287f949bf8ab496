/*
 * Builds a settings page that lists the shortcut table in one card per category, with a fixed card
 * of composer keys at the end. The constructor creates the widgets once and keeps those that
 * change in rows_, indexed like the table from shortcuts(). Clicks change nothing on the page
 * directly: they call settings_ to record or reset. refresh() then reads the keymap and the
 * recording state back from settings_ and sets texts, colours and visibility.
 */
#include "desktop/settings/shortcuts_page.h"

#include "desktop/actions/key_combination.h"
#include "desktop/keymap/shortcuts.h"
#include "desktop/style/window_style.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace mirvane::desktop {

namespace {

QColor qcolor(const core::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

QPushButton* key_chip(QWidget* parent, const QString& text) {
  auto* chip = new QPushButton(text, parent);
  chip->setFixedHeight(26);
  chip->setFlat(true);
  return chip;
}

// The composer's fixed keys: a key text, or the first and last of a run.
struct ComposerKeys {
  std::string_view label;
  std::string_view first;
  std::string_view last;
};
constexpr std::array<ComposerKeys, 3> kComposerKeys = {{
    {"Send message", "enter", {}}, {"New line in message", "shift-enter", {}}, {"Pick a model", "cmd-1", "cmd-9"}}};

// A single key has an empty last and shows alone; the run "cmd-1" to "cmd-9" shows both ends with
// an ellipsis between them.
QString composer_keys_text(const ComposerKeys& keys) {
  QString text = key_text_shown(keys.first);
  if (!keys.last.empty()) text += QStringLiteral(" \u2026 ") + key_text_shown(keys.last);
  return text;
}

}  // namespace

ShortcutsPage::ShortcutsPage(Settings& settings, QWidget* parent) : SettingsPageWidget(settings, parent) {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  auto* title_holder = new QVBoxLayout();
  add_title(title_holder, "Shortcuts");
  header->addLayout(title_holder, 1);
  reset_all_ = new QPushButton(tr_text("Reset all"), this);
  reset_all_->setObjectName("reset-shortcuts");
  QObject::connect(reset_all_, &QPushButton::clicked, this, [this] { settings_.reset_all_shortcuts(); });
  header->addWidget(reset_all_);
  layout->addLayout(header);
  add_hint(layout, "Click a shortcut, then press the new keys. Esc cancels.");

  const auto table = shortcuts();
  // Sized before the loops because rows are filled out of order, category by category, each at its
  // table index i.
  rows_.resize(table.size());
  // The order here is the order of the cards. Every category used in the table must be listed,
  // since refresh() dereferences the widgets of every row.
  for (auto category : {ShortcutCategory::Tabs, ShortcutCategory::Workspace, ShortcutCategory::General,
                        ShortcutCategory::Terminal}) {
    QVBoxLayout* card = add_card(layout, shortcut_category_title(category));
    for (size_t i = 0; i < table.size(); ++i) {
      const ShortcutDef& def = table[i];
      if (def.category != category) continue;
      auto* control = new QWidget(this);
      auto* h = new QHBoxLayout(control);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(8);
      Row& row = rows_[i];
      row.reset = new QPushButton(tr_text("Reset"), control);
      row.reset->setObjectName(QString("reset-shortcut-%1").arg(i));
      row.chip = key_chip(control, {});
      // The id is a view with no promised terminator, so its length is passed along.
      row.chip->setObjectName(QString::fromUtf8(def.id.data(), static_cast<int>(def.id.size())));
      h->addWidget(row.reset);
      h->addWidget(row.chip);
      // An owned copy, so the click handlers below don't depend on the storage behind def.id.
      const std::string id(def.id);
      QObject::connect(row.reset, &QPushButton::clicked, this, [this, id] { settings_.reset_shortcut(id); });
      QObject::connect(row.chip, &QPushButton::clicked, this, [this, id] { settings_.toggle_recording(id); });
      row.conflict = add_row(card, def.label, {}, control);
    }
  }
  QVBoxLayout* composer = add_card(layout, "Composer and model menu");
  // These chips get no click handler and no entry in rows_, so refresh() leaves them alone.
  for (const auto& keys : kComposerKeys) add_row(composer, keys.label, {}, key_chip(this, composer_keys_text(keys)));
  layout->addStretch(1);
  // Chips start without text; this first pass fills them in and hides the reset buttons and
  // conflict notes that don't apply.
  refresh();
}

// Sets every changing property on each pass, including the cleared state, so nothing lingers from
// an earlier recording or conflict. Needs the rows built by the constructor.
void ShortcutsPage::refresh() {
  const Keymap& keymap = settings_.keymap();
  const auto conflicts = keymap.find_key_conflicts();
  const auto& recording = settings_.recording_shortcut();
  const BuiltTheme* theme = theme_of(this);
  reset_all_->setVisible(!keymap.overrides().empty());
  const auto table = shortcuts();
  for (size_t i = 0; i < table.size(); ++i) {
    const ShortcutDef& def = table[i];
    Row& row = rows_[i];
    const bool recording_this = recording && *recording == def.id;
    QString keys;
    if (recording_this) {
      keys = tr_text("Press keys…");
    } else {
      // Several bindings are joined, so two keys read as "first / second"; with none the chip is
      // blank.
      for (const std::string& k : keymap.effective_keys(def.id)) {
        if (!keys.isEmpty()) keys += " / ";
        keys += key_text_shown(k);
      }
    }
    row.chip->setText(keys);
    const auto conflict = conflicts.find(def.id);
    const bool conflicted = conflict != conflicts.end();
    // Recording takes precedence over a conflict. With neither, or with no theme, the colour stays
    // empty and the style sheet is cleared.
    QString colour;
    if (theme && recording_this)
      colour = qcolor(theme->slot(ThemeSlot::Accent)).name();
    else if (theme && conflicted)
      colour = qcolor(theme->slot(ThemeSlot::Danger)).name();
    row.chip->setStyleSheet(colour.isEmpty() ? QString()
                                             : QString("color: %1; border: 1px solid %1; border-radius: 6px;").arg(colour));
    // Set even when no theme is found, so the state can be read from the chip without its colour.
    row.chip->setProperty("conflict", conflicted);
    row.chip->setProperty("recording", recording_this);
    if (conflicted) {
      // The other shortcut's label is translated first, then placed into the translated sentence.
      const std::string name = core::i18n_translate_owned(conflict->second);
      row.conflict->setText(QString::fromStdString(core::i18n_translate_fmt("Also used by “{name}”", {{"name", name}})));
    }
    row.conflict->setVisible(conflicted);
    // Hidden during recording even if an override exists.
    row.reset->setVisible(keymap.has_key_override(def.id) && !recording_this);
  }
}

}  // namespace mirvane::desktop
