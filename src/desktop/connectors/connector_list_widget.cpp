/*
 * Shows the connectors of an overview as a toolbar of filters above a scrolling body of painted
 * rows. Clicks go to the model, and its change signal leads back to rebuild(), which refreshes the
 * connection index before the toolbar and the body read it. The body turns the filtered groups
 * into row records with hashed keys, and the painted view asks for a row's layout, button ids and
 * click handling through callbacks that take an index into those records. Free functions at the
 * end create the widget and pass device and overview through to its model.
 */
#include "desktop/connectors/connector_list_widget.h"

#include "core/model/i18n/i18n.h"
#include "desktop/connectors/connector_list.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/connectors/painted_rows.h"
#include "desktop/kit/flow_layout.h"
#include "desktop/kit/kept_looks.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/kit_icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace mirvane::desktop {

namespace pelluro = core::pelluro;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// For the interface's own words. Category and connector titles that arrive with the overview go
// through qs() instead and stay untranslated.
QString tx(std::string_view s) { return qs(core::i18n_translate_owned(s)); }

constexpr const char* kSuccess = "#22a05a";
constexpr const char* kWarning = "#d49a1c";

// Lightness runs from 0 to 255, so a window colour such as #202020, with lightness 32, counts as
// dark. The answer picks the logo picture in lay_out_connector().
bool dark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

QFont sized(QFont f, qreal scale, QFont::Weight weight) {
  // A font set in pixels reports a point size of -1 and keeps its size here; only its weight
  // changes. A 10 pt font scaled by 0.85 becomes 8.5 pt.
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * scale);
  f.setWeight(weight);
  return f;
}

QPushButton* push(const QString& id, const QString& label, QWidget* parent) {
  auto* b = new QPushButton(label, parent);
  b->setObjectName(id);
  // In a dialog an auto-default button would be pressed by Enter while it has the focus.
  b->setAutoDefault(false);
  return b;
}

QPixmap icon_pixmap(KitContext* kit, std::string_view icon, const QColor& colour, qreal ratio) {
  // Without a kit the pixmap is null, which set_icon() skips and button() measures as a label
  // without an icon.
  if (!kit) return {};
  return kit_icon_pixmap(kit->renders, icon, colour, 14, ratio);
}

void set_icon(QPushButton* b, KitContext* kit, std::string_view icon) {
  QPixmap p = icon_pixmap(kit, icon, b->palette().color(QPalette::ButtonText), b->devicePixelRatioF());
  if (!p.isNull()) b->setIcon(QIcon(p));
}

// A rounded chip 28 px high, 12 px of padding each side: the selected one
// filled with the text colour, its label in the base colour and medium
// weight; the others on the base colour in a 1 px mid border (the button
// colour under the mouse). Painted here, not by a style sheet: a click
// changes two chips' looks without polishing them again. The last looks
// drawn are kept as pictures: a chip that goes back and forth between
// chosen and not draws each look once.
class Chip : public QPushButton {
 public:
  Chip(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    setCheckable(true);
    // Repaints the chip when the mouse enters or leaves, so that paintEvent() sees the new
    // underMouse() state.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(28);
  }

  // Checked and drawn as the chosen chip, or neither.
  void set_selected(bool on) {
    // Set before the early return: a click toggles a checkable button by itself, while selected_
    // changes only here. A chip that was clicked when already chosen would otherwise stay
    // unchecked but drawn as chosen.
    setChecked(on);
    // The property is missing until the first call, so a first call with false still sets it
    // although selected_ is already false.
    if (selected_ == on && property("chip").isValid()) return;
    selected_ = on;
    setProperty("chip", on ? "selected" : "plain");
    update();
  }

