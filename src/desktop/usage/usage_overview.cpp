/*
 * Builds the overview card of the usage panel from one usage summary: headline and legend,
 * activity chart, then token mix and cache savings. build_usage_overview fetches the summary from
 * the model and passes it to header, chart and token_mix, which turn it into labels and painted
 * widgets from top to bottom. The model's metric, cost or tokens, decides the headline, the chart
 * and its scale, while the token mix is the same for both. Nothing here updates a widget after it
 * is built; the metric buttons call back into the model.
 */
#include "core/model/i18n/i18n.h"
#include "core/links/usage/usage_format.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/usage/usage_geometry.h"
#include "desktop/usage/usage_painters.h"
#include "desktop/usage/usage_panel_parts.h"
#include "desktop/usage/usage_sections.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// A 7 × 7 swatch, the label (muted) and, when given, the value (mono).
QWidget* legend_item(const BuiltTheme& t, const QColor& color, const QString& label, const QString& value,
                     double px) {
  // The item has no parent until a caller's layout takes it in. The chart legend passes an empty
  // value and so gets swatch and label alone.
  auto* item = new QWidget;
  auto* lay = new QHBoxLayout(item);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(5);
  auto* swatch = new QFrame(item);
  swatch->setFixedSize(7, 7);
  usage_frame_style(swatch, color, QColor(), 2);
  lay->addWidget(swatch);
  lay->addWidget(usage_label(label, {px, 400, theme_color(t, ThemeSlot::MutedText)}, item));
  if (!value.isEmpty()) lay->addWidget(usage_label(value, {px, 500, theme_color(t, ThemeSlot::Text), true}, item));
  return item;
}

// The left column holds the headline above the legend and takes all the stretch, which keeps the
// metric switch at the right edge.
QWidget* header(UsagePanelModel& model, const UsageSectionContext& ctx, const core::UsageSummary& s) {
  const auto& t = ctx.theme;
  const QColor fg = theme_color(t, ThemeSlot::Text), muted = theme_color(t, ThemeSlot::MutedText);
  // Metric 0 is cost and 1 is tokens, the order of the button texts in metrics further down; chart
  // relies on the same numbering.
  const bool cost = model.metric() == 0;
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(18, 16, 18, 12);
  row->setSpacing(12);
  auto* left = new QVBoxLayout;
  left->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  auto* headline = usage_label(usage_q(usage_headline(s, model.metric())), {24, 700, fg, true}, box);
  headline->setObjectName(QStringLiteral("usage-headline"));
  top->addWidget(headline, 0, Qt::AlignBaseline);
  auto* sessions = usage_label(usage_q(usage_sessions_text(s.sessions)), {12.5, 400, muted}, box);
  sessions->setObjectName(QStringLiteral("usage-sessions"));
  top->addWidget(sessions, 0, Qt::AlignBaseline);
  // The note on estimated rates concerns money, so it is left out when the headline counts tokens.
  if (cost) {
    auto* tip = new QWidget(box);
    tip->setObjectName(QStringLiteral("usage-estimate-tip"));
    const char* tip_text = "Estimated from public API token rates. Actual billing may differ under subscriptions.";
    tip->setToolTip(usage_tr(tip_text));
    auto* tl = new QHBoxLayout(tip);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(3);
    tl->addWidget(usage_label(usage_tr("API estimate"), {11.5, 400, muted}, tip));
    tl->addWidget(usage_icon(ctx, "info", muted, 12));
    top->addWidget(style_tooltip_text(tip, core::i18n_translate(tip_text)), 0, Qt::AlignBaseline);
  }
  top->addStretch(1);
  left->addLayout(top);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(12);
  legend->addWidget(usage_label(usage_tr(model.range() == 0 ? "Hourly activity" : "Daily activity"), {12, 400, muted}, box));
  // Takes the same summary, metric and dark flag as the usage_chart_bars call in chart; the chips
  // are the key to those bars, so the two calls have to stay in step.
  for (const auto& [agent, color] : usage_chart_legend(s, model.metric(), t.dark)) {
    auto* chip = legend_item(t, usage_qcolor(color), usage_q(model.display_name(agent)), {}, 11.5);
    chip->setObjectName(usage_q("usage-chip-" + agent));
    legend->addWidget(chip);
  }
  legend->addStretch(1);
  left->addLayout(legend);
  row->addLayout(left, 1);

  auto* pill = new QFrame(box);
  usage_frame_style(pill, usage_role(t, ThemeSlot::WindowBackground, 0.6), theme_color(t, ThemeSlot::Border),
                    t.font_size / 2.0);
  auto* pl = new QHBoxLayout(pill);
  pl->setContentsMargins(2, 2, 2, 2);
  pl->setSpacing(2);
  const char* metrics[] = {"Cost", "Tokens"};
  // The index is at once the metric's value and its place in metrics, so the bound has to match
  // the array. Each handler captures its own copy of m, and holds the model weakly because a
  // button may outlive it.
  for (UsageMetric m = 0; m < 2; ++m)
    pl->addWidget(usage_selector_button(t, UsageSelectorKind::Segment, "usage-m-", metrics[m], model.metric() == m,
                                        [weak = ctx.model, m] {
                                          if (auto p = weak.lock()) p->set_metric(m);
                                        },
                                        pill));
  row->addWidget(pill, 0, Qt::AlignTop);
  return box;
}

