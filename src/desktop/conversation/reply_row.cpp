/*
 * Chooses how a reply is drawn: as an error row, as a column of text and cards, or as one Markdown
 * row. `reply_row` tries these in that order on the stored text, and the text that remains goes
 * through the shaping functions before it reaches `reply_text_row`. `find_turn_choice` searches a
 * turn for a plain-text question and passes over errors and replies with cards.
 */
#include "desktop/conversation/reply_row.h"

#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/error_row.h"
#include "desktop/conversation/reply_text_row.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/click_frame.h"

#include "base/utf8.h"
#include "core/model/threads/apply_event.h"
#include "core/model/turn_cards/choice_detect.h"
#include "desktop/conversation/reply_shaping.h"

#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

QWidget* markdown_row(const RowBuild& b, const ReplyRowState& s, std::string_view text, const QString& element_id,
                      std::string_view key_name, QWidget* parent) {
  return reply_text_row(*b.view, text, element_id, key_name, s.text, parent);
}

// A reply with cards: its text pieces as Markdown, each card by the window's
// card views in its place.
QWidget* card_reply(const RowBuild& b, const ReplyRowState& s, size_t index,
                    const std::vector<core::ReplySegment>& segments, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(id("msg", index));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  // Holds what the reply's cards have in common; the loop copies it and fills in the segment and
  // the card.
  const ReplyCard base = s.card_base(index);
  for (size_t k = 0; k < segments.size(); ++k) {
    if (const core::UiCard* card = segments[k].card()) {
      ReplyCard c = base;
      c.segment = k;
      c.card = card;
      // A renderer that returns null leaves no widget, and so no gap, in the column.
      if (QWidget* drawn = s.cards(c, w)) col->addWidget(drawn);
      continue;
    }
    const std::string* text = segments[k].text();
    if (!text) continue;
    // Segment keys start at 1 because key 0 belongs to a reply drawn as a single text. Segment 0
    // thus gets key 1, and the two forms of a reply don't share code block states.
    if (QWidget* md = reply_text_block(b, s, reply_bubbles(*text).str(), reply_key_name(s.thread, index, k + 1), w))
      col->addWidget(md);
  }
  return w;
}

}  // namespace

QWidget* reply_row(const RowBuild& b, const ReplyRowState& s, size_t index, const std::string& text,
                   QWidget* parent) {
  // Tested on the stored text, before any shaping, so an error message is shown without going
  // through Markdown.
  if (std::optional<std::string> error = core::extract_json_error_message(text)) {
    QWidget* card = error_row(b, *error, parent);
    card->setObjectName(id("msg", index));
    return card;
  }
  // Without a renderer, a card base or a thread id, the reply falls through and its cards are
  // shown as text.
  if (s.cards && s.card_base && s.thread && core::reply_has_ui_cards(text)) {
    return card_reply(b, s, index, core::extract_fenced_blocks(text), parent);
  }
  const ShapedText shaped = reply_bubbles(text);
  // A reply made of control markup alone still returns a widget, empty and unnamed, so the caller
  // gets no null here.
  if (base::trim_unicode_space(shaped.str()).empty()) return new QWidget(parent);
  // `fixed` may view `shaped`, which may view `text`, so both need to be named locals that live
  // until the row is built.
  const ShapedText fixed = fix_cjk_bold_labels(shaped.str());
  return markdown_row(b, s, fixed.str(), id("msg", index), reply_key_name(s.thread, index, 0), parent);
}

QWidget* reply_text_block(const RowBuild& b, const ReplyRowState& s, std::string_view text,
                          std::string_view key_name, QWidget* parent) {
  if (base::trim_unicode_space(text).empty()) return nullptr;
  return markdown_row(b, s, fix_cjk_bold_labels(text).str(), QString(), key_name, parent);
}

// Walks the shown items backwards; the first question found wins, and the result holds its index
// into `items`. A later reply without a question does not end the search, so an earlier one can
// still be found.
std::optional<std::pair<size_t, core::NormalizedChoiceCard>> find_turn_choice(const std::vector<core::ChatItem>& items,
                                                                              const TranscriptTurn& turn) {
  for (auto it = turn.shown_items.rbegin(); it != turn.shown_items.rend(); ++it) {
    const auto* reply = items[*it].get<core::AssistantItem>();
    if (!reply || core::extract_json_error_message(reply->text)) continue;
    if (core::reply_has_ui_cards(reply->text)) continue;
    if (auto card = core::detect_choice_question(reply_bubbles(reply->text).str())) return std::make_pair(*it, std::move(*card));
  }
  return std::nullopt;
}

}  // namespace mirvane::desktop
