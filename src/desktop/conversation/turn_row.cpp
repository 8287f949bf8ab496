// The row of one turn: its user message, its work (folded or open), its
// replies and its footer, and the row of one transcript item by its kind.

#include "desktop/conversation/conversation_view.h"
#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/document_row.h"
#include "desktop/conversation/approval_row.h"
#include "desktop/conversation/error_row.h"
#include "desktop/conversation/handoff_row.h"
#include "desktop/conversation/image_row.h"
#include "desktop/conversation/plan_row.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/conversation/reply_markdown.h"
#include "desktop/conversation/automation_card_row.h"
#include "desktop/conversation/connector_card_row.h"
#include "desktop/conversation/thinking_row.h"
#include "desktop/conversation/tool_group_row.h"
#include "desktop/conversation/turn_footer_row.h"
#include "desktop/conversation/work_header_row.h"
#include "desktop/conversation/user_message_row.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/picture_push_button.h"
#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/selectable_label.h"
#include "desktop/kit/click_frame.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/cache_miss.h"
#include "core/model/threads/labels.h"
#include "core/model/turn_cards/turn_cards.h"
#include "desktop/conversation/turn_documents.h"
#include "desktop/conversation/reply_links.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/thinking_text.h"
#include "desktop/conversation/tool_groups.h"
#include "desktop/conversation/turn_labels.h"
#include "desktop/conversation/turn_usage.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/style/window_style.h"
#include "core/model/paths.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