  // The same either way (the wider label and the border), so a click
  // moves no chip and the list keeps its width.
  QSize sizeHint() const override {
    // Measured once for its label and font: the toolbar asks on every
    // layout.
    if (!hint_ || hint_text_ != text()) {
      QFont medium = font();
      medium.setWeight(QFont::Medium);
      // The wider of the normal and the medium label decides. A label 40 px wide gives 40 + 24 + 2
      // = 66 px: the padding of both sides and the two border pixels.
      const int label = std::max(QFontMetrics(font()).horizontalAdvance(text()),
                                 QFontMetrics(medium).horizontalAdvance(text()));
      hint_ = QSize(label + 24 + 2, 28);
      hint_text_ = text();
    }
    return *hint_;
  }
  // Keeps a layout from squeezing the chip until its label is cut off.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The values are given by position and must stay in the order of Look's fields. The palette's
    // cache key stands for its colours, so a changed palette makes a new look.
    const Look look{selected_, underMouse(),        hasFocus(),           isEnabled(), isActiveWindow(),
                    size(),    devicePixelRatioF(), palette().cacheKey(), text()};
    // draw() runs when no kept picture matches the look; otherwise painting is a plain copy of the
    // picture.
    QPainter(this).drawPixmap(0, 0, looks_.picture(look, [&] { return draw(look); }));
  }
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    // The font and the style are not in a look's key.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
      looks_.clear();
      // sizeHint() compares only the text, so a new font has to clear the measured size here.
      hint_.reset();
    }
  }

 private:
  // The key of a kept picture. Whatever paint_look() comes to depend on needs a field here, or a
  // clearing in changeEvent(), or an outdated picture would be shown.
  struct Look {
    bool selected = false;
    bool hovered = false;
    bool focused = false;
    // The palette's colour group follows these.
    bool enabled = true;
    bool active = true;
    QSize size;
    qreal ratio = 1;
    qint64 palette = 0;
    QString text;
    bool operator==(const Look&) const = default;
  };

  QPixmap draw(const Look& look) const {
    // Allocated in device pixels and drawn in logical ones: a chip of 80 by 28 at ratio 1.5 gets a
    // picture of 120 by 42. The transparent fill lets the parent show through outside the rounded
    // ends.
    QPixmap picture(look.size * look.ratio);
    picture.setDevicePixelRatio(look.ratio);
    picture.fill(Qt::transparent);
    paint_look(picture, look);
    return picture;
  }

  // Ends its painter before the picture is handed on.
  void paint_look(QPixmap& picture, const Look& look) const {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRect area(QPoint(0, 0), look.size);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the border on whole pixels.
    // At a height of 28 the radius of 14 makes the ends half circles.
    const QRectF box = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
    if (look.selected) {
      p.setPen(Qt::NoPen);
      p.setBrush(pal.color(QPalette::Text));
    } else {
      p.setPen(QPen(pal.color(QPalette::Mid), 1));
      p.setBrush(pal.color(look.hovered ? QPalette::Button : QPalette::Base));
    }
    p.drawRoundedRect(box, 14, 14);
    QFont f = font();
    if (look.selected) f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(pal.color(look.selected ? QPalette::Base : QPalette::Text));
    p.drawText(area, Qt::AlignCenter, look.text);
    if (look.focused) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = area.adjusted(3, 3, -3, -3);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
  }

  bool selected_ = false;
  // Chosen and not, each at rest and under the mouse.
  KeptLooks<Look> looks_{4};
  // Mutable because the const sizeHint() fills it. It holds for hint_text_ and the current font.
  mutable std::optional<QSize> hint_;
  mutable QString hint_text_;
};

Chip* chip(const QString& id, const QString& label, QWidget* parent) {
  auto* c = new Chip(label, parent);
  c->setObjectName(id);
  c->setAutoDefault(false);
  // Gives the chip its "plain" property from the start; build_toolbar() then picks the chosen one.
  c->set_selected(false);
  return c;
}

// Drops the children a rebuild makes again, once control is back in the
// event loop.
void drop_children(QWidget* w) {
  // The list of children can be walked while they are dropped, because deleteLater() takes none of
  // them out of it yet.
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->property("dropped").toBool()) {
      cw->hide();
      // A dropped child stays among the children until the event loop deletes it. The mark keeps a
      // second rebuild before then from handling it again.
      cw->setProperty("dropped", true);
      w->layout()->removeWidget(cw);
      // A rebuild can be reached from the clicked signal of one of these buttons, by way of the
      // model; deleting at once would destroy the sender while its signal is still running.
      cw->deleteLater();
    }
  while (QLayoutItem* item = w->layout()->takeAt(0)) delete item;
}

// Layouts the list keeps beyond the rows near its view.
constexpr size_t kKeptLayouts = 2400;
// Rows laid out ahead of the view, above and below it: a wheel step or two
// finds them ready.
constexpr int kRowsAheadPx = 400;
// Rows lie 8 pixels apart.
constexpr int kRowGap = 8;

// A text piece at (x, y), wrapped at `wrap` pixels when it is wider (no
// wrap when 0).
PaintedPiece text_piece(const QString& text, const QFont& font, int x, int y, int wrap, const QString& name = {}) {
  PaintedPiece p;
  p.kind = PaintedPiece::Kind::Text;
  p.font = font;
  p.full = text;
  p.name = name;
  // Static text otherwise guesses its format, and a received title that looks like markup would be
  // rendered as rich text.
  p.text.setTextFormat(Qt::PlainText);
  p.text.setText(text);
  // Shaped once on one line; again only when it wraps.
  p.text.prepare(QTransform(), font);
  const QSizeF natural = p.text.size();
  if (wrap > 0 && natural.width() > wrap) {
    p.text.setTextWidth(wrap);
    p.text.prepare(QTransform(), font);
    // A wrapped piece takes the whole wrap width, even if its lines are shorter. Text 250 px wide
    // wrapped at 100 gets a rect 100 wide and at least three lines tall.
    p.rect = QRect(x, y, wrap, static_cast<int>(std::ceil(p.text.size().height())));
  } else {
    // Widths are rounded up so that the last glyph is not cut: 83.2 becomes 84. The height comes
    // from the font, so an empty text still takes a line.
    p.rect = QRect(x, y, static_cast<int>(std::ceil(natural.width())), QFontMetrics(font).height());
  }
  return p;
}

PaintedPiece muted(PaintedPiece p) {
  p.role = QPalette::PlaceholderText;
  return p;
}

PaintedPiece coloured(PaintedPiece p, const QColor& c) {
  p.colour = c;
  return p;
}

PaintedPiece frame(const QRect& r) {
  PaintedPiece p;
  p.kind = PaintedPiece::Kind::Frame;
  p.rect = r;
  return p;
}

