#include "desktop/usage/usage_panel.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"
#include "desktop/usage/usage_panel_parts.h"
#include "desktop/usage/usage_sections.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// Takes a section out of the tree at once (so look-ups no longer find it)
// and deletes it later: its own click may be what is running now.
void retire(QWidget* w) {
  if (!w) return;
  w->hide();
  w->setParent(nullptr);
  w->deleteLater();
}

}  // namespace

UsagePanel::UsagePanel(std::shared_ptr<UsagePanelModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), fallback_(build_theme("system", false, {})) {
  setObjectName(QStringLiteral("usage-panel"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("usage-content"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row_->addWidget(scroll_, 1);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("close-usage"));
  close_->setAutoRaise(true);
  connect(close_, &QToolButton::clicked, this, [this] {
    // Closes the dialog it shows in; mounted in a window of another kind,
    // it hides itself rather than closing that window.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
      dialog->close();
    else
      hide();
  });

  connection_ = model_->changed.connect([this](UsageChange c) { rebuild(c != UsageChange::View); });
  minute_.setInterval(60'000);
  connect(&minute_, &QTimer::timeout, this, [this] { model_->tick(); });
  minute_.start();
  rebuild();
}

UsagePanel::~UsagePanel() { model_->changed.disconnect(connection_); }

const BuiltTheme& UsagePanel::theme() const {
  const BuiltTheme* t = theme_of(this);
  return t ? *t : fallback_;
}

void UsagePanel::rebuild(bool sidebar) {
  // A section built below may ask the model for its keys, which can clear
  // the selection and notify again: that notify is this very build.
  if (building_) return;
  building_ = true;
  const BuiltTheme& t = theme();
  UsageSectionContext ctx{model_, t, icons_, devicePixelRatioF()};
  UsagePanelModel& m = *model_;
  m.agent_keys();  // settles the selection before anything reads it

  if (sidebar || !sidebar_) {
    retire(sidebar_);
    sidebar_ = build_usage_sidebar(m, ctx);
    row_->insertWidget(0, sidebar_);
  }

  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  // The top inset keeps the header clear of the close button.
  col->setContentsMargins(28, 44, 28, 24);
  col->setSpacing(18);
  col->addWidget(build_usage_header(m, ctx));
  col->addWidget(build_live_quotas(m, ctx));
  col->addWidget(build_usage_overview(m, ctx));
  col->addWidget(build_usage_breakdown(m, ctx));
  col->addStretch(1);
  // The new content keeps the place the user scrolled to.
  const int scrolled = scroll_->verticalScrollBar()->value();
  if (QWidget* old = scroll_->takeWidget()) retire(old);
  scroll_->setWidget(content);
  scroll_->verticalScrollBar()->setValue(scrolled);

  close_->setIcon(QIcon(kit_icon_pixmap(icons_, "x", theme_color(t, ThemeSlot::MutedText), 16, ctx.dpr)));
  if (close_->icon().isNull()) close_->setText(QStringLiteral("\u00d7"));
  close_->raise();
  building_ = false;
}

void UsagePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  close_->adjustSize();
  close_->move(width() - 14 - close_->width(), 14);
  close_->raise();
}

void UsagePanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new theme on the window: the sections take its colours.
  if (event->type() == QEvent::PaletteChange && !building_) rebuild();
}

}  // namespace mirvane::desktop
