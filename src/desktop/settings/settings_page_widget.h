// The base of the Settings pages: built when first shown, kept while the
// window lives, and brought up to date from the entity at each of its
// changes.
#pragma once

#include "core/model/i18n/i18n.h"
#include "desktop/settings/settings.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <string_view>

class QVBoxLayout;

namespace mirvane::desktop {

inline QString tr_text(std::string_view text) {
  return QString::fromStdString(core::i18n_translate_owned(text));
}

// The look of every page's title line.
void style_page_title(QLabel* label);

class SettingsPageWidget : public QWidget {
 public:
  SettingsPageWidget(Settings& settings, QWidget* parent);
  ~SettingsPageWidget() override;
  virtual void refresh() = 0;
  // The entity's per-page devices changed (`Settings::follow_device`): a
  // page that keeps its own device takes the entity's when it can.
  virtual void follow_device() {}

 protected:
  // The page's title line (translated).
  QLabel* add_title(QVBoxLayout* into, std::string_view title);
  // A muted line (translated).
  QLabel* add_hint(QVBoxLayout* into, std::string_view hint);
  // A section heading and the bordered card under it; returns the card's
  // layout.
  QVBoxLayout* add_card(QVBoxLayout* into, std::string_view heading);
  // A row of the card: the title (translated here), the description as
  // given (the caller translates or composes it; one line, cut with "…"
  // when too long), and the control at the right; a thin rule under it.
  // Returns the description label (hidden when empty).
  QLabel* add_row(QVBoxLayout* card, std::string_view title, const QString& description, QWidget* control);

  Settings& settings_;

 private:
  uint64_t connection_ = 0;
};

}  // namespace mirvane::desktop