// A warning badge: the text in the warning colour on 14 % of it, 6 px of
// padding each side and 1 px above and below; its size.
QSize warning_badge(PaintedRow& out, const QString& text, const QFont& font, int x, int y, const QString& name) {
  // With text of 90 by 16 the fill becomes 102 by 18. Callers that need the badge in the middle of
  // a taller line move both pieces by the same amount.
  PaintedPiece t = coloured(text_piece(text, font, x + 6, y + 1, 0, name), QColor(kWarning));
  PaintedPiece fill;
  fill.kind = PaintedPiece::Kind::Fill;
  fill.colour = QColor(kWarning);
  fill.colour.setAlphaF(0.14);
  fill.rect = QRect(x, y, t.rect.width() + 12, t.rect.height() + 2);
  // Read before the fill is moved into the row. The fill goes in ahead of the text, as a
  // background for it.
  const QSize size = fill.rect.size();
  out.pieces.push_back(std::move(fill));
  out.pieces.push_back(std::move(t));
  return size;
}

}  // namespace

// The model takes over the host. The kit is kept as a plain pointer and read again at later
// layouts, so it has to outlive the widget.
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
  // The index handed to these callbacks counts entries of rows_, captions and notices included; it
  // is not the connector number used in button ids.
  body_ = new PaintedRows([this](size_t row, int width) { return lay_out_row(row, width); },
                          [this](size_t row, const PaintedButton& b) { return button_id(row, b); },
                          [this](size_t row, const PaintedButton& b) { activate(row, b); }, kRowsAheadPx, this);
  body_->setObjectName("connector-list-content");
  // Enough layouts for every row under a few filters: going back to one of
  // them lays out nothing again.
  body_->set_layout_limit(kKeptLayouts);
  // The page's colours: the rows' texts and badges draw in the window
  // text role.
  body_->viewport()->setBackgroundRole(QPalette::Window);
  // Tall enough to pick from when the page around it is short; it takes
  // the page's height otherwise and scrolls within.
  body_->setMinimumHeight(360);
  col->addWidget(toolbar_);
  col->addWidget(body_, 1);
  // Connected before the first rebuild(), which also creates the toolbar, since there is no status
  // button yet.
  connection_ = model_->changed.connect([this] { rebuild(); });
  rebuild();
}

// Disconnected before the members are destroyed, so a change signalled during teardown cannot
// start a rebuild on a half-destroyed widget.
ConnectorListWidget::~ConnectorListWidget() { model_->changed.disconnect(connection_); }

void ConnectorListWidget::rebuild() {
  const std::optional<pelluro::Overview>& overview = model_->overview();
  // A filter keeps the overview, and so its index.
  if (index_revision_ != model_->overview_revision()) {
    // The index's lists hold pointers to connections, so a new overview needs a new index before
    // the toolbar counts with it or the body reads accounts from it. No overview gives an empty
    // index.
    index_ = overview ? connection_index(*overview) : ConnectionIndex{};
    index_revision_ = model_->overview_revision();
  }
  build_toolbar();
  build_body();
}

void ConnectorListWidget::build_toolbar() {
  const std::optional<pelluro::Overview>& overview = model_->overview();
  const std::optional<std::string>& category = model_->category_filter();
  std::vector<std::pair<std::string, std::string>> categories;
  if (overview)
    for (const pelluro::CategoryInfo& c : overview->categories) categories.emplace_back(c.name, c.title);
  // The counts follow the chosen category but not the chosen status, so the status menu can show
  // what each of its choices would give within that category.
  const ConnectorCounts counts =
      overview ? connector_counts(*overview, index_, category) : ConnectorCounts{};
  // The buttons are made again when a category's name, title or position changes, and kept
  // otherwise. This has to come before the loop over chips_, which relies on one chip per category
  // plus the first.
  if (!status_ || categories != toolbar_categories_) make_toolbar(categories);
  // The same chips: only what the choice and the counts change.
  for (size_t i = 0; i < chips_.size(); ++i) {
    // Chip 0 is "All" and chip i stands for categories[i - 1]. An empty filter equals no name, so
    // without a category just the first chip is chosen.
    const bool selected = i == 0 ? !category : category == categories[i - 1].first;
    // The cast holds because both places that fill chips_ take their button from chip().
    static_cast<Chip*>(chips_[i])->set_selected(selected);
  }
  // The status filter as wide as its widest label can be for the overview
  // (every count at most the whole catalogue's), and of a fixed size: a
  // click that changes the counts lays nothing out again.
  const uint64_t all = overview ? overview->connectors.size() : 0;
  if (!status_width_for_ || *status_width_for_ != all) {
    status_width_for_ = all;
    int widest = 0;
    int height = 0;
    const ConnectorCounts most{all, all, all};
    for (ConnectorStatusFilter f :
         {ConnectorStatusFilter::All, ConnectorStatusFilter::Connected, ConnectorStatusFilter::NotConnected}) {
      // The button's own text is borrowed for measuring, since its size hint also covers the menu
      // arrow. With 120 connectors the three labels are measured with 120 as each count; the real
      // label is set after the loop.
      status_->setText(qs(status_filter_label(f, most)));
      widest = std::max(widest, status_->sizeHint().width());
      height = std::max(height, status_->sizeHint().height());
    }
    status_->setFixedSize(widest, height);
  }
  status_->setText(qs(status_filter_label(model_->status_filter(), counts)));
  for (QAction* a : status_->menu()->actions()) {
    const auto f = static_cast<ConnectorStatusFilter>(a->data().toInt());
    a->setText(qs(status_filter_label(f, counts)));
    // Triggering a checkable action toggles it by itself, so the mark is set from the model for
    // each action, not just for the newly chosen one.
    a->setChecked(f == model_->status_filter());
  }
  refresh_->setEnabled(!model_->loading());
}

