/*
 * Builds the usage panel's left column and the small helpers it shares. The texts and highlights
 * are a snapshot: scope, selection and summary are read from the model during the build, and a
 * later change shows only once the column is built again. Clicks go the other way, as the handlers
 * lock the weak handle and call set_selected_agent or set_scope, or do nothing when the model is
 * gone. The context holds references to the theme and caches, so handlers copy its weak handle and
 * never the context itself.
 */
#include "core/model/i18n/i18n.h"
#include "core/links/usage/usage_format.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/usage/usage_panel_parts.h"
#include "desktop/usage/usage_sections.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// A navigation row: the active background when selected, else the hover one.
UsageClickFrame* nav_row(const BuiltTheme& theme, const QString& id, bool selected) {
  auto* row = new UsageClickFrame;
  row->setObjectName(id);
  row->setAttribute(Qt::WA_StyledBackground, true);
  // The sheet below selects on this property, so its rules stay off the labels inside the row. It
  // is set first, to be there when the selector is matched.
  row->setProperty("usageNav", true);
  const QString base = QStringLiteral("border-radius: %1px;").arg(theme.font_size / 2);
  // A selected row has no hover rule, so pointing at it changes nothing. The hover rule names only
  // the colour; the radius still comes from the first rule.
  row->setStyleSheet(selected ? QStringLiteral("*[usageNav=\"true\"] { %1 background-color: %2; }")
                                    .arg(base, css_color(theme_color(theme, ThemeSlot::Fill10)))
                              : QStringLiteral("*[usageNav=\"true\"] { %1 } *[usageNav=\"true\"]:hover { "
                                               "background-color: %2; }")
                                    .arg(base, css_color(theme_color(theme, ThemeSlot::Tint7))));
  return row;
}

QWidget* agent_entry(UsagePanelModel& model, const UsageSectionContext& ctx, const std::string& key,
                     const core::UsageSummary& summary) {
  const auto& t = ctx.theme;
  // The selection is optional, and an empty one equals no key: with the overview open no agent row
  // is lit.
  const bool selected = model.selected_agent() == key;
  auto* row = nav_row(t, usage_q("usage-nav-" + key), selected);
  auto* lay = new QHBoxLayout(row);
  lay->setContentsMargins(t.font_size / 2, 7, t.font_size / 2, 7);
  lay->setSpacing(9);
  lay->addWidget(usage_agent_icon(ctx, key, 18, row));
  auto* text = new QVBoxLayout;
  text->setSpacing(1);
  text->addWidget(usage_elided_label(usage_q(model.display_name(key)),
                              {13, selected ? 500 : 400, theme_color(t, ThemeSlot::Text), false}, row));
  text->addWidget(usage_label(usage_q(usage_entry_totals(summary, key)),
                              {11, 400, theme_color(t, ThemeSlot::MutedText), true}, row));
  // The stretch gives the text column the spare width, which puts a pill at the row's right edge.
  lay->addLayout(text, 1);
  // The quota is looked up under the current scope's filter; with no result the row simply ends
  // after the text.
  if (auto pill = usage_quota_pill(model.snapshots(), model.scope().filter(), key)) {
    auto* p = usage_label(usage_q(pill->text), {10.5, 500, usage_tone_color(t, pill->tone), true}, row);
    p->setObjectName(usage_q("usage-pill-" + key));
    p->setAttribute(Qt::WA_StyledBackground, true);
    p->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 8px; padding: 1px 6px;")
                         .arg(css_color(usage_tone_color(t, pill->tone, 0.14))));
    lay->addWidget(p);
  }
  // The key is copied because the caller's list of keys ends with the build, while the click comes
  // later.
  row->set_on_click([weak = ctx.model, key] {
    if (auto m = weak.lock()) m->set_selected_agent(key);
  });
  return row;
}

}  // namespace

