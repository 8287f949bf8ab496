/*
 * Turns a transcript's turns into entries and shows them as a column of ticks that can be hovered,
 * clicked or reached through accessibility. Entries come in through set_entries, which settles the
 * tick height and has place_ticks choose the entries that get a rectangle; painting, hit tests,
 * tooltips and the accessible children work from that one list. A tick holds an index into the
 * entries, so the ticks must be placed again whenever the entries change. Mouse clicks and
 * accessible presses both end in choose, which reports the turn's row.
 */
#include "desktop/conversation/turn_rail.h"

#include "base/utf8.h"
#include "desktop/conversation/char_prefix.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/kit/painted_button_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace mirvane::desktop {
namespace {

constexpr size_t kLabelChars = 80;

// The text's runs of white space as single spaces.
std::string one_line(std::string_view text) {
  std::string out;
  bool gap = false;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(text, i, c);
    // Nothing could be decoded here: stepping one byte keeps the loop moving. U+FFFD only makes
    // the space test fail; the byte itself is copied as it stands.
    if (n == 0) {
      n = 1;
      c = 0xFFFD;
    }
    if (base::is_unicode_space(c)) {
      gap = true;
    } else {
      // A gap is written only once a word follows it, so white space at either end leaves nothing:
      // " a \n b " becomes "a b".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string cut_chars(const std::string& text, size_t max) {
  const size_t i = char_prefix_end(text, max);
  // The prefix end is a byte offset, so the cut falls between characters; 81 letters with a limit
  // of 80 become 80 and an ellipsis.
  if (i >= text.size()) return text;
  return text.substr(0, i) + "…";
}

// Empty both for an item that is not a reply and for a reply without a preview, so callers move on
// to another item in either case.
std::optional<std::string> answer_of(const core::ChatItem& item) {
  const auto* a = item.get<core::AssistantItem>();
  if (!a) return std::nullopt;
  return reply_preview(reply_bubbles(a->text).str());
}

}  // namespace

std::optional<TurnRailEntry> turn_rail_entry(const std::vector<core::ChatItem>& items, size_t row,
                                             const TranscriptTurn& turn) {
  // A turn without a user message gets no entry, so an entry's index can be lower than its row.
  if (!turn.user_message || *turn.user_message >= items.size()) return std::nullopt;
  const auto* m = items[*turn.user_message].get<core::UserMessage>();
  if (!m) return std::nullopt;
  TurnRailEntry e;
  e.row = row;
  const std::string_view trimmed = base::trim_unicode_space(m->text);
  // A message of pictures alone is labelled with a picture symbol; one with neither words nor
  // pictures keeps an empty label.
  if (trimmed.empty() && !m->images.empty()) {
    e.label = "\U0001F5BC";
  } else {
    e.label = cut_chars(one_line(trimmed), kLabelChars);
  }
  for (size_t i : turn.shown_items) {
    // The assignment is also the test: the first shown reply with a preview wins, and a miss
    // leaves the answer empty.
    if (i < items.size() && (e.answer = answer_of(items[i]))) return e;
  }
  // Only when no shown item gave a preview do the work items count, and there the newest wins.
  e.answer = last_reply_preview(items, turn.work_items);
  return e;
}

std::optional<std::string> last_reply_preview(const std::vector<core::ChatItem>& items,
                                              const std::vector<size_t>& indices) {
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    // An index past the items is skipped, not taken as the end of the search.
    if (*it >= items.size()) continue;
    if (std::optional<std::string> preview = answer_of(items[*it])) return preview;
  }
  return std::nullopt;
}

std::vector<TurnRailEntry> turn_rail_entries(const std::vector<core::ChatItem>& items,
                                             const std::vector<TranscriptTurn>& turns) {
  std::vector<TurnRailEntry> out;
  update_turn_rail_entries(items, turns, 0, out);
  return out;
}

void update_turn_rail_entries(const std::vector<core::ChatItem>& items, const std::vector<TranscriptTurn>& turns,
                              size_t first_turn, std::vector<TurnRailEntry>& entries) {
  // Compared by row, since turns without an entry make positions differ. Dropping the tail and
  // appending its turns anew keeps the row order that rail_current_entry's binary search needs.
  std::erase_if(entries, [&](const TurnRailEntry& e) { return e.row >= first_turn; });
  for (size_t k = first_turn; k < turns.size(); ++k) {
    if (std::optional<TurnRailEntry> e = turn_rail_entry(items, k, turns[k])) entries.push_back(std::move(*e));
  }
}