// Value axis and canvas stand side by side with the time labels below. Both get their scale from
// the same maximum, without which the axis figures would not fit the bars.
QWidget* chart(UsagePanelModel& model, const BuiltTheme& t, const core::UsageSummary& s) {
  const QColor muted = theme_color(t, ThemeSlot::MutedText);
  const bool cost = model.metric() == 0;
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(18, 0, 18, 14);
  col->setSpacing(0);
  auto* plot = new QHBoxLayout;
  plot->setSpacing(10);
  const auto bars = usage_chart_bars(s, model.metric(), t.dark);
  // Rounds the tallest bar up to a step of the scale: 1234 tokens give 2000, a cost of 0.37 gives
  // 0.5. With no data the result is still positive, 10 for cost and 1000 for tokens, so there is a
  // scale to draw against.
  const double maximum = usage_chart_maximum(bars.data_maximum, cost);
  auto* axis = new QVBoxLayout;
  axis->setContentsMargins(0, 0, 0, 0);
  const auto values = usage_value_axis(maximum, model.metric());
  for (size_t i = 0; i < values.size(); ++i) {
    // A stretch between neighbours, but none before the first or after the last, puts the outer
    // labels at the top and bottom ends of the axis.
    if (i) axis->addStretch(1);
    auto* l = usage_label(usage_q(values[i]), {10.5, 400, muted, true}, box);
    l->setObjectName(usage_q("usage-axis-" + std::to_string(i)));
    l->setAlignment(Qt::AlignRight);
    axis->addWidget(l);
  }
  auto* axis_box = new QWidget(box);
  // The height has to equal the canvas height set below, or the labels drift away from the chart's
  // grid. The width of 46 also enters the left margin of the time labels.
  axis_box->setFixedSize(46, 148);
  axis_box->setLayout(axis);
  plot->addWidget(axis_box);
  auto* canvas = new ActivityChartWidget(box);
  canvas->setObjectName(QStringLiteral("usage-activity-chart"));
  canvas->setFixedHeight(148);
  std::vector<std::vector<QColor>> colors;
  // Converts the colours without changing their grouping. A bar with no colours still adds an
  // empty list, so later bars keep their index.
  for (const auto& bar : bars.colors) {
    auto& out = colors.emplace_back();
    for (const auto& c : bar) out.push_back(usage_qcolor(c));
  }
  canvas->set_chart(bars.values, std::move(colors), maximum, usage_role(t, ThemeSlot::Border, t.dark ? 0.55 : 0.7),
                    usage_role(t, ThemeSlot::Text, t.dark ? 0.05 : 0.04));
  plot->addWidget(canvas, 1);
  col->addLayout(plot);
  auto* times = new QHBoxLayout;
  // The left margin of 56 is the axis width of 46 plus the plot spacing of 10, so the first label
  // starts at the canvas's left edge. Change the three together.
  times->setContentsMargins(56, 6, 0, 0);
  const auto labels = usage_time_axis(s);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) times->addStretch(1);
    times->addWidget(usage_label(usage_q(labels[i]), {10.5, 400, muted, true}, box));
  }
  col->addLayout(times);
  return box;
}

