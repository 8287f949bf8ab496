// The rail of a wide transcript: one tick per turn that starts with a user
// message, the tick of the turn being read highlighted, the message and a
// preview of its answer on hover, a click scrolling to the turn.
#pragma once

#include "core/model/threads/chat_item.h"
#include "desktop/conversation/transcript_turns.h"

#include <QPushButton>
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
size_t rail_current_entry(const std::vector<TurnRailEntry>& entries, size_t first_visible_row);

// The first of `fit` ticks shown out of `entries` so that the current one
// stands in their middle (all of them when they fit).
size_t rail_first_shown(size_t entries, size_t fit, size_t current);

// The rail's widget: ticks in a column, centred in its height; as many as
// fit at their height, around the current turn's.
class TurnRail : public QWidget {
  Q_OBJECT

 public:
  explicit TurnRail(QWidget* parent = nullptr);
  // Ticks whose entry is unchanged are kept; changed ones are updated in
  // place, so a streaming last turn touches one tick.
  void set_entries(const std::vector<TurnRailEntry>& entries, size_t current);
  const std::vector<TurnRailEntry>& entries() const { return entries_; }
  size_t current() const { return current_; }
  // The ticks in the mid and text colours of `palette` (the window's
  // theme; made with its parent's).
  void set_colours(const QPalette& palette);

 Q_SIGNALS:
  void row_chosen(size_t row);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void show_entry(QPushButton* tick, const TurnRailEntry& e);
  void place_ticks();

  std::vector<TurnRailEntry> entries_;
  size_t current_ = 0;
  // The ticks in their places from the top, and the entry each shows.
  std::vector<QPushButton*> ticks_;
  std::vector<std::optional<TurnRailEntry>> shown_;
  int tick_ = 12;
  // The palette's mid and text colours the ticks were drawn with.
  std::array<QRgb, 2> tick_colours_{};
};

}  // namespace mirvane::desktop