double rail_tick_height(size_t entries) {
  if (entries == 0) return 12.0;
  // Up to 30 entries get the full 12 px, 40 get 9, and from 90 on the height stays at 4.
  return std::min(12.0, std::max(4.0, 360.0 / static_cast<double>(entries)));
}

size_t rail_current_entry(const std::vector<TurnRailEntry>& entries, size_t first_visible_row) {
  // The entries run in row order: the one before the first past the row.
  const auto past = std::upper_bound(entries.begin(), entries.end(), first_visible_row,
                                     [](size_t row, const TurnRailEntry& e) { return row < e.row; });
  // With rows 1, 2, 3, 4 and row 2 visible first, the search stops at index 2 and the result is 1.
  // An empty list also gives 0, so the result need not be a valid index.
  return past == entries.begin() ? 0 : static_cast<size_t>(past - entries.begin()) - 1;
}

size_t rail_first_shown(size_t entries, size_t fit, size_t current) {
  // Returning here also keeps the unsigned entries - fit below from wrapping.
  if (entries <= fit) return 0;
  const size_t half = fit / 2;
  // For 100 entries and 20 that fit, current 50 starts at 40, current 9 at 0, and current 99 at
  // 80, so that the last ticks still fill the rail.
  return std::min(current > half ? current - half : 0, entries - fit);
}

namespace {

// A tick as an accessible push button, child of the rail; it names the
// tick by its entry's row and is gone once that row is no longer drawn.
class RailTickAccessible : public PaintedButtonAccessible {
 public:
  RailTickAccessible(TurnRail* rail, size_t row) : PaintedButtonAccessible(rail), row_(row) {}

  bool isValid() const override { return tick() != nullptr; }
  QString text(QAccessible::Text t) const override {
    const TurnRail::Tick* k = tick();
    if (!k) return {};
    const TurnRailEntry& e = rail()->entries()[k->entry];
    switch (t) {
      case QAccessible::Name: return QString::fromStdString(e.label);
      case QAccessible::Description: return e.answer ? QString::fromStdString(*e.answer) : QString();
      default: return {};
    }
  }
  QRect rect() const override {
    const TurnRail::Tick* k = tick();
    if (!k) return {};
    return QRect(rail()->mapToGlobal(k->rect.topLeft()), k->rect.size());
  }
  QAccessible::State state() const override {
    QAccessible::State st;
    if (!tick()) st.invalid = true;
    return st;
  }

 protected:
  void press() override { rail()->choose(tick()->entry); }

 private:
  TurnRail* rail() const { return static_cast<TurnRail*>(owner()); }
  // Searched anew on each call, because place_ticks replaces the list the pointer goes into; don't
  // keep the result across a change of the rail.
  const TurnRail::Tick* tick() const {
    if (!rail()) return nullptr;
    for (const TurnRail::Tick& k : rail()->ticks())
      if (rail()->entries()[k.entry].row == row_) return &k;
    return nullptr;
  }