// Builds the widget for one list row. Rows 0 to n-1 are turns; row n, just past them, is the
// status line or a spacer. A turn's blocks go into one column top to bottom: user message, work
// and replies, choice card, pictures, documents, connector cards, automation cards, footer. Most
// blocks add their own gap above themselves, so the column's spacing stays 0 and an absent block
// leaves no hole.
QWidget* ConversationView::make_row(size_t row, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(text_left_, row == 0 ? kRowMargin : 0, kRowMargin, 0);
  col->setSpacing(0);
  const size_t n = rows_.turns().size();
  // This return also guards the lookup below: turns() may only be indexed with a row under n. With
  // 3 turns, row 3 shows the status line while the view is working and is otherwise an empty strip
  // 24 px high.
  if (row >= n) {
    if (row == n && working()) {
      SelectableLabel* line = plain(q(status_text()), w, false);
      // On the list's background, as the row fills none.
      line->set_picture_ground(list_->viewport());
      line->setObjectName("working");
      col->addSpacing(16);
      col->addWidget(line);
    } else {
      w->setFixedHeight(24);
    }
    return w;
  }
  const TranscriptTurn& turn = rows_.turns()[row];
  // Only the last turn can be running, and only until it has its end item. With 3 turns in a
  // working view, row 2 is running and rows 0 and 1 count as settled.
  const bool running = working() && row + 1 == n && !turn.end_item;
  // True when nothing stands above the turn's first block, so that block can leave out its leading
  // gap.
  const bool top = !turn.user_message && row == 0;
  if (turn.user_message) {
    if (row > 0) col->addSpacing(40);
    col->addWidget(make_item(*turn.user_message, false, w));
  }
  // Work counts unless it is only the turn's end and granted approvals.
  bool has_work = false;
  // A denied approval and one still without a decision both count as work. A turn whose work is
  // just a granted approval and the turn end leaves has_work false, so it gets no work header.
  for (size_t i : turn.work_items) {
    const core::ChatItem& item = rows_.items()[i];
    if (item.get<core::TurnEnd>()) continue;
    if (const auto* ap = item.get<core::ApprovalItem>(); ap && ap->decision && *ap->decision != "deny") {
      continue;
    }
    has_work = true;
  }
  // A settled turn's last reply that asks a choice question in plain text
  // gives its question as a card in place of its list.
  std::optional<std::pair<size_t, core::NormalizedChoiceCard>> choice;
  // The three conditions also protect later steps: card_renderer_ is called without another check
  // once a choice exists, and a running turn keeps its reply as ordinary text.
  if (!running && card_renderer_ && thread_id_) choice = find_turn_choice(rows_.items(), turn);
  std::vector<size_t> replies = turn.shown_items;
  // The reply goes only from this copy, so it is not drawn both as text and as a card.
  // turn.shown_items keeps it, and the anchor and the card lookups below still count it.
  if (choice) std::erase(replies, choice->first);
  if (has_work && !running) {
    if (!top) col->addSpacing(16);
    // Flat buttons centre their text: held at their own width, on the left.
    // (Absolute: the header lays itself out right to left.)
    const size_t first = turn.work_items.front();
    col->addWidget(work_header_row(row_build(), turn, work_expanded_.count(first) > 0, list_->viewport(),
                                   [this, first] {
                                     // erase returns 0 when the key was absent, so the one line
                                     // toggles: an open turn is folded, a folded one is opened.
                                     if (!work_expanded_.erase(first)) work_expanded_.insert(first);
                                     refresh();
                                   },
                                   w),
                   0, Qt::AlignLeft | Qt::AlignAbsolute);
    // In a settled turn the work comes as a block before the replies, even where the two
    // alternated in the transcript.
    if (work_expanded_.count(turn.work_items.front()) > 0) {
      add_item_list(col, turn.work_items, false, false, w);
    }
    add_item_list(col, replies, false, false, w);
  } else {
    // A running turn, or one without counted work, shows its items in transcript order. Work {1,
    // 4} and replies {2} give 1, 2, 4. The sort is needed because the two lists are simply
    // appended.
    std::vector<size_t> indices = turn.work_items;
    indices.insert(indices.end(), replies.begin(), replies.end());
    std::sort(indices.begin(), indices.end());
    add_item_list(col, indices, top, running, w);
  }
  if (choice) {
    const auto& [index, card] = *choice;
    const RowBuild b = row_build();
    const ReplyRowState reply = reply_state();
    // The text before the card and the text after it belong to the same reply, so they take
    // different part numbers to keep their keys apart. A null block is left out together with its
    // gap.
    if (QWidget* pre = reply_text_block(b, reply, card.title, reply_key_name(thread_id_, index, kChoiceTextPart), w)) {
      pre->setObjectName(id("choice-pre", index));
      col->addSpacing(12);
      col->addWidget(pre);
    }
    ReplyCard c = reply_card_base(index);
    // The pointer refers to the local choice, which ends with this call, so it is valid for the
    // renderer only while the row is being built.
    c.choice = &card;
    if (QWidget* drawn = card_renderer_(c, w)) {
      // The gap is dropped only when the card is the first thing in the row: no title text, no
      // other reply, no counted work, and nothing above in the list.
      if (!card.title.empty() || !top || !replies.empty() || has_work) col->addSpacing(12);
      col->addWidget(drawn);
    }
    if (QWidget* post =
            reply_text_block(b, reply, card.footer, reply_key_name(thread_id_, index, kChoiceTextPart + 1), w)) {
      post->setObjectName(id("choice-post", index));
      col->addSpacing(12);
      col->addWidget(post);
    }
  }
  // Taken from shown_items rather than replies, so the reply turned into a choice card is still
  // searched for connector and automation cards.
  std::vector<size_t> all = turn.work_items;
  all.insert(all.end(), turn.shown_items.begin(), turn.shown_items.end());
  std::sort(all.begin(), all.end());
  // The item that names the turn's cards, and whether they take answers.
  const size_t anchor = !turn.shown_items.empty()  ? turn.shown_items.back()
                        : !turn.work_items.empty() ? turn.work_items.back()
                                                   : 0;
  const bool is_last = row + 1 == n;
  // Cards take answers only in the last turn and while nothing runs. activity_.running is tested
  // as well because running is already false once the turn has its end item.
  const bool answerable = is_last && !running && !activity_.running;
  {
    // The documents the turn's tools wrote, and for another device's turn
    // the files its replies name.
    std::vector<std::filesystem::path> documents;
    std::vector<std::filesystem::path> images;
    // Documents named by tool calls are collected first; the same list then goes to the file
    // finder below, so one document row serves both sources.
    for (size_t i : turn.work_items) {
      if (const auto* t = rows_.items()[i].get<core::ToolItem>()) {
        collect_written_document(*t, tool_root(), remote_, documents);
      }
    }
    if (machine_) {
      find_remote_turn_files(turn, running, images, documents);
    } else {
      find_local_turn_files(turn, running, images, documents);
    }
    if (!images.empty()) {
      col->addSpacing(12);
      col->addWidget(image_row(row_build(), "turn-generated-image", anchor, images, w));
    }
    if (!documents.empty()) {
      col->addSpacing(12);
      col->addWidget(document_row(row_build(), anchor, documents, w));
    }
  }
  const std::vector<core::ConnectorCard> cards = core::connector_cards_of_turn(rows_.items(), all);
  if (!cards.empty()) {
    // Each card gets its own number from the anchor: anchor 5 gives 320, 321 and so on, and anchor
    // 6 starts at 384. The ranges stay apart as long as a turn has at most 64 cards.
    for (size_t p = 0; p < cards.size(); ++p) {
      col->addSpacing(12);
      col->addWidget(at_start(
          connector_card_row(row_build(), connector_state(cards[p], is_last), cards[p], anchor * 64 + p, answerable, w),
          w));
    }
  }
  const std::vector<core::AutomationPrompt> prompts = core::automation_cards_of_turn(rows_.items(), all);
  if (!prompts.empty()) {
    for (size_t p = 0; p < prompts.size(); ++p) {
      col->addSpacing(12);
      const size_t slot = anchor * 64 + p;
      col->addWidget(
          at_start(automation_card_row(row_build(), automation_state(slot, answerable), prompts[p], slot, answerable, w),
                   w));
    }
  }
  TurnFooterState footer_state;
  footer_state.items = &rows_.items();
  footer_state.copied = copied_;
  footer_state.ground = list_->viewport();
  // copied_ is shared with the user messages, so a new copy anywhere replaces the index of the
  // earlier one. The refresh then moves the check mark.
  footer_state.copy_done = [this](size_t copied) {
    copied_ = copied;
    refresh();
  };
  // A turn without a footer yields null, which must not reach the layout.
  if (QWidget* footer = turn_footer_row(row_build(), footer_state, turn, w)) col->addWidget(footer);
  return w;
}