// Makes the buttons and their connections but leaves the status texts, marks and sizes blank.
// build_toolbar() fills them in straight afterwards, so this is not enough when called alone.
void ConnectorListWidget::make_toolbar(const std::vector<std::pair<std::string, std::string>>& categories) {
  drop_children(toolbar_);
  toolbar_categories_ = categories;
  // The new status button has no fixed size yet. Without this reset, an unchanged connector count
  // would skip the measuring.
  status_width_for_.reset();
  chips_.clear();
  auto* bar = static_cast<QHBoxLayout*>(toolbar_->layout());
  // The chips wrap onto more lines rather than widen the page; the status
  // filter and Refresh stay at the end of the first.
  auto* chips = new QWidget(toolbar_);
  chips->setObjectName("connector-category-chips");
  auto* flow = new FlowLayout(6, 6, chips);
  QPushButton* all = chip("cat-all", tx("All"), chips);
  // The click just tells the model. The chips change their look when the model's change comes back
  // through build_toolbar().
  connect(all, &QPushButton::clicked, this, [this] { model_->choose_category(std::nullopt); });
  flow->addWidget(all);
  chips_.push_back(all);
  for (const auto& [name, title] : categories) {
    // The category's title as received.
    QPushButton* b = chip(qs("cat-" + name), qs(title), chips);
    // The name is copied into the handler because the list it comes from is a local of
    // build_toolbar() and gone by the time of a click.
    connect(b, &QPushButton::clicked, this, [this, name = name] { model_->choose_category(name); });
    flow->addWidget(b);
    chips_.push_back(b);
  }
  bar->addWidget(chips, 1);
  status_ = push("connector-status-filter", QString(), toolbar_);
  // setMenu() does not take ownership; the parent makes the menu go away together with the button.
  auto* menu = new QMenu(status_);
  menu->setObjectName("connector-status-menu");
  for (ConnectorStatusFilter f :
       {ConnectorStatusFilter::All, ConnectorStatusFilter::Connected, ConnectorStatusFilter::NotConnected}) {
    QAction* a = menu->addAction(QString());
    a->setCheckable(true);
    // build_toolbar() reads the filter back from this number to label and mark the action.
    a->setData(static_cast<int>(f));
    connect(a, &QAction::triggered, this, [this, f] { model_->choose_status(f); });
  }
  status_->setMenu(menu);
  bar->addWidget(status_, 0, Qt::AlignTop);
  refresh_ = push("refresh-connectors", tx("Refresh"), toolbar_);
  set_icon(refresh_, kit_, "refresh-cw");
  connect(refresh_, &QPushButton::clicked, this, [this] { model_->refresh(); });
  bar->addWidget(refresh_, 0, Qt::AlignTop);
}

void ConnectorListWidget::build_body() {
  std::vector<BodyRow> rows;
  const std::optional<pelluro::Overview>& overview = model_->overview();
  // Another overview may change what a row draws beyond its key (its logo).
  if (model_->overview_revision() != layouts_revision_) {
    body_->drop_layouts();
    layouts_revision_ = model_->overview_revision();
  }
  // The notice is stored in English and translated when the row is laid out.
  auto notice = [&](std::string_view text) { rows.push_back(BodyRow{BodyRow::Kind::Notice, std::string(text)}); };
  if (!overview || overview->connectors.empty()) {
    // Reached only when there is nothing to list, so a reload keeps the rows of an overview that
    // already has connectors.
    notice(model_->loading() ? "Loading connectors…" : "No connectors are available yet.");
  } else {
    const std::vector<ConnectorGroup> groups =
        connector_groups(*overview, index_, model_->category_filter(), model_->status_filter());
    if (groups.empty()) notice("No connectors match the current filter.");
    // Counts connectors across the groups and skips captions. Groups of two and three connectors
    // get the numbers 0 to 4, while they sit at 1, 2, 4, 5 and 6 in the list of rows.
    size_t row = 0;
    for (const ConnectorGroup& g : groups) {
      rows.push_back(BodyRow{BodyRow::Kind::Caption, g.title});
      // The row points at the connector in the overview instead of copying it, so it must not be
      // used after that overview is replaced.
      for (const pelluro::ConnectorInfo* c : g.connectors) rows.push_back(BodyRow{BodyRow::Kind::Connector, c->name, c, row++});
    }
    if (!groups.empty()) rows.push_back(BodyRow{BodyRow::Kind::Tip});
  }
  // Another set of rows (a filter, a new overview) starts at the top; the
  // same rows with new states keep the place and the unchanged widgets.
  bool same = rows.size() == rows_.size();
  for (size_t i = 0; same && i < rows.size(); ++i)
    same = rows[i].kind == rows_[i].kind && rows[i].text == rows_[i].text;
  // Replaced before the body gets its keys, because the body's callbacks look rows up in rows_ by
  // index.
  rows_ = std::move(rows);
  // A connector row's key stands while the overview and the states every
  // row reads stay: a filter asks only for the keys it had.
  const ConnectorKeysFor keys_for{model_->overview_revision(), model_->connecting(), model_->expanded(),
                                  model_->disconnect_confirm()};
  if (keys_for != keys_for_) {
    keys_for_ = keys_for;
    // The kept keys are found by the connector's address. A new overview may put another connector
    // at the same address, which is why its revision is part of the comparison above.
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
    // The 0 is a placeholder for a new entry; a connector already known skips the hashing.
    if (added) it->second = row_key(r);
    keys.push_back(it->second);
  }
  if (same) body_->update_keys(keys);
  else body_->reset(keys);
}

