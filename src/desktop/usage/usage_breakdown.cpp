/*
 * Builds the breakdown card and the header of the usage panel as Qt widget trees from the model's
 * present state. Each call makes new widgets and reads the model once; the buttons only call back
 * into the model through weak pointers, and nothing here redraws afterwards. The breakdown's rows
 * arrive sorted and with their shares worked out, so this code only lays them out against one
 * common scale.
 */
#include "core/links/usage/usage_format.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/usage/usage_painters.h"
#include "desktop/usage/usage_panel_parts.h"
#include "desktop/usage/usage_sections.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// One table row: icon and label, share bar with its percentage, tokens, cost. The last three cells
// have fixed widths of 124, 68 and 82 px so that they line up down the card, while the label takes
// what is left and is elided. `scale` is the share that fills the whole bar, and `index` only
// tells the object names apart.
QWidget* breakdown_row(const UsageSectionContext& ctx, const BreakdownRow& r, double scale, bool last, size_t index) {
  const BuiltTheme& t = ctx.theme;
  const QColor fg = theme_color(t, ThemeSlot::Text), muted = theme_color(t, ThemeSlot::MutedText);
  // Has no parent until the caller adds it to the card's layout, which takes ownership.
  auto* row = new QFrame;
  row->setObjectName(usage_q("usage-bd-row-" + std::to_string(index)));
  // The selector names this row because a plain QFrame rule would also put the border on its
  // labels, QLabel being a QFrame. The last row goes without a divider.
  if (!last)
    row->setStyleSheet(QStringLiteral("QFrame#%1 { border-bottom: 1px solid %2; }")
                           .arg(row->objectName(), css_color(usage_role(t, ThemeSlot::Border, 0.55))));
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(18, 10, 18, 10);
  lay->setSpacing(12);
  auto* name_cell = new QHBoxLayout;
  name_cell->setSpacing(8);
  // Rows by model carry an agent; rows by time have none and start with the label.
  if (r.agent) name_cell->addWidget(usage_agent_icon(ctx, *r.agent, 16, row));
  auto* name = usage_elided_label(usage_q(r.label), {13, 500, fg}, row);
  name->setObjectName(QStringLiteral("usage-bd-label"));
  name_cell->addWidget(name, 1);
  lay->addLayout(name_cell, 1);

  auto* bar_cell = new QWidget(row);
  bar_cell->setFixedWidth(124);
  auto* bl = new QHBoxLayout(bar_cell);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(8);
  auto* bar = new ShareBarWidget(true, bar_cell);
  bar->setObjectName(QStringLiteral("usage-bd-bar"));
  bar->setFixedHeight(5);
  // With a scale of 40, a share of 10 fills a quarter of the bar. Even a share of 0 leaves a
  // sliver visible.
  bar->set_fraction(usage_bar_fraction(r.share, scale), usage_qcolor(r.color),
                    usage_role(t, ThemeSlot::Text, t.dark ? 0.10 : 0.07));
  bl->addWidget(bar, 1, Qt::AlignVCenter);
  // The text gives the share of the total, not the bar's scaled length.
  auto* share = usage_label(usage_q(core::usage_format_percent(r.share)), {11.5, 400, muted, true}, bar_cell);
  share->setObjectName(QStringLiteral("usage-bd-share"));
  share->setFixedWidth(42);
  share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bl->addWidget(share);
  lay->addWidget(bar_cell);

  auto* tokens = usage_label(usage_q(core::usage_format_tokens(r.tokens)), {12.5, 400, fg, true}, row);
  tokens->setObjectName(QStringLiteral("usage-bd-tokens"));
  tokens->setFixedWidth(68);
  tokens->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lay->addWidget(tokens);
  // A missing cost means a model without a price, which is kept apart from a cost of zero.
  auto* cost = r.cost ? usage_label(usage_q(core::usage_format_cost(*r.cost)), {12.5, 500, fg, true}, row)
                      : usage_label(usage_tr("Unpriced"), {12, 400, muted, true}, row);
  cost->setObjectName(QStringLiteral("usage-bd-cost"));
  cost->setFixedWidth(82);
  cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lay->addWidget(cost);
  return row;
}

}  // namespace

