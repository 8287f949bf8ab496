/*
 * Shows the IM gateway and its accounts as the Settings entity holds them, and sends clicks back
 * to that entity. The constructor builds the fixed widgets once and leaves them unfilled;
 * refresh() then copies the current values in. Click handlers change Settings and never call
 * refresh(), so the owner has to call it after a change. Account rows are made by add_row and
 * thrown away as a group, but only when the text from rows_key differs from the one kept in
 * shown_.
 */
#include "desktop/integrations/im_channels_tab.h"

#include "desktop/integrations/im_channel_parts.h"
#include "desktop/integrations/integrations_views.h"
#include "desktop/settings/page_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace jovix = core::jovix;

namespace {

// What the rows show, so they are built again only when it changes.
std::string rows_key(const Settings& s, const std::vector<ImChannelTarget>& targets) {
  // A missing value is written as the byte 1, so it differs from one that is present but empty.
  // With all three missing, no overview and one bot, the key is those three bytes, each followed
  // by a bar, then "-|bot:b1:Ada".
  std::string key = s.integrations_device().value_or("\x01") + "|" + s.last_link_account().value_or("\x01") + "|" +
                    s.im_confirm_disconnect().value_or("\x01") + "|";
  // The whole overview goes in as JSON, so a change to any serialized field rebuilds the rows,
  // even one they do not show. If it cannot be serialized, nothing is added for it.
  if (const auto& o = s.im_overview()) {
    if (auto j = base::codec::to_json(*o); j.ok()) key += *j;
  } else {
    key += "-";
  }
  // Target names appear on the rows' buttons and menus, so renaming a bot must change the key.
  for (const ImChannelTarget& t : targets) key += "|" + t.kind + ":" + t.id + ":" + t.name;
  return key;
}

}  // namespace

// Settings is held by reference and must outlive the tab. The mirror state is kept as a function
// and asked for at each refresh, because a stored pointer would dangle once the mirror is gone.
ImChannelsTab::ImChannelsTab(Settings& settings, std::function<const MirrorState*()> state, QWidget* parent)
    : QWidget(parent), settings_(settings), state_(std::move(state)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  error_ = plain_line(this, "jovix-error");
  error_->setStyleSheet("color:#d0423a;background:rgba(208,66,58,0.08);padding:6px 10px;border-radius:6px;");
  layout->addWidget(error_);
  notice_ = plain_line(this, "jovix-notice");
  notice_->setStyleSheet("background:rgba(128,128,128,0.14);padding:6px 10px;border-radius:6px;");
  layout->addWidget(notice_);
  loading_ = plain_line(this, "jovix-loading", true);
  loading_->setText(tr_text("Loading…"));
  layout->addWidget(loading_);

  card_ = im_card(this, "jovix-card");
  auto* row = new QHBoxLayout(card_);
  row->setContentsMargins(14, 12, 14, 12);
  auto* texts = new QVBoxLayout();
  auto* title_row = new QHBoxLayout();
  auto* title = new QLabel(tr_text("IM Channels"), card_);
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  title_row->addWidget(title);
  badge_ = new QLabel(card_);
  badge_->setObjectName("jovix-state");
  title_row->addWidget(badge_);
  title_row->addStretch(1);
  texts->addLayout(title_row);
  hint_ = plain_line(card_, "jovix-hint", true);
  texts->addWidget(hint_);
  // The stretch gives the texts all spare width, which pushes Refresh and the switch to the right
  // edge.
  row->addLayout(texts, 1);
  refresh_ = button(card_, "jovix-refresh", "Refresh");
  QObject::connect(refresh_, &QPushButton::clicked, this, [this] { settings_.reload_im_channels(); });
  row->addWidget(refresh_);
  enabled_ = new QCheckBox(card_);
  enabled_->setObjectName("jovix-enabled");
  // Qt emits clicked for the user's action but not for setChecked, so refresh() can set the box
  // without sending a request.
  QObject::connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
    // The switch shows the stored state until the reply says otherwise.
    const QSignalBlocker quiet(enabled_);
    // Qt has already flipped the box when this runs. Clicking an off switch gives on = true: the
    // box goes back to off, true is sent, and a later refresh() shows the outcome. A request that
    // fails thus leaves the old state on view.
    enabled_->setChecked(!on);
    settings_.im_channels_set_enabled(on);
  });
  row->addWidget(enabled_);
  layout->addWidget(card_);

  rows_ = new QWidget(this);
  auto* rows = new QVBoxLayout(rows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  layout->addWidget(rows_);
  layout->addStretch(1);
}

