/*
 * Builds the live quotas section of the usage panel as a tree of Qt widgets from the model's
 * present state. build_live_quotas takes the model's rows and one clock value, hands each limit
 * window to dial_card, and gathers the agents without windows for a note or a list under the
 * cards. The widgets are a snapshot: nothing here changes them once built, and a click on a card
 * goes back to the model as a new selected agent. The returned view owns the widgets below it
 * through Qt's parent chain.
 */
#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/usage/usage_painters.h"
#include "desktop/usage/usage_panel_parts.h"
#include "desktop/usage/usage_sections.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// One card for one limit window: usage_dial works out the figures for the given time, and the rest
// places them as a ring on the left and two lines of text on the right. The card starts without a
// parent and gets one from the caller's layout.
QWidget* dial_card(UsagePanelModel& model, const UsageSectionContext& ctx, const LiveQuotaRow& row,
                   const core::LimitWindow& w, int64_t now) {
  const auto& t = ctx.theme;
  const QColor fg = theme_color(t, ThemeSlot::Text), muted = theme_color(t, ThemeSlot::MutedText);
  const UsageDial dial = usage_dial(w, now);

  auto* card = new UsageClickFrame;
  card->setObjectName(usage_q("usage-dial-" + row.agent + "-" + w.label));
  // Selecting the agent is all a click does, so with an agent already selected the card gets
  // neither the handler nor the hover colour.
  const bool clickable = !model.selected_agent();
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setProperty("usageDial", true);
  // A style sheet also reaches child widgets, so the selector asks for the usageDial property; a
  // bare rule would put the border and background on the labels too. The property is set before
  // the sheet because Qt does not restyle a widget when a property changes later. The radius
  // follows the font size: 16 gives 12 px.
  QString css = QStringLiteral("*[usageDial=\"true\"] { background-color: %1; border: 1px solid %2; border-radius: %3px; }")
                    .arg(css_color(usage_role(t, ThemeSlot::MutedBackground, 0.35)),
                         css_color(theme_color(t, ThemeSlot::Border)))
                    .arg(0.75 * t.font_size);
  if (clickable)
    css += QStringLiteral(" *[usageDial=\"true\"]:hover { background-color: %1; }")
               .arg(css_color(theme_color(t, ThemeSlot::SecondaryBackground)));
  card->setStyleSheet(css);
  // The handler can run long after the build, so it holds the model weakly and keeps its own copy
  // of the agent key; row lives in a list that ends with build_live_quotas.
  if (clickable)
    card->set_on_click([weak = ctx.model, agent = row.agent] {
      if (auto m = weak.lock()) m->set_selected_agent(agent);
    });

  auto* lay = new QHBoxLayout(card);
  lay->setContentsMargins(14, 12, 14, 12);
  lay->setSpacing(14);

  auto* ring = new QuotaRingWidget(card);
  ring->setObjectName(QStringLiteral("usage-dial-ring"));
  ring->setFixedSize(48, 48);
  // Scales the theme's own alpha instead of replacing it: a text colour at alpha 0.8 gives a dot
  // at 0.6.
  QColor dot = fg;
  dot.setAlphaF(dot.alphaF() * 0.75);
  // The dial holds percentages and the ring takes fractions, so 50 remaining becomes 0.5. Without
  // time_left the marker flag is false and the 0 is a mere filler.
  ring->set_ring(dial.remaining / 100.0, dial.time_left.has_value(), dial.time_left.value_or(0) / 100.0,
                 usage_tone_color(t, dial.tone), usage_role(t, ThemeSlot::Text, t.dark ? 0.12 : 0.08), dot);
  // The percentage sits on top of the ring as its child, outside any layout, so its geometry is
  // set by hand and has to match the ring's fixed 48 × 48 to stay centred.
  auto* pct = usage_label(usage_q(dial.percent), {11.5, 600, fg, true}, ring);
  pct->setObjectName(QStringLiteral("usage-dial-percent"));
  pct->setAlignment(Qt::AlignCenter);
  pct->setGeometry(0, 0, 48, 48);
  lay->addWidget(ring, 0, Qt::AlignVCenter);

  auto* text = new QVBoxLayout;
  text->setSpacing(4);
  auto* title = new QHBoxLayout;
  title->setSpacing(6);
  title->addWidget(usage_agent_icon(ctx, row.agent, 14, card));
  // The stretch gives the name the spare width; the icon and the device chip keep their own size.
  title->addWidget(usage_elided_label(usage_q(model.display_name(row.agent) + " \u00b7 " + w.label), {13, 500, fg}, card), 1);
  if (row.device_name) {
    auto* chip = usage_label(usage_q(*row.device_name), {10.5, 400, muted}, card);
    chip->setObjectName(QStringLiteral("usage-dial-device"));
    chip->setAttribute(Qt::WA_StyledBackground, true);
    chip->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px; padding: 1px 5px;")
                            .arg(css_color(theme_color(t, ThemeSlot::MutedBackground))));
    title->addWidget(chip);
  }
  text->addLayout(title);

  auto* status = new QHBoxLayout;
  status->setSpacing(8);
  if (dial.pace) {
    auto* pace = usage_label(QStringLiteral("\u25cf ") + usage_q(dial.pace->label),
                             {11.5, 400, usage_tone_color(t, dial.pace->tone)}, card);
    pace->setObjectName(QStringLiteral("usage-dial-pace"));
    status->addWidget(pace);
  }
  if (!dial.reset.empty()) {
    if (dial.reset_icon) status->addWidget(usage_icon(ctx, "rotate-cw", muted, 11));
    auto* reset = usage_label(usage_q(dial.reset), {11.5, 400, muted, true}, card);
    reset->setObjectName(QStringLiteral("usage-dial-reset"));
    status->addWidget(reset);
  }
  if (w.extra) {
    auto* credits =
        usage_label(usage_q(core::i18n_translate_fmt("{n} credits", {{"n", *w.extra}})), {11.5, 400, muted, true}, card);
    credits->setObjectName(usage_q("usage-credits-" + row.agent + "-" + w.label));
    const char* tip = "Extra credits available after hitting the included plan limit.";
    credits->setToolTip(usage_tr(tip));
    status->addWidget(style_tooltip_text(credits, core::i18n_translate(tip)));
  }
  status->addStretch(1);
  text->addLayout(status);
  lay->addLayout(text, 1);
  return card;
}

}  // namespace