// Returns the card without a parent, for the caller to place. The heading is always there; below
// it come the rows or, when there are none, a single message.
QWidget* build_usage_breakdown(UsagePanelModel& model, const UsageSectionContext& ctx) {
  const auto& t = ctx.theme;
  const auto& s = model.view_summary();
  auto* card = usage_card(t);
  card->setObjectName(QStringLiteral("usage-breakdown"));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  auto* heading = new QHBoxLayout;
  heading->setContentsMargins(18, 12, 18, 8);
  heading->addWidget(usage_label(usage_tr("Breakdown"), {13, 500, theme_color(t, ThemeSlot::Text)}, card));
  heading->addStretch(1);
  // Range 0 is the past 24 hours, where the time tab is named for hours instead of days.
  const std::string tabs[] = {"By model", model.range() == 0 ? "By hour" : "By day"};
  // Tab 0 is by model and tab 1 by time, the numbering usage_breakdown_rows works with. `tab` is
  // captured by value, since the loop variable is gone when the click comes.
  for (UsageBreakdown tab = 0; tab < 2; ++tab)
    heading->addWidget(usage_selector_button(t, UsageSelectorKind::Segment, "usage-bd-", tabs[tab],
                                             model.breakdown() == tab,
                                             [weak = ctx.model, tab] {
                                               if (auto m = weak.lock()) m->set_breakdown(tab);
                                             },
                                             card));
  col->addLayout(heading);

  const auto rows = usage_breakdown_rows(s, model.breakdown(), model.metric(), t.dark, t.slot(ThemeSlot::Accent));
  if (rows.empty()) {
    auto* empty = usage_label(usage_tr(model.refreshing() ? "Loading usage data…" : "No usage recorded in this period."),
                              {12.5, 400, theme_color(t, ThemeSlot::MutedText)}, card);
    empty->setObjectName(QStringLiteral("usage-bd-empty"));
    empty->setContentsMargins(18, 10, 18, 14);
    col->addWidget(empty);
    return card;
  }
  // Taken over all rows before the first is drawn, so that bars can be compared: shares of 50, 25
  // and 5 give bars of 100, 50 and 10 percent.
  const double scale = usage_breakdown_scale(rows);
  for (size_t i = 0; i < rows.size(); ++i) col->addWidget(breakdown_row(ctx, rows[i], scale, i + 1 == rows.size(), i));
  return card;
}

// Icon and title on the left, periods and the refresh button pushed right by the stretch. Without
// a selected agent there is no icon and the title is the general one.
QWidget* build_usage_header(UsagePanelModel& model, const UsageSectionContext& ctx) {
  const auto& t = ctx.theme;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("usage-header"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const auto& agent = model.selected_agent();
  if (agent) row->addWidget(usage_agent_icon(ctx, *agent, 22, box));
  auto* title = usage_label(agent ? usage_q(model.display_name(*agent)) : usage_tr("Overview"),
                            {18, 600, theme_color(t, ThemeSlot::Text)}, box);
  title->setObjectName(QStringLiteral("usage-title"));
  row->addWidget(title);
  row->addStretch(1);

  auto* periods = new QFrame(box);
  usage_frame_style(periods, theme_color(t, ThemeSlot::MutedBackground), QColor(), 8);
  auto* pl = new QHBoxLayout(periods);
  pl->setContentsMargins(2, 2, 2, 2);
  pl->setSpacing(2);
  // Ranges 0 to 3 are the ones usage_range_label tells apart, from the past 24 hours to 90 days.
  for (core::UsageRange r = 0; r < 4; ++r)
    pl->addWidget(usage_selector_button(t, UsageSelectorKind::Range, "usage-r-", usage_range_label(r),
                                        model.range() == r,
                                        [weak = ctx.model, r] {
                                          if (auto m = weak.lock()) m->set_range(r);
                                        },
                                        periods));
  row->addWidget(periods);

  auto* refresh = new QPushButton(usage_tr("Refresh"), box);
  refresh->setObjectName(QStringLiteral("usage-refresh"));
  usage_button_style(refresh, t);
  refresh->setIcon(QIcon(kit_icon_pixmap(ctx.icons, model.refreshing() ? "loader" : "refresh-cw",
                                         theme_color(t, ThemeSlot::Text), 14, ctx.dpr)));
  // The button is also the context object, so the connection ends with it. The argument `true`
  // sets a click apart from the refresh on opening the dialog, which passes false.
  QObject::connect(refresh, &QPushButton::clicked, refresh, [weak = ctx.model] {
    if (auto m = weak.lock()) m->refresh(true);
  });
  row->addWidget(refresh);
  return box;
}

}  // namespace mirvane::desktop