  size_t row_;
};

// The rail: its children are the ticks drawn, from the top. A tick's
// interface is made when first asked for, one per row, and goes with the
// rail's.
class TurnRailAccessible : public QAccessibleWidget {
 public:
  explicit TurnRailAccessible(TurnRail* rail) : QAccessibleWidget(rail, QAccessible::Grouping) {}
  ~TurnRailAccessible() override {
    // Registering handed the interfaces to Qt's cache, so they are deleted through their ids.
    for (const auto& [row, id] : ticks_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return static_cast<int>(rail()->ticks().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto& ticks = rail()->ticks();
    if (index < 0 || index >= static_cast<int>(ticks.size())) return nullptr;
    // The row is the key, not the child index: when the shown ticks shift, a turn keeps its
    // interface though its index changes.
    const size_t row = rail()->entries()[ticks[static_cast<size_t>(index)].entry].row;
    auto it = ticks_.find(row);
    if (it != ticks_.end()) return QAccessible::accessibleInterface(it->second);
    auto* made = new RailTickAccessible(rail(), row);
    ticks_.emplace(row, QAccessible::registerAccessibleInterface(made));
    return made;
  }
  // Comparing pointers works because child returns the same interface for a row each time; asking
  // may create those not yet made.
  int indexOfChild(const QAccessibleInterface* c) const override {
    for (int i = 0; i < childCount(); ++i)
      if (child(i) == c) return i;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const std::optional<size_t> entry = rail()->entry_at(rail()->mapFromGlobal(QPoint(x, y)));
    if (!entry) return nullptr;
    const auto& ticks = rail()->ticks();
    // entry_at gives an index into the entries, while children count from the top tick: with
    // entries 40 to 59 drawn, entry 42 is child 2.
    for (size_t i = 0; i < ticks.size(); ++i)
      if (ticks[i].entry == *entry) return child(static_cast<int>(i));
    return nullptr;
  }

 private:
  TurnRail* rail() const { return static_cast<TurnRail*>(widget()); }

  // Mutable because child, a const call, fills it. Rows no longer drawn keep their id until the
  // rail's interface goes.
  mutable std::map<size_t, QAccessible::Id> ticks_;
};

QAccessibleInterface* turn_rail_accessible(const QString&, QObject* object) {
  if (auto* rail = qobject_cast<TurnRail*>(object)) return new TurnRailAccessible(rail);
  // Null lets Qt ask its other factories about objects that are not rails.
  return nullptr;
}

}  // namespace

TurnRail::TurnRail(QWidget* parent) : QWidget(parent) {
  setObjectName("turn-rail");
  // Without tracking, moves arrive only while a button is held, and the hand cursor would not
  // follow a plain hover.
  setMouseTracking(true);
  set_colours(parent ? parent->palette() : palette());
  // Installed once (again after an application is made anew: its end
  // removes the factories).
  QAccessible::installFactory(turn_rail_accessible);
}

TurnRail::~TurnRail() = default;

void TurnRail::set_colours(const QPalette& palette) {
  // Mid first, text second: paintEvent reads them by these positions.
  const std::array<QRgb, 2> colours{palette.color(QPalette::Mid).rgba(), palette.color(QPalette::Text).rgba()};
  if (colours == tick_colours_) return;
  tick_colours_ = colours;
  update();
}

void TurnRail::set_entries(const std::vector<TurnRailEntry>& entries, size_t current) {
  // Only the entries that changed are copied: a streaming last turn
  // touches one.
  entries_.resize(std::min(entries_.size(), entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    if (k >= entries_.size()) {
      entries_.push_back(entries[k]);
    } else if (!(entries[k] == entries_[k])) {
      entries_[k] = entries[k];
    }
  }
  current_ = current;
  // Whole pixels, so that ticks stack without gaps: 50 entries give 7.2, rounded to 7. This and
  // current_ must be set before place_ticks reads them.
  tick_ = static_cast<int>(std::lround(rail_tick_height(entries_.size())));
  place_ticks();
}

void TurnRail::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_ticks();
}

void TurnRail::place_ticks() {
  // As many ticks as fit at their height, those around the current turn,
  // centred in the rail's height.
  const size_t fit = static_cast<size_t>(std::max(1, height() / std::max(1, tick_)));
  const size_t count = std::min(fit, entries_.size());
  const size_t first = rail_first_shown(entries_.size(), fit, current_);
  // In a rail 400 px high, 20 ticks of 12 px take 240 and start at 80.
  const int top = (height() - static_cast<int>(count) * tick_) / 2;
  std::vector<Tick> ticks;
  ticks.reserve(count);
  for (size_t i = 0; i < count; ++i)
    ticks.push_back(Tick{first + i, QRect(0, top + static_cast<int>(i) * tick_, 16, tick_)});
  // Painted again when the ticks move or the mark moves to another one.
  if (ticks == ticks_ && current_ == marked_) return;
  ticks_ = std::move(ticks);
  marked_ = current_;
  update();
}

std::optional<size_t> TurnRail::entry_at(QPoint pos) const {
  // The test against the top comes before the division, which would round a small negative offset
  // to 0 and hit the first tick. The width of 16 matches the rectangles made in place_ticks.
  if (ticks_.empty() || pos.x() < 0 || pos.x() >= 16 || pos.y() < ticks_.front().rect.top()) return std::nullopt;
  const size_t i = static_cast<size_t>((pos.y() - ticks_.front().rect.top()) / std::max(1, tick_));
  if (i >= ticks_.size()) return std::nullopt;
  return ticks_[i].entry;
}

QString TurnRail::tip_of(size_t entry) const {
  if (entry >= entries_.size()) return {};
  const TurnRailEntry& e = entries_[entry];
  // Tooltips guess rich text; these lines are the user's and the agent's
  // words, so they are escaped into plain lines.
  QString tip = QString::fromStdString(e.label).toHtmlEscaped();
  // Escaping comes before the line breaks are put in, or the added tags would be escaped too.
  if (e.answer) tip += "<br><br>" + QString::fromStdString(*e.answer).toHtmlEscaped().replace('\n', "<br>");
  return "<p style='white-space:pre-wrap'>" + tip + "</p>";
}

void TurnRail::choose(size_t entry) {
  if (entry < entries_.size()) Q_EMIT row_chosen(entries_[entry].row);
}

void TurnRail::paintEvent(QPaintEvent*) {
  // A tick: a bar inset 4 px at the sides and 1 px at the ends, in the mid
  // colour or, while it marks the turn being read, the text colour.
  // The ticks are drawn into a picture kept while they, the mark, the
  // colours and the rail's size stay the same: a window repainted whole
  // copies it instead of filling every tick again.
  const qreal dpr = devicePixelRatioF();
  // The picture is sized in device pixels: at a ratio of 1.5, a height of 400 needs 600.
  if (picture_.isNull() || picture_.size() != (QSizeF(size()) * dpr).toSize() || picture_.devicePixelRatio() != dpr ||
      painted_ticks_ != ticks_ || painted_current_ != current_ || painted_colours_ != tick_colours_) {
    picture_ = QPixmap((QSizeF(size()) * dpr).toSize());
    picture_.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, and the ticks cover only part of it.
    picture_.fill(Qt::transparent);
    QPainter p(&picture_);
    const QColor mid = QColor::fromRgba(tick_colours_[0]);
    const QColor text = QColor::fromRgba(tick_colours_[1]);
    for (const Tick& k : ticks_) p.fillRect(k.rect.adjusted(4, 1, -4, -1), k.entry == current_ ? text : mid);
    painted_ticks_ = ticks_;
    painted_current_ = current_;
    painted_colours_ = tick_colours_;
  }
  QPainter p(this);
  p.drawPixmap(0, 0, picture_);
}

bool TurnRail::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const std::optional<size_t> entry = entry_at(help->pos());
    if (!entry) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    const auto tick = std::find_if(ticks_.begin(), ticks_.end(), [&](const Tick& k) { return k.entry == *entry; });
    // The rectangle ties the tip to its tick: Qt hides it once the pointer leaves that area. The
    // search above succeeds because entry_at takes its answer from ticks_.
    QToolTip::showText(help->globalPos(), tip_of(*entry), this, tick->rect);
    return true;
  }
  // No move event follows once the pointer is outside, so the cursor is reset here.
  if (event->type() == QEvent::Leave && pointing_) {
    pointing_ = false;
    unsetCursor();
  }
  return QWidget::event(event);
}

