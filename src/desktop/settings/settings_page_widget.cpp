#include "desktop/settings/settings_page_widget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mirvane::desktop {

SettingsPageWidget::SettingsPageWidget(Settings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
  connection_ = settings_.changed.connect([this](SettingsChange) { refresh(); });
}

SettingsPageWidget::~SettingsPageWidget() { settings_.changed.disconnect(connection_); }

void style_page_title(QLabel* label) {
  QFont f = label->font();
  f.setPixelSize(18);
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  label->setObjectName(QStringLiteral("settings-page-title"));
}

QLabel* SettingsPageWidget::add_title(QVBoxLayout* into, std::string_view title) {
  auto* label = new QLabel(tr_text(title), this);
  style_page_title(label);
  into->addWidget(label);
  return label;
}

QLabel* SettingsPageWidget::add_hint(QVBoxLayout* into, std::string_view hint) {
  auto* label = new QLabel(tr_text(hint), this);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  into->addWidget(label);
  return label;
}

QVBoxLayout* SettingsPageWidget::add_card(QVBoxLayout* into, std::string_view heading) {
  if (!heading.empty()) {
    auto* h = new QLabel(tr_text(heading), this);
    QFont f = h->font();
    f.setWeight(QFont::DemiBold);
    h->setFont(f);
    into->addSpacing(12);
    into->addWidget(h);
  }
  auto* card = new QFrame(this);
  card->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 8, 14, 8);
  into->addWidget(card);
  return layout;
}

QLabel* SettingsPageWidget::add_row(QVBoxLayout* card, std::string_view title, std::string_view description,
                                    QWidget* control) {
  auto* row = new QWidget(card->parentWidget());
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 6, 0, 6);
  auto* texts = new QVBoxLayout();
  texts->addWidget(new QLabel(tr_text(title), row));
  auto* desc = new QLabel(description.empty() ? QString() : tr_text(description), row);
  desc->setWordWrap(true);
  desc->setForegroundRole(QPalette::PlaceholderText);
  desc->setVisible(!description.empty());
  texts->addWidget(desc);
  h->addLayout(texts, 1);
  if (control) h->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
  card->addWidget(row);
  return desc;
}

}  // namespace mirvane::desktop