// Turns item indices into widgets at the end of col. Neighbouring items are first gathered into
// entries, and each entry becomes a tool group, a picture strip or a single item made by
// make_item. starts_list affects only the spacing.
void ConversationView::add_item_list(QVBoxLayout* col, const std::vector<size_t>& indices,
                                     bool starts_list, bool running, QWidget* parent) {
  const std::vector<ItemEntry> entries = group_item_entries(rows_.items(), indices);
  // Names at most one item as live. When it is empty, the comparison with i below is false for
  // every item.
  const std::optional<size_t> latest = latest_item(rows_.items(), indices, running);
  for (size_t k = 0; k < entries.size(); ++k) {
    col->addSpacing(entry_spacing(rows_.items(), entries, k, starts_list));
    const ItemEntry& e = entries[k];
    if (e.kind == ItemEntry::Kind::ToolGroup) {
      const size_t first = e.indices.front();
      ToolGroupState group;
      group.items = &rows_.items();
      // Assigned only if the reader has toggled this group before. Otherwise chosen keeps its
      // initial value, so a stored false differs from no choice at all.
      if (auto stored = group_expanded_.find(first); stored != group_expanded_.end()) group.chosen = stored->second;
      group.ground = list_->viewport();
      group.choose = [this, first](bool expanded) {
        group_expanded_[first] = expanded;
        refresh();
      };
      // The group builds its members through make_item, the same path as single items, but never
      // as live.
      group.item = [this](size_t index, QWidget* at) { return make_item(index, false, at); };
      col->addWidget(tool_group_row(row_build(), group, e.indices, running, k + 1 == entries.size(), parent));
    } else if (e.kind == ItemEntry::Kind::ImageGroup) {
      std::vector<std::filesystem::path> paths;
      // One item can hold several pictures, so the line above the strip counts paths, not items:
      // items with 2 and 1 pictures are announced as 3.
      for (size_t i : e.indices) {
        for (auto& p : generated_image_paths(rows_.items()[i])) paths.push_back(std::move(p));
      }
      col->addWidget(plain(q(generated_images_text(paths.size())), parent));
      col->addSpacing(8);
      col->addWidget(image_row(row_build(), "gallery-image", e.indices.front(), paths, parent));
    } else {
      const size_t i = e.indices.front();
      col->addWidget(make_item(i, latest == i, parent));
    }
  }
}

// Picks the row by the item's kind, trying one kind after another. live matters only to a thinking
// item; the other kinds ignore it. Clicks come back through callbacks that change the view's state
// and refresh, or emit a signal.
QWidget* ConversationView::make_item(size_t index, bool live, QWidget* parent) {
  const core::ChatItem& item = rows_.items()[index];
  if (const auto* m = item.get<core::UserMessage>()) {
    UserMessageState state;
    state.copied = copied_;
    state.task_title = lookups_.task_title;
    state.copy_done = [this](size_t copied) {
      copied_ = copied;
      refresh();
    };
    state.resend = [this](const QString& text, const QStringList& files) { Q_EMIT resend(text, files); };
    state.open_task = [this](const QString& task, const QString& device) { Q_EMIT open_scheduled_task(task, device); };
    return user_message_row(row_build(), state, index, *m, parent);
  }
  if (const auto* reply = item.get<core::AssistantItem>())
    return reply_row(row_build(), reply_state(), index, reply->text, parent);
  if (const auto* t = item.get<core::ThinkingItem>()) {
    return thinking_row(row_build(), index, *t, expanded_.count(index) > 0, live, list_->viewport(),
                        [this, index] {
                          // Same toggle as for the work header, keyed here by the item's own
                          // index.
                          if (!expanded_.erase(index)) expanded_.insert(index);
                          refresh();
                        },
                        parent);
  }
  if (item.get<core::ToolItem>()) return make_tool(index, parent);
  if (const auto* ap = item.get<core::ApprovalItem>()) {
    ApprovalRowState state;
    state.theme = shown_theme();
    // Captured by value when the row is built, so an answer names the thread the request was shown
    // in, even if the view has moved to another one by then.
    const uint64_t thread = thread_id_.value_or(0);
    state.answer = [this, thread](const QString& request, const QString& decision) {
      Q_EMIT answer(thread, request, decision);
    };
    return approval_row(row_build(), state, index, *ap, parent);
  }
  if (const auto* plan = item.get<core::PlanItem>()) return plan_row(row_build(), index, *plan, parent);
  if (const auto* err = item.get<core::ErrorItem>()) return error_row(row_build(), err->text, parent);
  if (const auto* h = item.get<core::HandoffItem>()) return handoff_row(row_build(), index, *h, parent);
  // Callers add the result to a layout without a check, so an empty widget is returned rather than
  // null.
  return new QWidget(parent);  // TurnEnd: drawn by the turn's footer
}

}  // namespace mirvane::desktop