// Hashes what a row shows that can change within one overview. A state that lay_out_connector() or
// lay_out_account() newly reads must be added here, or the row keeps its old layout.
uint64_t ConnectorListWidget::row_key(const BodyRow& row) const {
  // Not the row's number: a row of another number takes its layout (the
  // buttons' ids are named from the number when asked).
  std::string text = std::to_string(static_cast<int>(row.kind)) + '\0' + row.text;
  if (row.connector) {
    const pelluro::ConnectorInfo& c = *row.connector;
    const ConnectorState state = connector_state(index_, c.name);
    // The zero characters keep neighbouring fields apart: "ab" with "c" must not hash like "a"
    // with "bc". The last flag is there because a running connection disables the buttons of all
    // connectors, including those whose label stays the same.
    text += '\0' + c.name + '\0' + c.title + '\0' + c.description + '\0' +
            connector_action_label(state, model_->connecting(), c.name) + '\0' + (model_->connecting() ? "1" : "0");
    if (auto it = index_.find(c.name); it != index_.end())
      for (size_t i = 0; i < it->second.size(); ++i) {
        // The same call with the same arguments as in lay_out_account(), so the key follows the
        // block that is drawn. An open account that needs access, with no confirmation or
        // reauthorization, adds "o-a-".
        const AccountBlock b = account_block(*it->second[i], i == 0, model_->expanded(), model_->disconnect_confirm());
        text += '\0' + it->second[i]->id + '\0' + b.label + '\0' + std::to_string(static_cast<int>(b.badge)) +
                (b.open ? "o" : "-") + (b.confirming ? "c" : "-") + (b.needs_access ? "a" : "-") +
                (b.reauth ? "r" : "-");
      }
  }
  return std::hash<std::string>{}(text);
}

namespace {

struct Metrics {
  int frame = 1;  // a styled panel's frame
  int left = 9, top = 9, right = 9, bottom = 9;  // a layout's margins
  int spacing = 6;  // a layout's horizontal spacing
};

// Asked from the style at each layout, so painted rows take the spacing that real panels and
// layouts would have.
Metrics metrics(const QWidget* w) {
  const QStyle* s = w->style();
  Metrics m;
  m.frame = s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
  m.left = s->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, w);
  m.top = s->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, w);
  m.right = s->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, w);
  m.bottom = s->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, w);
  // A style may answer -1 when its spacing depends on the controls involved; that counts as 0
  // here.
  m.spacing = std::max(0, s->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, w));
  return m;
}

// A push button's size hint for `label` (with an icon when `icon`), as
// QPushButton works it out.
QSize button_size(const QWidget* w, const QString& label, bool icon) {
  QStyleOptionButton opt;
  opt.initFrom(w);
  opt.text = label;
  const int icon_side = w->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, w);
  int width = 0, height = 0;
  if (icon) {
    opt.iconSize = QSize(icon_side, icon_side);
    // The 4 px separate icon and text. A 16 px icon with a label of 60 by 15 gives contents of 80
    // by 16, to which the style adds its own margins.
    width += icon_side + 4;
    height = icon_side;
  }
  const bool empty = label.isEmpty();
  const QSize text = w->fontMetrics().size(Qt::TextShowMnemonic, empty ? QStringLiteral("XXXX") : label);
  if (!empty || !width) width += text.width();
  if (!empty || !height) height = std::max(height, text.height());
  opt.rect.setSize(QSize(width, height));
  return w->style()->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(width, height), w);
}

PaintedButton button(const QWidget* w, const QString& label, const QPixmap& icon, int action, size_t part,
                     const QPoint& at) {
  PaintedButton b;
  b.label = label;
  b.icon = icon;
  b.action = action;
  // The account's place in the connector's list, which activate() uses to find the connection. The
  // Connect button belongs to the whole row and passes 0.
  b.part = part;
  b.rect = QRect(at, button_size(w, label, !icon.isNull()));
  return b;
}

void move_by(PaintedPiece& p, int dx, int dy) { p.rect.translate(dx, dy); }

}  // namespace

