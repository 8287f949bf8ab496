#include "desktop/connectors/connector_list_widget.h"

#include "core/model/i18n/i18n.h"
#include "desktop/connectors/connector_list.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/virtual_list.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace mirvane::desktop {

namespace pelluro = core::pelluro;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString tx(std::string_view s) { return qs(core::i18n_translate_owned(s)); }

constexpr const char* kSuccess = "#22a05a";
constexpr const char* kWarning = "#d49a1c";

bool dark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

QLabel* muted_line(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

QFont sized(QFont f, qreal scale, QFont::Weight weight) {
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * scale);
  f.setWeight(weight);
  return f;
}

QPushButton* push(const QString& id, const QString& label, QWidget* parent) {
  auto* b = new QPushButton(label, parent);
  b->setObjectName(id);
  b->setAutoDefault(false);
  return b;
}

void set_icon(QPushButton* b, KitContext* kit, std::string_view icon) {
  if (!kit) return;
  QPixmap p = kit_icon_pixmap(kit->renders, icon, b->palette().color(QPalette::ButtonText), 14,
                              b->devicePixelRatioF());
  if (!p.isNull()) b->setIcon(QIcon(p));
}

// A rounded chip; the selected one filled, the others bordered (the
// toolbar's style sheet, by the "selected" property).
QPushButton* chip(const QString& id, const QString& label, bool selected, QWidget* parent) {
  auto* c = push(id, label, parent);
  c->setCheckable(true);
  c->setChecked(selected);
  c->setFixedHeight(28);
  c->setProperty("chip", selected ? "selected" : "plain");
  return c;
}

constexpr const char* kChipStyle =
    "QPushButton[chip=\"selected\"]{border:none;border-radius:14px;padding:0 12px;"
    "background:palette(text);color:palette(base);font-weight:500;}"
    "QPushButton[chip=\"plain\"]{border:1px solid palette(mid);border-radius:14px;padding:0 12px;"
    "background:palette(base);color:palette(text);}"
    "QPushButton[chip=\"plain\"]:hover{background:palette(button);}";

// Text in `colour`, through the palette (no style sheet per row); the role
// is named, since a label inside a button would draw in the button's.
void set_text_colour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
  w->setForegroundRole(QPalette::WindowText);
}

QFrame* bordered(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::StyledPanel);
  return f;
}

// A warning badge: the text in the warning colour on 14 % of it.
QLabel* warning_badge(const QString& text, QWidget* parent) {
  auto* b = new QLabel(text, parent);
  QColor fill(kWarning);
  fill.setAlphaF(0.14);
  QPalette p = b->palette();
  p.setColor(QPalette::WindowText, QColor(kWarning));
  p.setColor(QPalette::Window, fill);
  b->setPalette(p);
  b->setForegroundRole(QPalette::WindowText);
  b->setBackgroundRole(QPalette::Window);
  b->setAutoFillBackground(true);
  b->setContentsMargins(6, 1, 6, 1);
  b->setProperty("tone", "warning");
  return b;
}

// Drops the children a rebuild makes again, once control is back in the
// event loop.
void drop_children(QWidget* w) {
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->property("dropped").toBool()) {
      cw->hide();
      cw->setProperty("dropped", true);
      w->layout()->removeWidget(cw);
      cw->deleteLater();
    }
  while (QLayoutItem* item = w->layout()->takeAt(0)) delete item;
}

// Spare row widgets the list keeps.
constexpr size_t kSpareRows = 160;
// Rows made ahead of the view, above and below it: a wheel step or two
// finds them ready, and a chip that changes every row changes no more
// than these.
constexpr int kRowsAheadPx = 400;

// What names a connector row's widgets by its number: the block, its
// connect button and its accounts' headers.
constexpr const char* kNumbered = "numbered";
enum class Numbered : int { Block = 1, Action = 2, Toggle = 3 };

void number(QWidget* w, Numbered what, size_t account = 0) {
  w->setProperty(kNumbered, static_cast<int>(what));
  w->setProperty("account", QVariant::fromValue<qulonglong>(account));
}

QString numbered_name(Numbered what, size_t row, size_t account) {
  switch (what) {
    case Numbered::Block: return qs("connector-" + std::to_string(row));
    case Numbered::Action: return qs("connect-connector-" + std::to_string(row));
    case Numbered::Toggle: break;
  }
  return qs(account_toggle_id(row, account));
}

