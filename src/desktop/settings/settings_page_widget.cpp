/*
 * Ties a settings page to the shared Settings entity and builds the titles, hints, cards and rows
 * such pages are made of. A page listens to the entity from construction to destruction, and every
 * change it hears ends in its own refresh(). The builders append to a layout the caller passes:
 * add_card() hands back the one that add_row() then fills.
 */
#include "desktop/settings/settings_page_widget.h"

#include <QFontInfo>
#include <QFrame>
#include <QPainter>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// A settings row: a 1 px rule in the border colour at 60 % under it.
class SettingsRow : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor rule = palette().color(QPalette::Mid);
    rule.setAlphaF(0.6);
    p.fillRect(QRect(0, height() - 1, width(), 1), rule);
  }
};

// A row's description: one line that may shrink to nothing, ending in "…"
// where it is cut. Its text stays whole (`text()`); the tooltip shows it.
class RowDescription : public QLabel {
 public:
  RowDescription(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Ignored keeps the text's full width out of the layout's sums, so a long description cannot
    // widen the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // Only while painting is it known whether the text was cut; an empty string removes the
    // tooltip once the text fits again.
    setToolTip(shown == text() ? QString() : text());
  }
};

}  // namespace

SettingsPageWidget::SettingsPageWidget(Settings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
  connection_ = settings_.changed.connect([this](SettingsChange change) {
    // The device comes first, so that refresh() already draws the page for the new one.
    if (change == SettingsChange::DeviceScope) follow_device();
    refresh();
  });
}

// The slot holds a bare this and must go with the page; settings_ is used here, so the entity has
// to outlive it.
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

QLabel* SettingsPageWidget::add_row(QVBoxLayout* card, std::string_view title, const QString& description,
                                    QWidget* control) {
  auto* row = new SettingsRow(card->parentWidget());
  row->setObjectName("settings-row");
  auto* h = new QHBoxLayout(row);
  // QFontInfo gives pixels even where the font is set in points. The margins below round down: 16
  // px gives 12, 14 px gives 10.
  const int rem = QFontInfo(row->font()).pixelSize();
  h->setContentsMargins(0, rem * 3 / 4, 0, rem * 3 / 4);
  h->setSpacing(rem);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* name = new QLabel(tr_text(title), row);
  name->setMinimumWidth(0);
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(name);
  auto* desc = new RowDescription(description, row);
  desc->setObjectName("settings-row-description");
  desc->setForegroundRole(QPalette::PlaceholderText);
  // Hidden, it takes no line in the row; a caller that later sets a text on it must also show it.
  desc->setVisible(!description.isEmpty());
  texts->addWidget(desc);
  h->addLayout(texts, 1);
  // Without a control the texts take the whole row; a control given becomes the row's child and is
  // deleted with it.
  if (control) h->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
  card->addWidget(row);
  return desc;
}

}  // namespace mirvane::desktop