// Works in the row's own coordinates, from (0, 0) at its top left. The model's state is read here,
// so a layout holds for as long as the row's key does.
PaintedRow ConnectorListWidget::lay_out_row(size_t index, int width) {
  const BodyRow& r = rows_[index];
  PaintedRow out;
  const QFont font = body_->font();
  const Metrics m = metrics(body_);
  int bottom = 0;
  switch (r.kind) {
    case BodyRow::Kind::Notice: {
      const int inset = m.frame + m.left;
      // The wrap width is kept at 1 or more because text_piece() takes 0 as no wrapping. With a
      // width of 300, a frame of 1 and margins of 9, the text starts at 10 and wraps at 280.
      PaintedPiece t = muted(text_piece(tx(r.text), font, inset, m.frame + m.top,
                                        std::max(1, width - inset - m.frame - m.right)));
      // A QRect's bottom() is its last row of pixels, so 1 is added to get the first free one. The
      // same step recurs wherever a right or bottom edge is used below.
      bottom = t.rect.bottom() + 1 + m.bottom + m.frame;
      out.pieces.push_back(frame(QRect(0, 0, width, bottom)));
      out.pieces.push_back(std::move(t));
      break;
    }
    case BodyRow::Kind::Caption: {
      PaintedPiece t = muted(text_piece(qs(r.text), font, 0, 0, width, "connector-group"));
      bottom = t.rect.height();
      out.pieces.push_back(std::move(t));
      break;
    }
    case BodyRow::Kind::Connector:
      bottom = lay_out_connector(out, *r.connector, width);
      break;
    case BodyRow::Kind::Tip: {
      PaintedPiece t = muted(text_piece(
          tx("Tip: You can also connect and use these services directly in any chat — just ask your agent (for "
             "example, \"Search my Notion pages\" or \"Check my Linear issues\")."),
          font, 0, 0, width));
      bottom = t.rect.height();
      out.pieces.push_back(std::move(t));
      break;
    }
  }
  // The gap is part of the row's height: content 60 px tall makes a row of 68.
  out.height = bottom + kRowGap;
  return out;
}

// Places the action button first, because its width decides how much room the texts get; then the
// line height, the logo and the account blocks below. Returns the height of the frame without the
// gap.
int ConnectorListWidget::lay_out_connector(PaintedRow& out, const pelluro::ConnectorInfo& connector, int width) {
  const Metrics m = metrics(body_);
  const QFont font = body_->font();
  const int x0 = m.frame + m.left;
  const int y0 = m.frame + m.top;
  const int right = width - m.frame - m.right;
  // An index, not a pointer, since later pieces may move the vector's storage. The frame goes in
  // first to lie behind the rest and gets its rect once the height is known.
  const size_t frame_at = out.pieces.size();
  out.pieces.push_back(frame(QRect()));

  // The action button, at the top right.
  const ConnectorState state = connector_state(index_, connector.name);
  const std::optional<std::string>& connecting = model_->connecting();
  PaintedButton action =
      button(body_, qs(connector_action_label(state, connecting, connector.name)), {}, Connect, 0, QPoint());
  // `right` is the first pixel past the content, while moveTopRight() takes the last one inside.
  // With a width of 400, a frame of 1 and a margin of 9, `right` is 390 and the button ends at
  // 389.
  action.rect.moveTopRight(QPoint(right - 1, y0));
  // One connection attempt at a time: while one runs, the action is disabled for the other
  // connectors too.
  action.enabled = !connecting;

  // The texts between the logo and the button: the title with the state
  // word, and the description under them.
  const int tx0 = x0 + 38 + 10;
  // Continuing that example, a 90 px button starts at 300 and the texts at 58, past the 38 px tile
  // and its gap, which leaves 300 - 10 - 58 = 232 px.
  const int text_width = std::max(1, action.rect.left() - 10 - tx0);
  const QFont title_font = sized(font, 1.0, QFont::DemiBold);
  const QFont small = sized(font, 0.85, QFont::Normal);
  const QFontMetrics title_fm(title_font), small_fm(small);
  const int line = std::max(title_fm.height(), small_fm.height());
  PaintedPiece title = text_piece(title_fm.elidedText(qs(connector.title), Qt::ElideRight, text_width), title_font,
                                  tx0, (line - title_fm.height()) / 2, 0, "connector-title");
  // text_piece() stored the shortened title as the full one; this puts the whole title back.
  title.full = qs(connector.title);
  PaintedPiece word = text_piece(qs(connector_state_word(state)), small, title.rect.right() + 1 + 8,
                                 (line - small_fm.height()) / 2, 0, "connector-state");
  switch (state) {
    case ConnectorState::Connected: word.colour = QColor(kSuccess); break;
    case ConnectorState::NeedsReauthorization: word.colour = QColor(kWarning); break;
    case ConnectorState::NotConnected: word.role = QPalette::PlaceholderText; break;
  }
  PaintedPiece description =
      muted(text_piece(qs(connector_description(connector)), small, tx0, line + 2, text_width, "connector-description"));
  const int texts = description.rect.bottom() + 1;
  const int line_height = std::max({38, texts, action.rect.height()});
  // The logo and the texts centred on the line.
  const int texts_dy = y0 + (line_height - texts) / 2;
  for (PaintedPiece* p : {&title, &word, &description}) move_by(*p, 0, texts_dy);
  PaintedPiece tile;
  tile.kind = PaintedPiece::Kind::Tile;
  tile.rect = QRect(x0, y0 + (line_height - 38) / 2, 38, 38);
  QPixmap picture = connector_logo_picture(connector.name, 21, kit_, dark(this), devicePixelRatioF());
  out.pieces.push_back(tile);
  // A connector without a picture gets a letter in the middle of the tile instead, under the same
  // piece name.
  if (!picture.isNull()) {
    PaintedPiece logo;
    logo.kind = PaintedPiece::Kind::Picture;
    logo.rect = tile.rect;
    logo.picture = std::move(picture);
    logo.name = "connector-logo";
    out.pieces.push_back(std::move(logo));
  } else {
    QFont letter_font = font;
    letter_font.setWeight(QFont::DemiBold);
    PaintedPiece letter =
        muted(text_piece(qs(connector_logo_letter(connector.name, connector.title)), letter_font, 0, 0, 0,
                         "connector-logo"));
    letter.rect.moveCenter(tile.rect.center());
    out.pieces.push_back(std::move(letter));
  }
  out.pieces.push_back(std::move(title));
  out.pieces.push_back(std::move(word));
  out.pieces.push_back(std::move(description));
  out.buttons.push_back(std::move(action));

  // Each account block starts 8 px below the end of the one before, or of this line. A connector
  // without an entry in the index ends here.
  int y = y0 + line_height;
  if (auto it = index_.find(connector.name); it != index_.end())
    for (size_t i = 0; i < it->second.size(); ++i)
      y = lay_out_account(out, *it->second[i], i, x0, y + 8, right - x0);
  const int bottom = y + m.bottom + m.frame;
  out.pieces[frame_at].rect = QRect(0, 0, width, bottom);
  return bottom;
}