// The mix takes the stretch on the left; the divider and the savings column have fixed widths on
// the right.
QWidget* token_mix(const BuiltTheme& t, const core::UsageSummary& s) {
  const QColor fg = theme_color(t, ThemeSlot::Text), muted = theme_color(t, ThemeSlot::MutedText);
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("usage-token-mix"));
  // The rule names this one frame because QLabel is itself a QFrame: without the name, the labels
  // inside would each get the top line too.
  box->setStyleSheet(QStringLiteral("QFrame#usage-token-mix { border-top: 1px solid %1; }")
                         .arg(css_color(usage_role(t, ThemeSlot::Border, 0.7))));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(18, 14, 18, 14);
  row->setSpacing(20);

  auto* mix = new QVBoxLayout;
  mix->setSpacing(7);
  auto* top = new QHBoxLayout;
  top->addWidget(usage_label(usage_tr("Token mix"), {12, 500, fg}, box));
  top->addStretch(1);
  auto* hit = usage_label(usage_q(core::i18n_translate_fmt(
                              "Cache hit {pct}", {{"pct", core::usage_format_percent(usage_cache_hit_pct(s))}})),
                          {11.5, 400, muted, true}, box);
  hit->setObjectName(QStringLiteral("usage-cache-hit"));
  top->addWidget(hit);
  mix->addLayout(top);

  // The order is cached, uncached, output, as the legend below spells out. It has to match the
  // order of usage_token_shares, and the array has to hold a colour for every share that function
  // returns.
  const QColor colors[] = {theme_color(t, ThemeSlot::Accent), usage_role(t, ThemeSlot::Text, 0.55),
                           theme_color(t, ThemeSlot::Warning)};
  const auto shares = usage_token_shares(s);
  std::vector<float> segments;
  std::vector<QColor> segment_colors;
  // Drops empty shares together with their colours, so the two lists stay paired: shares 0.7, 0
  // and 0.3 leave 0.7 and 0.3 with the first and third colour. usage_mix_bar widens small shares
  // to at least 3 px, so a zero passed on would take up visible room.
  for (size_t i = 0; i < shares.size(); ++i)
    if (shares[i] > 0) {
      segments.push_back(shares[i]);
      segment_colors.push_back(colors[i]);
    }
  auto* bar = new ShareBarWidget(false, box);
  bar->setObjectName(QStringLiteral("usage-mix-bar"));
  bar->setFixedHeight(6);
  bar->set_mix(std::move(segments), std::move(segment_colors), usage_role(t, ThemeSlot::Border, 0.6));
  mix->addWidget(bar);
  auto* legend = new QHBoxLayout;
  legend->setSpacing(12);
  const uint64_t uncached = usage_uncached_tokens(s);
  // The legend reads colors directly, not the filtered list, and so shows all three kinds even
  // when one has no tokens and no piece in the bar.
  legend->addWidget(legend_item(t, colors[0], usage_tr("Cached"), usage_q(core::usage_format_tokens(s.cache_read_tokens)), 11.5));
  legend->addWidget(legend_item(t, colors[1], usage_tr("Uncached"), usage_q(core::usage_format_tokens(uncached)), 11.5));
  legend->addWidget(legend_item(t, colors[2], usage_tr("Output"), usage_q(core::usage_format_tokens(s.output_tokens)), 11.5));
  legend->addStretch(1);
  mix->addLayout(legend);
  row->addLayout(mix, 1);

  auto* divider = new QFrame(box);
  divider->setFixedSize(1, 46);
  usage_frame_style(divider, usage_role(t, ThemeSlot::Border, 0.75), QColor(), 0);
  row->addWidget(divider);

  auto* savings = new QWidget(box);
  savings->setFixedWidth(172);
  auto* sl = new QVBoxLayout(savings);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(3);
  sl->addWidget(usage_label(usage_tr("Cache savings"), {11.5, 400, muted}, savings));
  auto* saved = usage_label(usage_q(core::usage_format_cost(s.cache_savings)),
                            {18, 600, theme_color(t, ThemeSlot::Success), true}, savings);
  saved->setObjectName(QStringLiteral("usage-cache-savings"));
  sl->addWidget(saved);
  sl->addWidget(usage_label(usage_q(core::i18n_translate_fmt("Total {tokens} tokens",
                                                             {{"tokens", core::usage_format_tokens(s.total_tokens)}})),
                            {11, 400, muted, true}, savings));
  row->addWidget(savings);
  return box;
}

}  // namespace

// The margins and spacing are zero because each part brings its own padding, which also lets the
// line above the token mix run the full width of the layout.
QWidget* build_usage_overview(UsagePanelModel& model, const UsageSectionContext& ctx) {
  // The reference is used during the build alone; the button handlers capture the model and a
  // metric, not the summary.
  const auto& s = model.view_summary();
  auto* card = usage_card(ctx.theme);
  card->setObjectName(QStringLiteral("usage-overview"));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(header(model, ctx, s));
  col->addWidget(chart(model, ctx.theme, s));
  col->addWidget(token_mix(ctx.theme, s));
  return card;
}

}  // namespace mirvane::desktop
