// The rail of a wide transcript: one tick per turn that starts with a user
// message, the tick of the turn being read highlighted, the message and a
// preview of its answer on hover, a click scrolling to the turn.
#pragma once

#include "core/model/threads/chat_item.h"
#include "desktop/conversation/transcript_turns.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct TurnRailEntry {
  std::string label;  // the user message on one line
  size_t row = 0;     // the turn's row in the list
  std::optional<std::string> answer;

  bool operator==(const TurnRailEntry&) const = default;
};

// The preview of the last reply among `indices` that gives one.
std::optional<std::string> last_reply_preview(const std::vector<core::ChatItem>& items,
                                              const std::vector<size_t>& indices);
std::optional<TurnRailEntry> turn_rail_entry(const std::vector<core::ChatItem>& items, size_t row,
                                             const TranscriptTurn& turn);
std::vector<TurnRailEntry> turn_rail_entries(const std::vector<core::ChatItem>& items,
                                             const std::vector<TranscriptTurn>& turns);
// `entries` brought up to date after the turns from `first_turn` on
// changed: the entries of earlier turns are kept as they are.
void update_turn_rail_entries(const std::vector<core::ChatItem>& items, const std::vector<TranscriptTurn>& turns,
                              size_t first_turn, std::vector<TurnRailEntry>& entries);
// min(12, max(4, 360 / n)) px.
double rail_tick_height(size_t entries);
// The last entry whose row is at most the first visible row; else 0.
// `entries` run in row order, as the functions above make them.
size_t rail_current_entry(const std::vector<TurnRailEntry>& entries, size_t first_visible_row);

// The first of `fit` ticks shown out of `entries` so that the current one
// stands in their middle (all of them when they fit).
size_t rail_first_shown(size_t entries, size_t fit, size_t current);

// The rail's widget: ticks in a column, centred in its height; as many as
// fit at their height, around the current turn's. The ticks are painted
// and hit by position (a long thread has thousands of turns, and a widget
// per tick costs a paint pass each on every frame of the transcript); each
// is an accessible button named by its message, pressed by a click.
// GUI thread only.
class TurnRail : public QWidget {
  Q_OBJECT

 public:
  explicit TurnRail(QWidget* parent = nullptr);
  ~TurnRail() override;
  // Repaints only when the ticks shown or the marked one move; a streaming
  // last turn changes its entry, whose hover text is read when it shows.
  void set_entries(const std::vector<TurnRailEntry>& entries, size_t current);
  const std::vector<TurnRailEntry>& entries() const { return entries_; }
  size_t current() const { return current_; }
  // The ticks in the mid and text colours of `palette` (the window's
  // theme; made with its parent's).
  void set_colours(const QPalette& palette);

  // A tick drawn: its index in `entries()` and its rectangle in the rail.
  struct Tick {
    size_t entry = 0;
    QRect rect;
    bool operator==(const Tick&) const = default;
  };
  // The ticks drawn, from the top.
  const std::vector<Tick>& ticks() const { return ticks_; }
  // The hover text of `entries()[entry]`: its message and the start of its
  // answer, escaped into plain lines.
  QString tip_of(size_t entry) const;
  // The entry of the tick at `pos` (rail coordinates), if one is there.
  std::optional<size_t> entry_at(QPoint pos) const;
  // As a click on the tick of `entry` does: emits `row_chosen`.
  void choose(size_t entry);

 Q_SIGNALS:
  void row_chosen(size_t row);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void place_ticks();

  std::vector<TurnRailEntry> entries_;
  size_t current_ = 0;
  std::vector<Tick> ticks_;
  // The entry whose tick the last paint asked for marked.
  size_t marked_ = 0;
  int tick_ = 12;
  // The palette's mid and text colours the ticks are drawn with.
  std::array<QRgb, 2> tick_colours_{};
  // The painted ticks, and what they were painted for.
  QPixmap picture_;
  std::vector<Tick> painted_ticks_;
  size_t painted_current_ = 0;
  std::array<QRgb, 2> painted_colours_{};
  // The row of the entry whose tick a left press went down on.
  std::optional<size_t> pressed_row_;
  bool pointing_ = false;
};

}  // namespace mirvane::desktop