// Lays out one account in the row's coordinates, working downwards with y, and returns the first
// pixel row below its frame so that the caller can stack the next.
int ConnectorListWidget::lay_out_account(PaintedRow& out, const pelluro::ConnectionInfo& connection, size_t account,
                                         int x, int top, int width) {
  const AccountBlock b = account_block(connection, account == 0, model_->expanded(), model_->disconnect_confirm());
  const Metrics m = metrics(body_);
  const QFont font = body_->font();
  const size_t frame_at = out.pieces.size();
  out.pieces.push_back(frame(QRect()));
  const int cx = x + m.frame + 8;
  const int cw = std::max(1, width - 2 * m.frame - 16);
  int y = top + m.frame + 6;

  // The header: one flat button under the label, the badge and the chevron.
  const QFont label_font = sized(font, 0.92, QFont::Medium);
  const QFontMetrics label_fm(label_font);
  PaintedPiece label =
      text_piece(label_fm.elidedText(qs(b.label), Qt::ElideRight, 280), label_font, cx + 4, 0, 0, "conn-account-label");
  label.full = qs(b.label);
  PaintedPiece chevron = muted(text_piece(b.open ? QString::fromUtf8("▴") : QString::fromUtf8("▾"), font, 0, 0, 0,
                                          "conn-account-chevron"));
  // Collected apart from the row: the badge is laid out at height 0 and can be centred only when
  // the header's height is known.
  PaintedRow badge;
  int badge_height = 0;
  const int badge_x = label.rect.right() + 1 + m.spacing;
  if (b.badge == AccountBadge::NeedsReauthorization) {
    badge_height = warning_badge(badge, tx("Needs re-authorization"), font, badge_x, 0, "conn-account-badge").height();
  } else if (b.badge == AccountBadge::Default) {
    badge.pieces.push_back(
        muted(text_piece(QString::fromUtf8("✓ ") + tx("Default"), font, badge_x, 0, 0, "conn-account-badge")));
    badge_height = badge.pieces.back().rect.height();
  }
  const int inner = std::max({label.rect.height(), chevron.rect.height(), badge_height});
  // With a label of 16, a badge of 18 and a usual button of 30, the larger of 18 + 4 and 30 wins;
  // the label then moves down by 7 inside the header.
  const int header_height = std::max(inner + 4, button_size(body_, QString(), false).height());
  const auto centre = [&](PaintedPiece& p, int height) { move_by(p, 0, y + (header_height - height) / 2); };
  centre(label, label.rect.height());
  chevron.rect.moveLeft(cx + cw - 4 - chevron.rect.width());
  centre(chevron, chevron.rect.height());
  PaintedButton header;
  // Covers the whole width, so a click anywhere on the header toggles the account. The tooltip
  // carries the full label, which may be drawn shortened.
  header.rect = QRect(cx, y, cw, header_height);
  header.flat = true;
  header.pointing = true;
  header.tooltip = qs(b.label);
  header.label = qs(b.label);
  header.action = Toggle;
  header.part = account;
  out.buttons.push_back(std::move(header));
  out.pieces.push_back(std::move(label));
  for (PaintedPiece& p : badge.pieces) {
    // Centred by the badge's height, not the piece's own, so a fill and its text move equally and
    // keep the 1 px between them.
    centre(p, badge_height);
    out.pieces.push_back(std::move(p));
  }
  out.pieces.push_back(std::move(chevron));
  y += header_height;

  // Shown for a closed account as well; the button that grants the access appears only once it is
  // open.
  if (b.needs_access) {
    y += 6;
    y += warning_badge(out, tx("Access required"), font, cx, y, "conn-account-access").height();
  }
  const qreal ratio = devicePixelRatioF();
  const QColor button_text = body_->palette().color(QPalette::ButtonText);
  if (b.open && !b.confirming) {
    y += 6;
    int bx = cx;
    int row_height = 0;
    const auto add = [&](PaintedButton pb) {
      pb.rect.moveTopLeft(QPoint(bx, y));
      // The next button starts 6 px after this one: one 80 px wide at 20 ends at 99, and the next
      // is at 106.
      bx = pb.rect.right() + 1 + 6;
      row_height = std::max(row_height, pb.rect.height());
      out.buttons.push_back(std::move(pb));
    };
    if (b.needs_access)
      add(button(body_, tx("Grant access"), icon_pixmap(kit_, "external-link", button_text, ratio), Grant, account,
                 QPoint()));
    PaintedButton reconnect = button(body_, tx("Reconnect"), {}, Reconnect, account, QPoint());
    // Disabled while any connector is connecting, like the action button; the other buttons of the
    // account stay usable.
    reconnect.enabled = !model_->connecting();
    add(std::move(reconnect));
    add(button(body_, tx("Disconnect"), icon_pixmap(kit_, "trash-2", button_text, ratio), Disconnect, account,
               QPoint()));
    y += row_height;
  }
  // The question replaces the buttons above rather than joining them, and does not depend on the
  // account being open.
  if (b.confirming) {
    y += 6;
    PaintedButton sure = button(body_, tx("Disconnect"), {}, Confirm, account, QPoint());
    PaintedButton cancel = button(body_, tx("Cancel"), {}, Cancel, account, QPoint());
    sure.rect.moveTopRight(QPoint(cx + cw - 1, y));
    // Placed from the right edge inwards, with what is left going to the question. The two buttons
    // are then added in their order from left to right.
    cancel.rect.moveTopRight(QPoint(sure.rect.left() - 1 - 6, y));
    PaintedPiece ask = muted(
        text_piece(tx("Disconnect this account?"), font, cx, y, std::max(1, cancel.rect.left() - 6 - cx)));
    const int row_height = std::max({ask.rect.height(), sure.rect.height(), cancel.rect.height()});
    // A question that wraps can be taller than the buttons, which stay at the top of the line; a
    // shorter one is centred beside them.
    move_by(ask, 0, (row_height - ask.rect.height()) / 2);
    out.pieces.push_back(std::move(ask));
    out.buttons.push_back(std::move(cancel));
    out.buttons.push_back(std::move(sure));
    y += row_height;
  }
  const int bottom = y + 6 + m.frame;
  out.pieces[frame_at].rect = QRect(x, top, width, bottom - top);
  return bottom;
}