QWidget* build_live_quotas(UsagePanelModel& model, const UsageSectionContext& ctx) {
  const auto& t = ctx.theme;
  const QColor fg = theme_color(t, ThemeSlot::Text), muted = theme_color(t, ThemeSlot::MutedText);
  const int64_t now = model.now();
  // A local list that has to outlive the loops below, because without keeps pointers into it.
  const auto rows = model.live_rows();

  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("usage-live-quotas"));
  auto* col = new QVBoxLayout(view);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->addWidget(usage_label(usage_tr("Live quotas"), {12.5, 500, muted}, view));
  header->addStretch(1);
  if (model.refreshing()) {
    auto* updating = usage_label(usage_tr("Updating…"), {11.5, 400, muted}, view);
    updating->setObjectName(QStringLiteral("usage-live-updating"));
    header->addWidget(updating);
  }
  col->addLayout(header);

  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  // Equal stretch holds both columns at the same width even when the second is empty, so a lone
  // card fills half the row.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  int cards = 0;
  std::vector<const LiveQuotaRow*> without;
  for (const auto& row : rows) {
    if (row.windows.empty()) {
      without.push_back(&row);
      continue;
    }
    for (const auto& w : row.windows) {
      // The count runs on across agents, so cards fill the grid without gaps: the third one has
      // cards at 2 and lands in row 1, column 0.
      grid->addWidget(dial_card(model, ctx, row, w, now), cards / 2, cards % 2);
      ++cards;
    }
  }
  col->addLayout(grid);

  if (!without.empty()) {
    // Beside cards of other agents one line naming those without windows is enough. With an agent
    // selected, or with no card at all, each gets an entry with a message drawn from its own
    // status.
    if (!model.selected_agent() && cards > 0) {
      std::string names;
      for (const auto* row : without) {
        if (!names.empty()) names += ", ";
        names += model.display_name(row->agent);
      }
      auto* line = new QHBoxLayout;
      line->setSpacing(6);
      line->addWidget(usage_icon(ctx, "info", muted, 12));
      auto* note = usage_label(usage_q(core::i18n_translate_fmt(
                                   "No live quota API for {agents} — token & cost usage is tracked below.",
                                   {{"agents", names}})),
                               {11.5, 400, muted}, view);
      note->setObjectName(QStringLiteral("usage-live-note"));
      note->setWordWrap(true);
      line->addWidget(note, 1);
      col->addSpacing(4);
      col->addLayout(line);
    } else {
      auto* card = usage_card(t, view);
      card->setObjectName(QStringLiteral("usage-live-list"));
      auto* list = new QVBoxLayout(card);
      list->setContentsMargins(0, 0, 0, 0);
      list->setSpacing(0);
      for (const auto* row : without) {
        auto* entry = new QHBoxLayout;
        entry->setContentsMargins(14, 10, 14, 10);
        entry->setSpacing(10);
        entry->addWidget(usage_agent_icon(ctx, row->agent, 16, card));
        entry->addWidget(usage_label(usage_q(model.display_name(row->agent)), {12.5, 500, fg}, card));
        auto* message = usage_label(usage_q(usage_no_window_message(row->status)), {12, 400, muted}, card);
        message->setWordWrap(true);
        entry->addWidget(message, 1);
        list->addLayout(entry);
      }
      col->addWidget(card);
    }
  }
  return view;
}

}  // namespace mirvane::desktop