// Names the widgets of a connector row made for another number as row
// `row`'s.
void renumber_row(QWidget* holder, size_t row) {
  const QVariant was = holder->property("row");
  if (was.isValid() && was.toULongLong() == row) return;
  holder->setProperty("row", QVariant::fromValue<qulonglong>(row));
  for (QWidget* w : holder->findChildren<QWidget*>()) {
    const int what = w->property(kNumbered).toInt();
    if (what == 0) continue;
    w->setObjectName(numbered_name(static_cast<Numbered>(what), row, w->property("account").toULongLong()));
  }
}

}  // namespace

ConnectorListWidget::ConnectorListWidget(ConnectorListHost host, KitContext* kit, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<ConnectorListModel>(std::move(host))), kit_(kit) {
  setObjectName("connector-list");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  toolbar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(toolbar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(6);
  toolbar_->setStyleSheet(kChipStyle);
  body_ = new VirtualList([this](size_t row, QWidget* parent) { return make_row(row, parent); }, kRowsAheadPx, this);
  body_->setObjectName("connector-list-content");
  body_->setFrameShape(QFrame::NoFrame);
  body_->set_following(false);
  // Enough spares for the rows near the view under a few filters: going
  // back to one of them makes no widget again.
  body_->keep_spares(kSpareRows, [this](QWidget* row, size_t index) {
    if (rows_[index].kind == BodyRow::Kind::Connector) renumber_row(row, rows_[index].row);
  });
  // The page's colours, as the rows had before they scrolled: the rows'
  // texts and badges draw in the window text role.
  body_->viewport()->setBackgroundRole(QPalette::Window);
  // Tall enough to pick from when the page around it is short; it takes
  // the page's height otherwise and scrolls within.
  body_->setMinimumHeight(360);
  col->addWidget(toolbar_);
  col->addWidget(body_, 1);
  connection_ = model_->changed.connect([this] { rebuild(); });
  rebuild();
}

ConnectorListWidget::~ConnectorListWidget() { model_->changed.disconnect(connection_); }

void ConnectorListWidget::rebuild() {
  const std::optional<pelluro::Overview>& overview = model_->overview();
  index_ = overview ? connection_index(*overview) : ConnectionIndex{};
  build_toolbar();
  build_body();
}

void ConnectorListWidget::build_toolbar() {
  const std::optional<pelluro::Overview>& overview = model_->overview();
  const std::optional<std::string>& category = model_->category_filter();
  std::vector<std::pair<std::string, std::string>> categories;
  if (overview)
    for (const pelluro::CategoryInfo& c : overview->categories) categories.emplace_back(c.name, c.title);
  const ConnectorCounts counts =
      overview ? connector_counts(*overview, index_, category) : ConnectorCounts{};
  if (!status_ || categories != toolbar_categories_) make_toolbar(categories);
  // The same chips: only what the choice and the counts change.
  for (size_t i = 0; i < chips_.size(); ++i) {
    const bool selected = i == 0 ? !category : category == categories[i - 1].first;
    QPushButton* c = chips_[i];
    c->setChecked(selected);
    const char* look = selected ? "selected" : "plain";
    if (c->property("chip").toString() != QLatin1String(look)) {
      c->setProperty("chip", look);
      c->style()->unpolish(c);
      c->style()->polish(c);
    }
  }
  status_->setText(qs(status_filter_label(model_->status_filter(), counts)));
  for (QAction* a : status_->menu()->actions()) {
    const auto f = static_cast<ConnectorStatusFilter>(a->data().toInt());
    a->setText(qs(status_filter_label(f, counts)));
    a->setChecked(f == model_->status_filter());
  }
  refresh_->setEnabled(!model_->loading());
}

void ConnectorListWidget::make_toolbar(const std::vector<std::pair<std::string, std::string>>& categories) {
  drop_children(toolbar_);
  toolbar_categories_ = categories;
  chips_.clear();
  auto* bar = static_cast<QHBoxLayout*>(toolbar_->layout());
  QPushButton* all = chip("cat-all", tx("All"), false, toolbar_);
  connect(all, &QPushButton::clicked, this, [this] { model_->choose_category(std::nullopt); });
  bar->addWidget(all);
  chips_.push_back(all);
  for (const auto& [name, title] : categories) {
    // The category's title as received.
    QPushButton* b = chip(qs("cat-" + name), qs(title), false, toolbar_);
    connect(b, &QPushButton::clicked, this, [this, name = name] { model_->choose_category(name); });
    bar->addWidget(b);
    chips_.push_back(b);
  }
  bar->addStretch(1);
  status_ = push("connector-status-filter", QString(), toolbar_);
  auto* menu = new QMenu(status_);
  menu->setObjectName("connector-status-menu");
  for (ConnectorStatusFilter f :
       {ConnectorStatusFilter::All, ConnectorStatusFilter::Connected, ConnectorStatusFilter::NotConnected}) {
    QAction* a = menu->addAction(QString());
    a->setCheckable(true);
    a->setData(static_cast<int>(f));
    connect(a, &QAction::triggered, this, [this, f] { model_->choose_status(f); });
  }
  status_->setMenu(menu);
  bar->addWidget(status_);
  refresh_ = push("refresh-connectors", tx("Refresh"), toolbar_);
  set_icon(refresh_, kit_, "refresh-cw");
  connect(refresh_, &QPushButton::clicked, this, [this] { model_->refresh(); });
  bar->addWidget(refresh_);
}

void ConnectorListWidget::build_body() {
  std::vector<BodyRow> rows;
  const std::optional<pelluro::Overview>& overview = model_->overview();
  // Another overview may change what a row draws beyond its key (its logo).
  if (model_->overview_revision() != spares_revision_) {
    body_->drop_spares();
    spares_revision_ = model_->overview_revision();
  }
  auto notice = [&](std::string_view text) { rows.push_back(BodyRow{BodyRow::Kind::Notice, std::string(text)}); };
  if (!overview || overview->connectors.empty()) {
    notice(model_->loading() ? "Loading connectors…" : "No connectors are available yet.");
  } else {
    const std::vector<ConnectorGroup> groups =
        connector_groups(*overview, index_, model_->category_filter(), model_->status_filter());
    if (groups.empty()) notice("No connectors match the current filter.");
    size_t row = 0;
    for (const ConnectorGroup& g : groups) {
      rows.push_back(BodyRow{BodyRow::Kind::Caption, g.title});
      for (const pelluro::ConnectorInfo* c : g.connectors) rows.push_back(BodyRow{BodyRow::Kind::Connector, c->name, c, row++});
    }
    if (!groups.empty()) rows.push_back(BodyRow{BodyRow::Kind::Tip});
  }
  // Another set of rows (a filter, a new overview) starts at the top; the
  // same rows with new states keep the place and the unchanged widgets.
  bool same = rows.size() == rows_.size();
  for (size_t i = 0; same && i < rows.size(); ++i)
    same = rows[i].kind == rows_[i].kind && rows[i].text == rows_[i].text;
  rows_ = std::move(rows);
  // A connector row's key stands while the overview and the states every
  // row reads stay: a filter asks only for the keys it had.
  const ConnectorKeysFor keys_for{model_->overview_revision(), model_->connecting(), model_->expanded(),
                                  model_->disconnect_confirm()};
  if (keys_for != keys_for_) {
    keys_for_ = keys_for;
    connector_keys_.clear();
  }
  std::vector<uint64_t> keys;
  keys.reserve(rows_.size());
  for (const BodyRow& r : rows_) {
    if (!r.connector) {
      keys.push_back(row_key(r));
      continue;
    }
    auto [it, added] = connector_keys_.try_emplace(r.connector, 0);
    if (added) it->second = row_key(r);
    keys.push_back(it->second);
  }
  if (same) body_->update_keys(keys);
  else body_->reset(keys);
}

uint64_t ConnectorListWidget::row_key(const BodyRow& row) const {
  // Not the row's number: a spare of another number takes it (renumber_row).
  std::string text = std::to_string(static_cast<int>(row.kind)) + '\0' + row.text;
  if (row.connector) {
    const pelluro::ConnectorInfo& c = *row.connector;
    const ConnectorState state = connector_state(index_, c.name);
    text += '\0' + c.name + '\0' + c.title + '\0' + c.description + '\0' +
            connector_action_label(state, model_->connecting(), c.name) + '\0' + (model_->connecting() ? "1" : "0");
    if (auto it = index_.find(c.name); it != index_.end())
      for (size_t i = 0; i < it->second.size(); ++i) {
        const AccountBlock b = account_block(*it->second[i], i == 0, model_->expanded(), model_->disconnect_confirm());
        text += '\0' + it->second[i]->id + '\0' + b.label + '\0' + std::to_string(static_cast<int>(b.badge)) +
                (b.open ? "o" : "-") + (b.confirming ? "c" : "-") + (b.needs_access ? "a" : "-") +
                (b.reauth ? "r" : "-");
      }
  }
  return std::hash<std::string>{}(text);
}

QWidget* ConnectorListWidget::make_row(size_t index, QWidget* parent) {
  const BodyRow& r = rows_[index];
  // Rows lie 8 pixels apart.
  auto* holder = new QWidget(parent);
  auto* col = new QVBoxLayout(holder);
  col->setContentsMargins(0, 0, 0, 8);
  switch (r.kind) {
    case BodyRow::Kind::Notice: {
      QFrame* card = bordered(holder);
      card->setObjectName("connectors-empty");
      auto* l = new QVBoxLayout(card);
      l->addWidget(muted_line(tx(r.text), card));
      col->addWidget(card);
      break;
    }
    case BodyRow::Kind::Caption: {
      QLabel* caption = muted_line(qs(r.text), holder);
      caption->setObjectName("connector-group");
      col->addWidget(caption);
      break;
    }
    case BodyRow::Kind::Connector:
      holder->setProperty("row", QVariant::fromValue<qulonglong>(r.row));
      col->addWidget(connector_block(*r.connector, index_, r.row, holder));
      break;
    case BodyRow::Kind::Tip:
      col->addWidget(muted_line(
          tx("Tip: You can also connect and use these services directly in any chat — just ask your agent (for "
             "example, \"Search my Notion pages\" or \"Check my Linear issues\")."),
          holder));
      break;
  }
  return holder;
}

QWidget* ConnectorListWidget::connector_block(const pelluro::ConnectorInfo& connector, const ConnectionIndex& index,
                                              size_t row, QWidget* parent) {
  QFrame* block = bordered(parent);
  block->setObjectName(numbered_name(Numbered::Block, row, 0));
  number(block, Numbered::Block);
  auto* col = new QVBoxLayout(block);
  col->setSpacing(8);
  auto* line = new QHBoxLayout();
  line->setSpacing(10);
  col->addLayout(line);
  line->addWidget(connector_logo(connector.name, connector.title, 38, 21, kit_, dark(this), block));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  line->addLayout(texts, 1);
  auto* top = new QHBoxLayout();
  top->setSpacing(8);
  texts->addLayout(top);
  auto* title = new QLabel(qs(connector.title), block);
  title->setObjectName("connector-title");
  title->setFont(sized(title->font(), 1.0, QFont::DemiBold));
  top->addWidget(title);
  const ConnectorState state = connector_state(index, connector.name);
  auto* word = new QLabel(qs(connector_state_word(state)), block);
  word->setObjectName("connector-state");
  word->setFont(sized(word->font(), 0.85, QFont::Normal));
  switch (state) {
    case ConnectorState::Connected:
      set_text_colour(word, QColor(kSuccess));
      word->setProperty("tone", "success");
      break;
    case ConnectorState::NeedsReauthorization:
      set_text_colour(word, QColor(kWarning));
      word->setProperty("tone", "warning");
      break;
    case ConnectorState::NotConnected:
      word->setForegroundRole(QPalette::PlaceholderText);
      word->setProperty("tone", "muted");
      break;
  }
  top->addWidget(word);
  top->addStretch(1);
  QLabel* description = muted_line(qs(connector_description(connector)), block);
  description->setObjectName("connector-description");
  description->setFont(sized(description->font(), 0.85, QFont::Normal));
  texts->addWidget(description);
  const std::optional<std::string>& connecting = model_->connecting();
  QPushButton* action = push(numbered_name(Numbered::Action, row, 0),
                             qs(connector_action_label(state, connecting, connector.name)), block);
  number(action, Numbered::Action);
  action->setEnabled(!connecting);
  connect(action, &QPushButton::clicked, this,
          [this, name = connector.name] { model_->start_connect(name, std::nullopt); });
  line->addWidget(action, 0, Qt::AlignTop);
  auto it = index.find(connector.name);
  if (it != index.end())
    for (size_t i = 0; i < it->second.size(); ++i) col->addWidget(account_block_widget(*it->second[i], row, i, block));
  return block;
}

QWidget* ConnectorListWidget::account_block_widget(const pelluro::ConnectionInfo& connection, size_t row,
                                                   size_t account, QWidget* parent) {
  const AccountBlock b =
      account_block(connection, account == 0, model_->expanded(), model_->disconnect_confirm());
  QFrame* block = bordered(parent);
  block->setObjectName("conn-account");
  block->setProperty("open", b.open);
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(8, 6, 8, 6);
  col->setSpacing(6);

  // The header row is one flat button; its parts let the clicks through.
  auto* header = push(numbered_name(Numbered::Toggle, row, account), QString(), block);
  number(header, Numbered::Toggle, account);
  header->setFlat(true);
  header->setCursor(Qt::PointingHandCursor);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(4, 2, 4, 2);
  auto* label = new QLabel(header);
  label->setObjectName("conn-account-label");
  label->setFont(sized(label->font(), 0.92, QFont::Medium));
  label->setText(label->fontMetrics().elidedText(qs(b.label), Qt::ElideRight, 280));
  label->setToolTip(qs(b.label));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(label);
  if (b.badge == AccountBadge::NeedsReauthorization) {
    QLabel* badge = warning_badge(tx("Needs re-authorization"), header);
    badge->setObjectName("conn-account-badge");
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(badge);
  } else if (b.badge == AccountBadge::Default) {
    auto* badge = new QLabel(QString::fromUtf8("✓ ") + tx("Default"), header);
    badge->setObjectName("conn-account-badge");
    badge->setForegroundRole(QPalette::PlaceholderText);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(badge);
  }
  h->addStretch(1);
  auto* chevron = new QLabel(b.open ? QString::fromUtf8("▴") : QString::fromUtf8("▾"), header);
  chevron->setObjectName("conn-account-chevron");
  chevron->setForegroundRole(QPalette::PlaceholderText);
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(chevron);
  header->setMinimumHeight(h->sizeHint().height());
  connect(header, &QPushButton::clicked, this, [this, id = connection.id] { model_->toggle_expanded(id); });
  col->addWidget(header);

  if (b.needs_access) {
    QLabel* access = warning_badge(tx("Access required"), block);
    access->setObjectName("conn-account-access");
    col->addWidget(access, 0, Qt::AlignLeft);
  }
  if (b.open && !b.confirming) {
    auto* actions = new QHBoxLayout();
    actions->setSpacing(6);
    if (b.needs_access) {
      QPushButton* grant = push("connector-access", tx("Grant access"), block);
      set_icon(grant, kit_, "external-link");
      connect(grant, &QPushButton::clicked, this, [this, id = connection.id] { model_->grant_access(id); });
      actions->addWidget(grant);
    }
    QPushButton* reconnect = push("connector-reconnect", tx("Reconnect"), block);
    reconnect->setEnabled(!model_->connecting());
    connect(reconnect, &QPushButton::clicked, this, [this, connector = connection.connector, id = connection.id] {
      model_->start_connect(connector, id);
    });
    actions->addWidget(reconnect);
    QPushButton* disconnect = push("connector-disconnect", tx("Disconnect"), block);
    set_icon(disconnect, kit_, "trash-2");
    connect(disconnect, &QPushButton::clicked, this, [this, id = connection.id] { model_->ask_disconnect(id); });
    actions->addWidget(disconnect);
    actions->addStretch(1);
    col->addLayout(actions);
  }
  if (b.confirming) {
    auto* confirm = new QHBoxLayout();
    confirm->setSpacing(6);
    confirm->addWidget(muted_line(tx("Disconnect this account?"), block));
    confirm->addStretch(1);
    QPushButton* cancel = push("cancel-disconnect", tx("Cancel"), block);
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel_disconnect(); });
    confirm->addWidget(cancel);
    QPushButton* sure = push("confirm-disconnect", tx("Disconnect"), block);
    connect(sure, &QPushButton::clicked, this, [this, id = connection.id] { model_->disconnect(id); });
    confirm->addWidget(sure);
    col->addLayout(confirm);
  }
  return block;
}

