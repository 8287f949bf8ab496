#include "desktop/usage/usage_panel.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"
#include "desktop/usage/usage_panel_parts.h"
#include "desktop/usage/usage_sections.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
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

UsagePanel::UsagePanel(std::shared_ptr<UsagePanelModel> model, QWidget* parent, KitContext* kit)
    : QWidget(parent),
      model_(std::move(model)),
      fallback_(build_theme("system", false, {})),
      own_kit_(kit ? nullptr : std::make_unique<KitContext>()),
      kit_(kit ? kit : own_kit_.get()) {
  agent_icons_ = &shared_agent_icons(*kit_);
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

  connection_ = model_->changed.connect([this](UsageChange c) { rebuild(c); });
  minute_.setInterval(60'000);
  connect(&minute_, &QTimer::timeout, this, [this] { model_->tick(); });
  minute_.start();
  rebuild(UsageChange::Data);
}

UsagePanel::~UsagePanel() { model_->changed.disconnect(connection_); }

const BuiltTheme& UsagePanel::theme() const {
  const BuiltTheme* t = theme_of(this);
  return t ? *t : fallback_;
}

void UsagePanel::rebuild(UsageChange change) {
  // A section built below may ask the model for its keys, which can clear
  // the selection and notify again: that notify is this very build.
  if (building_) return;
  building_ = true;
  const BuiltTheme& t = theme();
  UsageSectionContext ctx{model_, t, icons_, *agent_icons_, devicePixelRatioF()};
  UsagePanelModel& m = *model_;
  m.agent_keys();  // settles the selection before anything reads it

  // The metric and the breakdown tab show in the overview and breakdown
  // cards only: the sidebar, header and live quotas stay as they are.
  const bool view_only = change == UsageChange::View && content_;
  if (!view_only) {
    retire(sidebar_);
    sidebar_ = build_usage_sidebar(m, ctx);
    // Laid out at its full height before it shows, so its first frame has
    // no scroll bar its agent list does not need.
    sidebar_->resize(sidebar_->width(), height());
    sidebar_->layout()->activate();
    row_->insertWidget(0, sidebar_);
  }
  if (!content_) {
    content_ = new QWidget;
    sections_ = new QVBoxLayout(content_);
    // The top inset keeps the header clear of the close button.
    sections_->setContentsMargins(28, 44, 28, 24);
    sections_->setSpacing(18);
    sections_->addStretch(1);
    scroll_->setWidget(content_);
  }
  // Each section takes its place in the content, which stays (and with it
  // the place the user scrolled to).
  auto place = [this](QWidget*& slot, QWidget* built, int index) {
    if (slot) {
      delete sections_->replaceWidget(slot, built);
      retire(slot);
    } else {
      sections_->insertWidget(index, built);
    }
    slot = built;
  };
  if (!view_only) {
    place(header_, build_usage_header(m, ctx), 0);
    place(live_, build_live_quotas(m, ctx), 1);
  }
  place(overview_, build_usage_overview(m, ctx), 2);
  place(breakdown_, build_usage_breakdown(m, ctx), 3);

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
  if (event->type() == QEvent::PaletteChange && !building_) rebuild(UsageChange::Data);
}

}  // namespace mirvane::desktop
