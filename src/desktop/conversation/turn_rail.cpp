#include "desktop/conversation/turn_rail.h"

#include "base/utf8.h"
#include "desktop/conversation/char_prefix.h"
#include "desktop/conversation/reply_shaping.h"

#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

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
    if (n == 0) {
      n = 1;
      c = 0xFFFD;
    }
    if (base::is_unicode_space(c)) {
      gap = true;
    } else {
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
  if (i >= text.size()) return text;
  return text.substr(0, i) + "…";
}

std::optional<std::string> answer_of(const core::ChatItem& item) {
  const auto* a = item.get<core::AssistantItem>();
  if (!a) return std::nullopt;
  return reply_preview(reply_bubbles(a->text).str());
}

}  // namespace

std::optional<TurnRailEntry> turn_rail_entry(const std::vector<core::ChatItem>& items, size_t row,
                                             const TranscriptTurn& turn) {
  if (!turn.user_message || *turn.user_message >= items.size()) return std::nullopt;
  const auto* m = items[*turn.user_message].get<core::UserMessage>();
  if (!m) return std::nullopt;
  TurnRailEntry e;
  e.row = row;
  const std::string_view trimmed = base::trim_unicode_space(m->text);
  if (trimmed.empty() && !m->images.empty()) {
    e.label = "\U0001F5BC";
  } else {
    e.label = cut_chars(one_line(trimmed), kLabelChars);
  }
  for (size_t i : turn.shown_items) {
    if (i < items.size() && (e.answer = answer_of(items[i]))) return e;
  }
  e.answer = last_reply_preview(items, turn.work_items);
  return e;
}

std::optional<std::string> last_reply_preview(const std::vector<core::ChatItem>& items,
                                              const std::vector<size_t>& indices) {
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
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
  std::erase_if(entries, [&](const TurnRailEntry& e) { return e.row >= first_turn; });
  for (size_t k = first_turn; k < turns.size(); ++k) {
    if (std::optional<TurnRailEntry> e = turn_rail_entry(items, k, turns[k])) entries.push_back(std::move(*e));
  }
}

double rail_tick_height(size_t entries) {
  if (entries == 0) return 12.0;
  return std::min(12.0, std::max(4.0, 360.0 / static_cast<double>(entries)));
}

size_t rail_current_entry(const std::vector<TurnRailEntry>& entries, size_t first_visible_row) {
  size_t current = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].row <= first_visible_row) current = k;
  }
  return current;
}

namespace {

// A tick: a bar inset 4 px at the sides and 1 px at the ends, in the rail's
// mid colour or, while it marks the turn being read, its text colour.
// Painted by hand: a rail holds a button per turn, and styled buttons cost
// a style pass each on every frame of the transcript.
class RailTick : public QPushButton {
 public:
  RailTick(const std::array<QRgb, 2>* colours, QWidget* parent) : QPushButton(parent), colours_(colours) {}

  void set_current(bool current) {
    if (current == current_) return;
    current_ = current;
    setProperty("current", current);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect().adjusted(4, 1, -4, -1), QColor::fromRgba((*colours_)[current_ ? 1 : 0]));
  }

 private:
  const std::array<QRgb, 2>* colours_;
  bool current_ = false;
};

}  // namespace

size_t rail_first_shown(size_t entries, size_t fit, size_t current) {
  if (entries <= fit) return 0;
  const size_t half = fit / 2;
  return std::min(current > half ? current - half : 0, entries - fit);
}

TurnRail::TurnRail(QWidget* parent) : QWidget(parent) {
  setObjectName("turn-rail");
  set_colours(parent ? parent->palette() : palette());
}

void TurnRail::set_colours(const QPalette& palette) {
  const std::array<QRgb, 2> colours{palette.color(QPalette::Mid).rgba(), palette.color(QPalette::Text).rgba()};
  if (colours == tick_colours_) return;
  tick_colours_ = colours;
  for (QPushButton* b : ticks_) b->update();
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
  tick_ = static_cast<int>(std::lround(rail_tick_height(entries_.size())));
  place_ticks();
}

void TurnRail::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_ticks();
}

void TurnRail::place_ticks() {
  // As many ticks as fit at their height, those around the current turn,
  // centred in the rail's height. A tick is made for each place, not for
  // each turn: a long thread has thousands of turns.
  const size_t fit = static_cast<size_t>(std::max(1, height() / std::max(1, tick_)));
  const size_t count = std::min(fit, entries_.size());
  const size_t first = rail_first_shown(entries_.size(), fit, current_);
  while (ticks_.size() > count) {
    QPushButton* b = ticks_.back();
    ticks_.pop_back();
    shown_.pop_back();
    // Maybe the tick whose click led here: deleted once control is back.
    b->hide();
    b->setParent(nullptr);
    b->deleteLater();
  }
  const int top = (height() - static_cast<int>(count) * tick_) / 2;
  for (size_t i = 0; i < count; ++i) {
    if (i >= ticks_.size()) {
      auto* b = new RailTick(&tick_colours_, this);
      b->setFocusPolicy(Qt::NoFocus);
      b->setCursor(Qt::PointingHandCursor);
      connect(b, &QPushButton::clicked, this, [this, b] { Q_EMIT row_chosen(b->property("row").toULongLong()); });
      b->show();
      ticks_.push_back(b);
      shown_.emplace_back();
    }
    const TurnRailEntry& e = entries_[first + i];
    if (!shown_[i] || !(*shown_[i] == e)) {
      shown_[i] = e;
      show_entry(ticks_[i], e);
    }
    static_cast<RailTick*>(ticks_[i])->set_current(first + i == current_);
    ticks_[i]->setGeometry(0, top + static_cast<int>(i) * tick_, 16, tick_);
  }
}

void TurnRail::show_entry(QPushButton* b, const TurnRailEntry& e) {
  b->setObjectName(QStringLiteral("turn-rail-%1").arg(e.row));
  b->setProperty("row", static_cast<qulonglong>(e.row));
  // Tooltips guess rich text; these lines are the user's and the agent's
  // words, so they are escaped into plain lines.
  QString tip = QString::fromStdString(e.label).toHtmlEscaped();
  if (e.answer) tip += "<br><br>" + QString::fromStdString(*e.answer).toHtmlEscaped().replace('\n', "<br>");
  b->setToolTip("<p style='white-space:pre-wrap'>" + tip + "</p>");
}

}  // namespace mirvane::desktop