// Brings every widget in line with Settings. It may be called as often as wanted: the fixed
// widgets are simply set again, and the rows are left alone while their key is unchanged.
void ImChannelsTab::refresh() {
  const Settings& s = settings_;
  error_->setText(text(s.im_error().value_or("")));
  error_->setVisible(s.im_error().has_value());
  notice_->setText(text(s.im_notice().value_or("")));
  notice_->setVisible(s.im_notice().has_value());
  // True only until there is something to show. A later reload keeps the old overview on screen,
  // and a first load that failed shows the card, since loading is over by then.
  const bool first_load = !s.im_overview() && s.im_loading();
  loading_->setVisible(first_load);
  card_->setVisible(!first_load);
  rows_->setVisible(!first_load);
  // Leaves shown_ untouched, so the rows are still compared with what was last built.
  if (first_load) return;

  // Without an overview a default config feeds the badge, the hint and the switch, so none of them
  // keeps old values.
  const jovix::PublicConfig config = s.im_overview() ? s.im_overview()->config : jovix::PublicConfig{};
  const ToneText badge = im_gateway_badge(config);
  badge_->setText(text(badge.text));
  badge_->setProperty("tone", tone_name(badge.tone));
  badge_->setStyleSheet(QString("color:%1;padding:0 6px;").arg(tone_colour(badge.tone)));
  hint_->setText(text(im_gateway_hint(config)));
  {
    const QSignalBlocker quiet(enabled_);
    enabled_->setChecked(config.enabled);
  }
  // With no gateway binary there is nothing to switch on.
  enabled_->setEnabled(config.binary_found);

  // Both an empty function and a mirror that is gone end up as a null state here.
  const std::vector<ImChannelTarget> targets = im_channel_targets(state_ ? state_() : nullptr, s.integrations_device());
  const std::string key = rows_key(s, targets);
  // Rebuilding would destroy a bind menu the user has open, so equal content keeps the widgets.
  // The key holds at least three bars and can never equal the initial empty shown_, so the first
  // pass always builds.
  if (key == shown_) return;
  shown_ = key;
  clear_children(rows_);
  // The cast holds because the constructor gives rows_ a QVBoxLayout and nothing here replaces it.
  auto* rows = static_cast<QVBoxLayout*>(rows_->layout());
  const std::vector<ImChannelRow> list = im_channel_rows(s.im_overview());
  // The key is stored by now, so this message too is built once and stays until something changes.
  if (list.empty()) {
    QLabel* empty = plain_line(rows_, "jovix-empty", true);
    empty->setText(tr_text("No bots are connected to IM channels yet. Open any Bot or Group → IM Channels to bind "
                           "WeChat or Telegram."));
    rows->addWidget(empty);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i)
    add_row(rows, i, im_row_view(list[i], targets, s.last_link_account()), targets);
}