QWidget* make_connector_list(ConnectorListDeps deps, QWidget* parent) {
  ConnectorListHost host;
  host.call = [transport = std::move(deps.transport), runner = std::move(deps.runner), post = std::move(deps.post)](
                  std::string method, base::codec::Value params,
                  std::function<void(base::Result<base::codec::Value>)> done) {
    desktop_service_call<base::codec::Value>(transport, runner, post, std::move(method), std::move(params),
                                             std::move(done));
  };
  host.notice = std::move(deps.notice);
  host.error = std::move(deps.error);
  host.reload = std::move(deps.reload);
  host.open_address = std::move(deps.open_address);
  if (!host.open_address)
    host.open_address = [](const std::string& url) { QDesktopServices::openUrl(QUrl(qs(url))); };
  return new ConnectorListWidget(std::move(host), deps.kit, parent);
}

void set_connector_list_device(QWidget* list, const std::optional<std::string>& device) {
  if (auto* w = qobject_cast<ConnectorListWidget*>(list)) w->model().set_device(device);
}

std::optional<std::string> connector_list_device(QWidget* list) {
  if (auto* w = qobject_cast<ConnectorListWidget*>(list)) return w->model().device();
  return std::nullopt;
}

bool connector_list_connecting(QWidget* list) {
  auto* w = qobject_cast<ConnectorListWidget*>(list);
  return w && w->model().connecting().has_value();
}

void set_connector_list_overview(QWidget* list, std::optional<pelluro::Overview> overview, bool loading) {
  if (auto* w = qobject_cast<ConnectorListWidget*>(list)) w->model().set_overview(std::move(overview), loading);
}

}  // namespace mirvane::desktop