QString ConnectorListWidget::button_id(size_t index, const PaintedButton& b) const {
  // The connector's number, not its index: with groups of two and three connectors, index 4 gives
  // "connect-connector-2". Apart from the toggle, an account's buttons have ids that do not tell
  // rows or accounts apart.
  const size_t row = rows_[index].row;
  switch (b.action) {
    case Connect: return qs("connect-connector-" + std::to_string(row));
    case Toggle: return qs(account_toggle_id(row, b.part));
    case Grant: return QStringLiteral("connector-access");
    case Reconnect: return QStringLiteral("connector-reconnect");
    case Disconnect: return QStringLiteral("connector-disconnect");
    case Cancel: return QStringLiteral("cancel-disconnect");
    case Confirm: return QStringLiteral("confirm-disconnect");
    default: break;
  }
  return {};
}

void ConnectorListWidget::activate(size_t index, const PaintedButton& b) {
  // Captions, notices and the tip have no connector and so nothing to activate.
  if (index >= rows_.size() || !rows_[index].connector) return;
  // Copies: the model's change lays every row out again.
  const std::string connector = rows_[index].connector->name;
  // Handled before the index is searched, because a connector without connections has no entry
  // there. No id means a new connection, whereas Reconnect passes the id of the one to renew.
  if (b.action == Connect) return model_->start_connect(connector, std::nullopt);
  auto it = index_.find(connector);
  // The button carries an account position from when its row was laid out, so it is checked
  // against the current list.
  if (it == index_.end() || b.part >= it->second.size()) return;
  const std::string id = it->second[b.part]->id;
  switch (b.action) {
    case Toggle: return model_->toggle_expanded(id);
    case Grant: return model_->grant_access(id);
    case Reconnect: return model_->start_connect(connector, id);
    case Disconnect: return model_->ask_disconnect(id);
    case Cancel: return model_->cancel_disconnect();
    case Confirm: return model_->disconnect(id);
    default: break;
  }
}

// Returns a plain QWidget; callers reach the model through the functions below. The lambda takes
// over the transport, runner and post function and keeps them for the model's later calls.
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
  // A caller that gives no way to open addresses gets the desktop's default handler.
  if (!host.open_address)
    host.open_address = [](const std::string& url) { QDesktopServices::openUrl(QUrl(qs(url))); };
  return new ConnectorListWidget(std::move(host), deps.kit, parent);
}

void set_connector_list_device(QWidget* list, const std::optional<std::string>& device) {
  // A null pointer or a widget of another class is ignored, here and in the functions below.
  if (auto* w = qobject_cast<ConnectorListWidget*>(list)) w->model().set_device(device);
}

std::optional<std::string> connector_list_device(QWidget* list) {
  // An empty result can mean that no device is set as well as that the widget is not a connector
  // list.
  if (auto* w = qobject_cast<ConnectorListWidget*>(list)) return w->model().device();
  return std::nullopt;
}

bool connector_list_connecting(QWidget* list) {
  auto* w = qobject_cast<ConnectorListWidget*>(list);
  return w && w->model().connecting().has_value();
}

void set_connector_list_overview(QWidget* list, std::optional<pelluro::Overview> overview, bool loading) {
  // An empty overview together with `loading` is the state in which build_body() shows the loading
  // notice; without `loading` it says that no connectors are available.
  if (auto* w = qobject_cast<ConnectorListWidget*>(list)) w->model().set_overview(std::move(overview), loading);
}

}  // namespace mirvane::desktop