void TurnRail::mousePressEvent(QMouseEvent* event) {
  pressed_row_.reset();
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The row is kept rather than the index, as the entries may be replaced before the release.
  if (const std::optional<size_t> entry = entry_at(event->position().toPoint())) pressed_row_ = entries_[*entry].row;
}

void TurnRail::mouseReleaseEvent(QMouseEvent* event) {
  // Taken and cleared at once, so a press counts for one release at most, whichever button it is.
  const std::optional<size_t> pressed = std::exchange(pressed_row_, std::nullopt);
  if (event->button() != Qt::LeftButton || !pressed) return QWidget::mouseReleaseEvent(event);
  // A click: pressed and released on the tick of the same turn.
  const std::optional<size_t> entry = entry_at(event->position().toPoint());
  if (entry && entries_[*entry].row == *pressed) choose(*entry);
}

void TurnRail::mouseMoveEvent(QMouseEvent* event) {
  const bool pointing = entry_at(event->position().toPoint()).has_value();
  // The cursor is touched only when the pointer crosses onto or off the ticks, not on every move.
  if (pointing != pointing_) {
    pointing_ = pointing;
    if (pointing) {
      setCursor(Qt::PointingHandCursor);
    } else {
      unsetCursor();
    }
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace mirvane::desktop