// A SingleDevice scope whose id is not among the choices leaves no item checked.
void usage_device_menu(QMenu* menu, const std::string& local_name, const std::vector<UsageDeviceChoice>& choices,
                       const UsageDeviceScope& scope, std::function<void(UsageDeviceScope)> choose) {
  // Menu texts read "&" as a mnemonic: names from data keep theirs.
  auto literal = [](const std::string& s) { return usage_q(s).replace('&', QStringLiteral("&&")); };
  // This helper may capture by reference, as it runs only within this call. The slot inside it
  // runs after the return and so copies `choose` and `pick`.
  auto add = [&](const QString& text, bool checked, UsageDeviceScope pick) {
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    QObject::connect(action, &QAction::triggered, menu, [choose, pick] { choose(pick); });
  };
  add(usage_tr("All devices"), scope.kind == UsageDeviceScope::Kind::AllDevices, UsageDeviceScope::all());
  // The badge stands in the item's right-hand column.
  add(literal(local_name) + '\t' + usage_tr("This device"), scope.kind == UsageDeviceScope::Kind::ThisDevice,
      UsageDeviceScope::this_device());
  // Ids decide the check mark, so two devices of the same name stay apart. A name like "R&D" goes
  // in as "R&&D" and is shown with one ampersand.
  for (const auto& c : choices)
    add(literal(c.name), scope.kind == UsageDeviceScope::Kind::SingleDevice && scope.device_id == c.id,
        UsageDeviceScope::single(c.id));
}

// The fixed size holds even for an empty pixmap, so a missing icon keeps its place and the text
// beside it doesn't shift.
QLabel* usage_icon(const UsageSectionContext& ctx, std::string_view name, const QColor& color, int px) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setFixedSize(px, px);
  label->setPixmap(kit_icon_pixmap(ctx.icons, name, color, px, ctx.dpr));
  return label;
}

QLabel* usage_agent_icon(const UsageSectionContext& ctx, std::string_view agent, int px, QWidget* parent) {
  return agent_icon_label(ctx.agents, agent, px, ctx.theme.dark, ctx.dpr, theme_color(ctx.theme, ThemeSlot::MutedText),
                          parent);
}

