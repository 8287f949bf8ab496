// The rows of an agent's reply: its Markdown text, and its cards in place.

#include "desktop/conversation/conversation_view.h"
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

QWidget* ConversationView::make_reply(size_t index, QWidget* parent) {
  const std::string& text = rows_.items()[index].get<core::AssistantItem>()->text;
  if (std::optional<std::string> error = core::extract_json_error_message(text)) {
    QWidget* card = error_row(row_build(), *error, parent);
    card->setObjectName(id("msg", index));
    return card;
  }
  if (card_renderer_ && thread_id_ && core::reply_has_ui_cards(text)) {
    return make_card_reply(index, core::extract_fenced_blocks(text), parent);
  }
  const ShapedText shaped = reply_bubbles(text);
  if (base::trim_unicode_space(shaped.str()).empty()) return new QWidget(parent);
  const ShapedText fixed = fix_cjk_bold_labels(shaped.str());
  return make_markdown(fixed.str(), id("msg", index), reply_key_name(thread_id_, index, 0), parent);
}

QWidget* ConversationView::make_markdown(std::string_view text, const QString& element_id, std::string_view key_name,
                                         QWidget* parent) {
  // Replies and the texts beside cards stand on the list's background.
  const ReplyTextLook look{&renders(), &code_states_, list_->viewport(),
                           [this](const QString& link) { link_clicked(link); }};
  return reply_text_row(*this, text, element_id, key_name, look, parent);
}

// A reply with cards: its text pieces as Markdown, each card by the window's
// card views in its place.
QWidget* ConversationView::make_card_reply(size_t index, const std::vector<core::ReplySegment>& segments,
                                           QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(id("msg", index));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const ReplyCard base = reply_card_base(index);
  for (size_t k = 0; k < segments.size(); ++k) {
    if (const core::UiCard* card = segments[k].card()) {
      ReplyCard c = base;
      c.segment = k;
      c.card = card;
      if (QWidget* drawn = card_renderer_(c, w)) col->addWidget(drawn);
      continue;
    }
    const std::string* text = segments[k].text();
    if (!text) continue;
    if (QWidget* md = make_text_block(reply_bubbles(*text).str(), reply_key_name(thread_id_, index, k + 1), w))
      col->addWidget(md);
  }
  return w;
}

ReplyCard ConversationView::reply_card_base(size_t index) const {
  ReplyCard base;
  base.thread = *thread_id_;
  base.reply = index;
  const TranscriptTurn* last = rows_.turns().empty() ? nullptr : &rows_.turns().back();
  const auto in_last = [&](const std::vector<size_t>& items) {
    return std::find(items.begin(), items.end(), index) != items.end();
  };
  base.interactive = !activity_.running && last && (in_last(last->shown_items) || in_last(last->work_items));
  for (size_t i = index + 1; i < rows_.items().size(); ++i) {
    if (const auto* m = rows_.items()[i].get<core::UserMessage>()) {
      base.next_user_text = m->text;
      break;
    }
  }
  return base;
}

QWidget* ConversationView::make_text_block(std::string_view text, std::string_view key_name, QWidget* parent) {
  if (base::trim_unicode_space(text).empty()) return nullptr;
  return make_markdown(fix_cjk_bold_labels(text).str(), QString(), key_name, parent);
}

std::optional<std::pair<size_t, core::NormalizedChoiceCard>> ConversationView::find_turn_choice(
    const TranscriptTurn& turn) const {
  for (auto it = turn.shown_items.rbegin(); it != turn.shown_items.rend(); ++it) {
    const auto* reply = rows_.items()[*it].get<core::AssistantItem>();
    if (!reply || core::extract_json_error_message(reply->text)) continue;
    if (core::reply_has_ui_cards(reply->text)) continue;
    if (auto card = core::detect_choice_question(reply_bubbles(reply->text).str())) return std::make_pair(*it, std::move(*card));
  }
  return std::nullopt;
}

}  // namespace mirvane::desktop