// Builds one account's card and appends it. The index only makes object names distinct; the
// handlers go by account id. Both row and targets are references that end with the refresh, so
// what a handler needs later is copied into it.
void ImChannelsTab::add_row(QVBoxLayout* into, size_t i, const ImRowView& row,
                            const std::vector<ImChannelTarget>& targets) {
  QFrame* card = im_card(rows_, "jovix-row");
  // Must come before the style sheet, which reads the name back to make a selector for this card
  // alone.
  card->setObjectName(named("jovix-row", i));
  card->setStyleSheet(QString("QFrame#%1{border:1px solid palette(mid);border-radius:12px;}").arg(card->objectName()));
  auto* col = new QVBoxLayout(card);
  col->setContentsMargins(12, 10, 12, 10);
  auto* line_row = new QHBoxLayout();
  line_row->addWidget(channel_logo(card, row.channel, 30, 18));
  auto* texts = new QVBoxLayout();
  auto* first = new QHBoxLayout();
  auto* name = new QLabel(text(row.channel_name), card);
  name->setTextFormat(Qt::PlainText);
  QFont f = name->font();
  f.setWeight(QFont::DemiBold);
  name->setFont(f);
  first->addWidget(name);
  auto* status = new QLabel(QString("● ") + text(row.status), card);
  status->setTextFormat(Qt::PlainText);
  status->setObjectName(named("jovix-status", i));
  status->setProperty("tone", tone_name(row.status_tone));
  status->setStyleSheet(QString("color:%1;").arg(tone_colour(row.status_tone)));
  first->addWidget(status);
  first->addStretch(1);
  texts->addLayout(first);
  QLabel* title = plain_line(card, nullptr, true);
  title->setObjectName(named("jovix-title", i));
  title->setText(text(row.title));
  texts->addWidget(title);
  line_row->addLayout(texts, 1);

  auto* target = new QPushButton(text(row.target_label), card);
  target->setObjectName(named("jovix-bind-target", i));
  // The button is made the parent because setMenu does not take ownership; the menu then goes when
  // the row does.
  auto* menu = new QMenu(target);
  for (size_t t = 0; t < targets.size(); ++t) {
    QAction* item = menu->addAction(text(im_target_label(targets[t])));
    item->setObjectName(named("jovix-bind-item", t));
    item->setCheckable(true);
    // The index counts within the same list that im_row_view was given, so both must come from one
    // refresh. If checked_target is 1, the second entry gets the mark.
    item->setChecked(row.checked_target == t);
    // Worked out now and captured by value, as row and targets no longer exist when the user picks
    // an entry.
    const jovix::SaveBindingInput input = im_row_binding(row, targets[t]);
    QObject::connect(item, &QAction::triggered, this, [this, input] { settings_.save_im_binding(input); });
  }
  target->setMenu(menu);
  line_row->addWidget(target);
  if (row.paired) {
    QLabel* paired = new QLabel(QString("✓ ") + tr_text("Paired"), card);
    paired->setObjectName(named("jovix-tg-paired", i));
    paired->setStyleSheet("color:#22a05a;background:rgba(34,160,90,0.12);border-radius:8px;padding:0 6px;");
    line_row->addWidget(paired);
  }
  // A copy for the handlers below, which run long after the row view is gone.
  const std::string account = row.account_id;
  if (row.pair_button) {
    auto* pair = new QPushButton(text(row.pair_label), card);
    pair->setObjectName(named("jovix-tg-pair", i));
    QObject::connect(pair, &QPushButton::clicked, this,
                     [this, account] { settings_.im_channels_create_link(account, true); });
    line_row->addWidget(pair);
  }
  // The kit's drawn icon: an emoji glyph is a blank box without an emoji font.
  QPushButton* trash = icon_button(card, "trash-2", tr_text("Disconnect"));
  trash->setObjectName(named("jovix-ask-disconnect", i));
  // The button shows only an icon, so screen readers need a name for it.
  trash->setAccessibleName(tr_text("Disconnect"));
  // Removes nothing yet: it records the account in Settings. That value is part of rows_key, so
  // the next refresh() rebuilds the rows with the question in place.
  QObject::connect(trash, &QPushButton::clicked, this, [this, account] { settings_.ask_im_disconnect(account); });
  line_row->addWidget(trash);
  col->addLayout(line_row);

  // Settings holds a single account awaiting confirmation, so asking about another one moves the
  // question to that row. With none recorded the comparison is false and no row shows it.
  if (settings_.im_confirm_disconnect() == account) {
    auto* confirm = new QHBoxLayout();
    QLabel* question = plain_line(card, nullptr, true);
    question->setText(tr_text("Disconnect this IM channel and remove its local credentials?"));
    confirm->addWidget(question, 1);
    auto* cancel = new QPushButton(tr_text("Cancel"), card);
    cancel->setObjectName(named("jovix-cancel-disc", i));
    cancel->setFlat(true);
    // Clearing the recorded account changes the key again, and the next refresh() builds the row
    // without the question.
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { settings_.cancel_im_disconnect(); });
    confirm->addWidget(cancel);
    auto* yes = new QPushButton(tr_text("Disconnect"), card);
    yes->setObjectName(named("jovix-confirm-disc", i));
    QObject::connect(yes, &QPushButton::clicked, this, [this, account] { settings_.disconnect_im_account(account); });
    confirm->addWidget(yes);
    col->addLayout(confirm);
  }
  into->addWidget(card);
}

}  // namespace mirvane::desktop