// The returned frame has no parent; it belongs to the caller until it is put into a layout or
// given one.
QWidget* build_usage_sidebar(UsagePanelModel& model, const UsageSectionContext& ctx) {
  const auto& t = ctx.theme;
  const QColor muted = theme_color(t, ThemeSlot::MutedText);
  const auto keys = model.agent_keys();
  const auto& summary = model.summary();

  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("usage-sidebar"));
  bar->setFixedWidth(232);
  // One less than the theme's large radius but never negative: 12 gives 11, and 0 stays 0.
  const int outer = std::max(0, t.radius_large - 1);
  bar->setAttribute(Qt::WA_StyledBackground, true);
  bar->setStyleSheet(QStringLiteral("QFrame#usage-sidebar { background-color: %1; border-right: 1px solid %2; "
                                    "border-top-left-radius: %3px; border-bottom-left-radius: %3px; }")
                         .arg(css_color(theme_color(t, ThemeSlot::SidebarBackground)),
                              css_color(theme_color(t, ThemeSlot::Border)))
                         .arg(outer));
  auto* col = new QVBoxLayout(bar);
  const int rem = t.font_size;
  // Multiplying before the integer division matters: with rem 15 the upper margin is 45 / 2 = 22,
  // while 3 / 2 taken first would give 15.
  col->setContentsMargins(rem, rem * 3 / 2, rem, rem * 3 / 2);
  col->setSpacing(0);

  auto* title = usage_label(usage_tr("Usage"), {double(rem), 400, muted, false}, bar);
  title->setContentsMargins(rem / 2, 0, rem / 2, rem * 3 / 4);
  col->addWidget(title);

  auto* picker = new QPushButton(usage_q(usage_scope_label(model.scope(), model.local_device_name(),
                                                            model.device_choices())),
                                 bar);
  picker->setObjectName(QStringLiteral("usage-device-picker"));
  usage_button_style(picker, t);
  picker->setIcon(QIcon(kit_icon_pixmap(ctx.icons, "monitor", muted, 16, ctx.dpr)));
  // The picker is also the connection's context, so the captured pointer can't outlive it.
  QObject::connect(picker, &QPushButton::clicked, picker, [picker, weak = ctx.model] {
    auto m = weak.lock();
    if (!m) return;
    auto* menu = new QMenu(picker);
    menu->setObjectName(QStringLiteral("usage-device-menu"));
    // popup returns at once, so the menu lives on the heap and deletes itself on closing;
    // otherwise one would pile up under the picker with each click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The choice arrives after this handler has returned, so it locks the model anew instead of
    // keeping it alive through `m`.
    usage_device_menu(menu, m->local_device_name(), m->device_choices(), m->scope(), [weak](UsageDeviceScope s) {
      if (auto model = weak.lock()) model->set_scope(std::move(s));
    });
    menu->popup(picker->mapToGlobal(QPoint(0, picker->height())));
  });
  col->addWidget(picker);
  col->addSpacing(rem);

  // No selected agent means the overview, so this row and an agent's row are never lit together.
  const bool overview = !model.selected_agent();
  auto* ov = nav_row(t, QStringLiteral("usage-nav-overview"), overview);
  ov->setFixedHeight(36);
  auto* ovl = new QHBoxLayout(ov);
  ovl->setContentsMargins(rem / 2, 0, rem / 2, 0);
  ovl->setSpacing(10);
  ovl->addWidget(usage_icon(ctx, "layout-grid", overview ? theme_color(t, ThemeSlot::Accent) : muted, 16));
  ovl->addWidget(usage_label(usage_tr("Overview"), {double(rem), overview ? 500 : 400, theme_color(t, ThemeSlot::Text)},
                             ov),
                 1);
  ov->set_on_click([weak = ctx.model] {
    if (auto m = weak.lock()) m->set_selected_agent(std::nullopt);
  });
  col->addWidget(ov);

  auto* caption = usage_label(usage_tr("Enabled agents"), {12, 400, muted}, bar);
  caption->setContentsMargins(rem / 2, rem * 5 / 4, rem / 2, rem / 2);
  col->addWidget(caption);

  auto* list = new QScrollArea(bar);
  list->setObjectName(QStringLiteral("usage-nav-agents"));
  list->setFrameShape(QFrame::NoFrame);
  // Lets the inner widget follow the viewport's width, which matters with the horizontal bar
  // switched off.
  list->setWidgetResizable(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  auto* entries = new QVBoxLayout(inner);
  entries->setContentsMargins(0, 0, 0, 0);
  entries->setSpacing(2);
  for (const auto& key : keys) entries->addWidget(agent_entry(model, ctx, key, summary));
  // Takes the height left over, so a few rows stay together at the top.
  entries->addStretch(1);
  list->setWidget(inner);
  // The entries stand on the sidebar's own background; the scroll bar
  // keeps its own look.
  inner->setObjectName(QStringLiteral("usage-nav-agent-list"));
  // setWidget turns on the inner widget's background fill, so the rule must name that widget as
  // well as the viewport.
  list->setStyleSheet(QStringLiteral("QScrollArea#usage-nav-agents, QScrollArea#usage-nav-agents > "
                                     "QWidget#qt_scrollarea_viewport, QWidget#usage-nav-agent-list "
                                     "{ background: transparent; }"));
  // The only stretch in this column: the list absorbs the free height and scrolls, and the footer
  // stays at the bottom.
  col->addWidget(list, 1);

  auto* footer = new QFrame(bar);
  footer->setObjectName(QStringLiteral("usage-sidebar-footer"));
  footer->setStyleSheet(QStringLiteral("QFrame#usage-sidebar-footer { border-top: 1px solid %1; }")
                            .arg(css_color(usage_role(t, ThemeSlot::Border, 0.75))));
  auto* fl = new QVBoxLayout(footer);
  fl->setContentsMargins(rem / 2, rem * 3 / 4, rem / 2, 0);
  fl->setSpacing(3);
  // The range is translated first and then set into the translated pattern, which leaves its
  // position to the translation.
  auto* total = usage_label(usage_q(core::i18n_translate_fmt(
                                "Total · {range}", {{"range", core::i18n_translate(usage_range_label(model.range()))}})),
                            {11.5, 400, muted}, footer);
  total->setObjectName(QStringLiteral("usage-sidebar-total"));
  fl->addWidget(total);
  // Cost and tokens come from the same summary as the agent rows, so both show one state of the
  // model.
  fl->addWidget(usage_label(usage_q(core::usage_format_cost(usage_total_cost(summary))),
                            {18, 600, theme_color(t, ThemeSlot::Text), true}, footer));
  fl->addWidget(usage_label(usage_q(usage_footer_tokens(summary)), {11.5, 400, muted, true}, footer));
  col->addSpacing(rem * 3 / 4);
  col->addWidget(footer);
  return bar;
}

}  // namespace mirvane::desktop
