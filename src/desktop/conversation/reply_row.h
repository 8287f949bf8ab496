// The row of an agent's reply: its Markdown text, a JSON error as the
// error row, and the cards of a reply in place, drawn by the window's card
// views. UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "core/model/ui_cards/choice_normalize.h"
#include "core/model/ui_cards/reply_blocks.h"
#include "desktop/conversation/reply_text_row.h"
#include "desktop/conversation/row_build.h"
#include "desktop/conversation/transcript_turns.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::desktop {

// A card in a reply, as the window's card views draw it: the reply's item
// index and the card's place among the reply's segments key its state.
struct ReplyCard {
  uint64_t thread = 0;
  uint64_t reply = 0;
  uint64_t segment = 0;
  const core::UiCard* card = nullptr;
  // Or the choice question found in the plain text of reply `reply`, drawn
  // in place of its list.
  const core::NormalizedChoiceCard* choice = nullptr;
  // The card takes answers: it is in the last turn and nothing runs.
  bool interactive = false;
  // The user message that opened the next turn, which may answer the card.
  std::optional<std::string> next_user_text;
};
// Draws one card under `parent`; the window sets it, since the card views
// live beside the view. Null: the card stays in the reply as its text.
using CardRenderer = std::function<QWidget*(const ReplyCard& card, QWidget* parent)>;

// What the reply rows need of the view beyond `RowBuild`.
struct ReplyRowState {
  // The shown thread, which keys the code blocks' states.
  std::optional<uint64_t> thread;
  ReplyTextLook text;
  // Null: the cards stay in the replies as their text.
  CardRenderer cards;
  // The reply card of item `index`, before its segment and card are set.
  std::function<ReplyCard(size_t index)> card_base;
};

// The row of reply `index`, named "msg-`index`".
QWidget* reply_row(const RowBuild& b, const ReplyRowState& s, size_t index, const std::string& text,
                   QWidget* parent);
// A reply's text as Markdown with its links; null for blank text.
QWidget* reply_text_block(const RowBuild& b, const ReplyRowState& s, std::string_view text,
                          std::string_view key_name, QWidget* parent);
// The item and question of the turn's last reply, counted from the end,
// that asks a choice question in plain text.
std::optional<std::pair<size_t, core::NormalizedChoiceCard>> find_turn_choice(const std::vector<core::ChatItem>& items,
                                                                              const TranscriptTurn& turn);

}  // namespace mirvane::desktop
