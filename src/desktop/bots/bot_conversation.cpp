/*
 * Turns the mirrored state of one bot chat into what its view shows: rows for past messages and a
 * live block for each busy bot of the chat. bot_conversation fills the chat's facts first (device,
 * work folder, bots), because the row and block builders read them, then walks the messages once.
 * A bot's answer is rebuilt from the items of its own turn when that turn is known, else from the
 * message text. The file scan is a separate, repeatable step that changes a row or block only when
 * every file fact is at hand. The key functions hash the shown content, so that a change can be
 * noticed.
 */
#include "desktop/bots/bot_conversation.h"

#include "base/siphash.h"
#include "base/utf8.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/member_turn.h"
#include "core/model/bots/reply_text.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/apply_event.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_files.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/bots/bot_status.h"
#include "desktop/bots/chat_turns.h"
#include "desktop/bots/remote_reply_scan.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/tool_text.h"
#include "desktop/conversation/turn_documents.h"
#include "desktop/conversation/turn_labels.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

namespace codec = base::codec;
// Compared with "less than": messages 299 seconds apart are grouped, 300 apart are not.
constexpr uint64_t kGroupWindowSecs = 300;

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

std::string im_channel_label(const std::string& channel) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"slack", "Slack"}, {"wechat", "WeChat"}, {"feishu", "Feishu"}, {"discord", "Discord"}, {"telegram", "Telegram"}};
  for (const auto& [id, label] : kLabels)
    if (channel == id) return std::string(label);
  // A channel outside the table shows its raw id.
  return channel;
}

// A running hash of the texts a row shows.
class KeyHash {
 public:
  // The length goes before each text so that neighbours can't run together: "ab", "c" gives
  // "2:ab1:c", while "a", "bc" gives "1:a2:bc".
  void add(std::string_view s) {
    text_.append(std::to_string(s.size()));
    text_.push_back(':');
    text_.append(s);
  }
  void add(uint64_t n) { add(std::to_string(n)); }
  uint64_t done() const { return base::siphash13_text(text_); }

 private:
  std::string text_;
};

// Copies the items from start up to but not including end. An end past the thread is cut to its
// size, and an empty or reversed range gives no items.
std::vector<core::ChatItem> items_between(const core::Thread& t, uint64_t start, uint64_t end) {
  end = std::min<uint64_t>(end, t.items.size());
  if (start >= end) return {};
  return std::vector<core::ChatItem>(t.items.begin() + static_cast<std::ptrdiff_t>(start),
                                     t.items.begin() + static_cast<std::ptrdiff_t>(end));
}

// A direct message whose value does not decode as an exchange is left out; the others stay in
// order.
std::vector<core::PeerExchange> exchanges_of(const core::GroupMessage& m) {
  std::vector<core::PeerExchange> out;
  for (const core::DirectMessage& d : m.direct_messages)
    if (auto e = codec::from_value<core::PeerExchange>(d.value); e.ok()) out.push_back(std::move(e).value());
  return out;
}

// The result points into `bots`, so it is valid only while that vector is alive and unchanged.
const core::Bot* find_bot(const std::vector<core::Bot>& bots, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const core::Bot& b : bots)
    if (b.id == *id) return &b;
  return nullptr;
}

BotConversationRow user_row(const MirrorState& s, const core::GroupMessage& m, std::size_t i) {
  BotConversationRow row(BotConversationRow::Kind::User);
  row.id = "bot-user-message-" + std::to_string(i);
  row.index = i;
  row.text = m.text;
  row.images = m.images;
  if (m.im_source) {
    const std::string sender = trimmed(m.im_source->sender_name);
    // WeChat messages are labelled "You" even when they carry a sender's name, as are messages
    // from other channels without one.
    const std::string name =
        sender.empty() || m.im_source->channel == "wechat" ? core::i18n_translate_owned("You") : sender;
    row.origin = name + " \u00b7 " + im_channel_label(m.im_source->channel);
  }
  if (m.task) {
    // The message keeps only the task's id; a task no longer in the store still gets a label, but
    // no title.
    const core::ScheduledTask* task = core::snapshot_find_by_id(s.store.tasks, *m.task);
    row.task_label = task ? core::i18n_translate_fmt("Scheduled task \u00b7 {title}", {{"title", task->title}})
                          : core::i18n_translate_owned("Scheduled task (deleted)");
  }
  return row;
}

// Equal component by component.
void add_image(std::vector<std::filesystem::path>& images, std::filesystem::path p) {
  ReplyScanContext plain;
  if (!file_refs_contains(plain, images, p, true)) images.push_back(std::move(p));
}

// The images the turn's tools showed and the documents they wrote.
void turn_files(const std::vector<core::ChatItem>& items, std::vector<std::filesystem::path>& images,
                std::vector<std::filesystem::path>& documents, const std::optional<std::filesystem::path>& folder,
                bool remote) {
  for (const core::ChatItem& item : items) {
    for (auto& p : tool_item_images(item)) add_image(images, std::move(p));
    if (const auto* t = item.get<core::ToolItem>()) collect_written_document(*t, folder, remote, documents);
  }
}

// The bubbles, copy text and error flag of a bot's answer, and the time
// label with the turn's duration.
void fill_answer(const MirrorState& s, const BotConversation& c, const core::GroupMessage& m, int64_t now,
                 BotConversationRow& row) {
  const uint64_t chat = c.thread;
  const std::optional<MemberTurn> turn = hub_message_turn(s, chat, m);
  std::optional<uint64_t> duration;
  std::vector<core::ChatItem> items;
  if (turn) {
    if (const core::Thread* member = mirror_thread(s, turn->thread)) items = items_between(*member, turn->start, turn->end);
    // The last turn end that carries a time gives the duration.
    for (const core::ChatItem& item : items)
      if (const auto* end = item.get<core::TurnEnd>(); end && end->ms) duration = end->ms;
  }
  if (turn) {
    // The images already on the row are set aside so that the turn's own come first; they are then
    // added behind, without those already there.
    std::vector<std::filesystem::path> shown = std::move(row.images);
    row.images.clear();
    turn_files(items, row.images, row.documents, c.work_folder, c.remote_device.has_value());
    for (auto& p : shown) add_image(row.images, std::move(p));
    row.files_window = finished_reply_window(m.at, duration, turn_may_write(items));
  }
  // The first case that applies wins: a message marked as an error, a text that is an error in
  // JSON, the pieces of the turn, and last the message text itself. Only the first two set the
  // error flag, which also keeps the row out of the file scan.
  if (m.error) {
    const std::string text = trimmed(turn_status_text(m.text));
    row.error = true;
    if (!text.empty()) row.bubbles.push_back(text);
    row.copy_text = text;
  } else if (std::optional<std::string> api = core::extract_json_error_message(m.text)) {
    const std::string text = trimmed(*api);
    row.error = true;
    if (!text.empty()) row.bubbles.push_back(text);
    row.copy_text = text;
  } else if (std::vector<std::string> pieces = turn ? turn_reply_pieces(items) : std::vector<std::string>{};
             !pieces.empty()) {
    row.bubbles = pieces;
    // Pieces are copied with a blank line between them: "a" and "b" give "a\n\nb".
    for (std::size_t k = 0; k < pieces.size(); ++k) row.copy_text += (k ? "\n\n" : "") + pieces[k];
  } else {
    // Reached when the turn is unknown or none of its texts is to be shown.
    const ShapedText text = strip_reply_control_tags(m.text);
    // A pass reply shows nothing.
    if (!core::is_pass_reply(text.str())) {
      row.bubbles = core::bot_reply_bubbles(text.str());
      std::erase_if(row.bubbles, [](const std::string& b) { return !reply_bubble_shows(b); });
      row.copy_text = core::bot_split_bubbles(text.str());
    }
  }
  row.time_label = core::format_time_label(static_cast<int64_t>(m.at), now);
  // A turn under one second shows no duration: 999 ms leaves the time alone, 1000 ms adds it.
  if (duration && *duration >= 1000) row.time_label += " \u00b7 " + worked_label(duration);
}

// What a busy bot has produced so far. Until its turn and thread are found in the mirror, the
// block holds just the bot and the "Working" status.
LiveBlock live_block(const MirrorState& s, const BotConversation& c, const core::Bot& bot, int64_t now) {
  const uint64_t chat = c.thread;
  LiveBlock block;
  block.bot = bot;
  block.id = "group-active-" + bot.id;
  block.status = core::i18n_translate_owned("Working\u2026");
  const std::optional<MemberTurn> turn = hub_member_turn(s, chat, bot.id);
  const core::Thread* member = turn ? mirror_thread(s, turn->thread) : nullptr;
  // A start equal to the size is accepted: the turn has begun but has no items yet.
  if (!member || turn->start > member->items.size()) return block;
  if (auto it = s.peer_exchanges.find(turn->thread); it != s.peer_exchanges.end()) block.exchanges = it->second;
  const std::vector<core::ChatItem> items = items_between(*member, turn->start, member->items.size());
  block.bubbles = turn_reply_pieces(items);
  turn_files(items, block.images, block.documents, c.work_folder, c.remote_device.has_value());
  // A negative clock is passed as none, because the cast to unsigned would turn it into a huge
  // time.
  block.files_window =
      live_reply_window(now >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(now)) : std::nullopt, turn_may_write(items));
  block.status = bot_status_text(items);
  return block;
}

// A number that moves as the busy bots write, built from sizes without copying any text. One busy
// bot with two items, a reply of 5 bytes and a tool title of 3, gives 1000003 + 2 * 1024 + 8 =
// 1002059. A bot whose turn is not found adds only its share of the busy count.
uint64_t live_signature(const MirrorState& s, uint64_t chat, const std::vector<std::string>& busy) {
  uint64_t sig = 1000003ull * busy.size();
  for (const std::string& bot : busy) {
    const std::optional<MemberTurn> turn = hub_member_turn(s, chat, bot);
    const core::Thread* member = turn ? mirror_thread(s, turn->thread) : nullptr;
    if (!member || turn->start > member->items.size()) continue;
    sig += 1024ull * (member->items.size() - turn->start);
    for (std::size_t i = turn->start; i < member->items.size(); ++i) {
      const core::ChatItem& item = member->items[i];
      if (const auto* a = item.get<core::AssistantItem>()) sig += a->text.size();
      else if (const auto* t = item.get<core::ToolItem>()) sig += t->title.size();
    }
  }
  return sig;
}

}  // namespace

// Splits a turn's text into bubbles, section by section. Texts "Hi" and "there", a tool call, then
// "Done" make two sections, "Hi\n\nthere" and "Done", each cleaned and split on its own. Item
// kinds other than tools, approvals and assistant texts neither add text nor end a section.
std::vector<std::string> turn_reply_pieces(const std::vector<core::ChatItem>& items) {
  std::vector<std::string> out;
  // Views into the texts of `items`, which must not change until the last flush.
  std::vector<std::string_view> pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (i) joined += "\n\n";
      joined.append(pending[i]);
    }
    // Cleared before the early return below, so that a section with nothing to show does not leak
    // into the next one.
    pending.clear();
    const ShapedText text = strip_reply_control_tags(joined);
    if (base::trim_unicode_space(text.str()).empty() || core::is_pass_reply(text.str())) return;
    for (std::string& piece : core::bot_reply_bubbles(text.str()))
      if (reply_bubble_shows(piece)) out.push_back(std::move(piece));
  };
  for (const core::ChatItem& item : items) {
    if (item.is<core::ToolItem>() || item.is<core::ApprovalItem>()) {
      flush();
    } else if (const auto* a = item.get<core::AssistantItem>()) {
      // Error texts are skipped without ending the section, so the texts on both sides of one are
      // still joined.
      if (core::extract_json_error_message(a->text)) continue;
      if (!base::trim_unicode_space(a->text).empty()) pending.push_back(a->text);
    }
  }
  // The text after the last tool call has no later item to end it.
  flush();
  return out;
}

bool reply_bubble_shows(std::string_view bubble) {
  const std::string_view t = base::trim_unicode_space(bubble);
  if (t.empty() || core::is_pass_reply(t)) return false;
  // A bare comment: "<!--", then "-->" with only white space after it.
  if (t.starts_with("<!--")) {
    // The search starts behind the four opening characters, so the dashes of "<!-->" are not taken
    // for a closing mark. "<!-- a --> b" has text after the comment and is shown.
    const size_t end = t.find("-->", 4);
    if (end != std::string_view::npos && base::trim_unicode_space(t.substr(end + 3)).empty()) return false;
  }
  return true;
}

// A new topic gets "New topic" with the time, a scheduled task's message the time alone, any other
// message nothing. When `at` is 0 or the time has no label, a new topic keeps its bare title and a
// task gets no divider.
std::optional<std::string> message_divider_label(bool new_topic, bool task_message, int64_t at, int64_t now) {
  if (at != 0) {
    const std::string time = core::format_time_label(at, now);
    if (!time.empty()) {
      if (new_topic) return core::i18n_translate_owned("New topic") + " \u00b7 " + time;
      if (task_message) return time;
      return std::nullopt;
    }
  }
  if (new_topic) return core::i18n_translate_owned("New topic");
  return std::nullopt;
}

// Equal keys stand for rows that look the same. The margins count too, since a row's gap can
// change while its text does not. A newly drawn field has to be added here, or its changes leave
// the key as it was.
uint64_t BotConversationRow::key() const {
  KeyHash h;
  h.add(id);
  h.add(static_cast<uint64_t>(margin_top));
  h.add(static_cast<uint64_t>(margin_bottom));
  h.add(text);
  for (const auto& p : images) h.add(p.string());
  for (const auto& p : documents) h.add(p.string());
  for (const auto& p : image_files) h.add(p.string());
  h.add(origin.value_or(""));
  // The control character stands for "no label", which keeps it apart from an empty label.
  h.add(task_label.value_or("\x01"));
  h.add(sender ? sender->id + "\x01" + sender->name + "\x01" + sender->avatar : std::string("\x02"));
  h.add(sender_name);
  // Two flags in one number from 0 to 3: a header without an error is 2, an error without a header
  // is 1.
  h.add(static_cast<uint64_t>(header) * 2 + static_cast<uint64_t>(error));
  for (const auto& b : bubbles) h.add(b);
  h.add(time_label);
  for (const auto& e : exchanges) {
    auto json = codec::to_json(e);
    // An exchange that can't be written as JSON still adds an empty text, so the number of
    // exchanges counts.
    h.add(json.ok() ? std::string_view(*json) : std::string_view());
  }
  h.add(reply.value_or("\x01"));
  h.add(static_cast<uint64_t>(reply_failed));
  h.add(replier);
  if (peer) h.add(peer->name + "\x01" + peer->bot_id.value_or("\x02") + "\x01" + peer->avatar.value_or("\x02"));
  h.add(sender_chat.value_or(0));
  return h.done();
}

// Takes in the bot's name and avatar as well as the growing content, so a renamed bot changes the
// key too.
uint64_t LiveBlock::key() const {
  KeyHash h;
  h.add(id);
  h.add(bot.name + "\x01" + bot.avatar);
  for (const auto& b : bubbles) h.add(b);
  for (const auto& p : images) h.add(p.string());
  for (const auto& p : documents) h.add(p.string());
  for (const auto& p : image_files) h.add(p.string());
  h.add(status);
  for (const auto& e : exchanges) {
    auto json = codec::to_json(e);
    h.add(json.ok() ? std::string_view(*json) : std::string_view());
  }
  return h.done();
}

namespace {

// One reply's bubbles through the scan; left as they are while a fact is
// missing.
bool scan_bubbles(const BotConversation& c, const ReplyWindow& window, const ReplyFilesScan& scan,
                  std::vector<std::string>& bubbles, std::vector<std::filesystem::path>& images,
                  std::vector<std::filesystem::path>& documents) {
  // Both pointers are followed unchecked: the caller must set `facts` and `missing`.
  const FileFactLookup& facts = *scan.facts;
  std::vector<std::filesystem::path>& missing = *scan.missing;
  ReplyScanContext ctx;
  ctx.base_folder = c.work_folder;
  ctx.home = scan.home;
  ctx.app_home = scan.app_home;
  ctx.remote = c.remote_device.has_value();
  ctx.window = window;
  ctx.facts = facts;
  // The scan works on copies, so a run that stops for a missing fact leaves the caller's lists
  // untouched and can be repeated.
  ctx.images = images;
  ctx.documents = documents;
  // On another device the files the texts name that the turn wrote are
  // cards too, found by their times there.
  if (ctx.remote && scan.device_times && *scan.device_times)
    for (auto& p : scan_remote_reply(bubbles, c.work_folder, window, ctx.images, ctx.documents, *scan.device_times))
      ctx.images.push_back(std::move(p));
  std::vector<std::string> kept;
  // Each bubble is a copy as well, because the filter is given it by reference and the original is
  // needed for another run.
  for (std::string b : bubbles)
    if (filter_reply_bubble(ctx, b)) kept.push_back(std::move(b));
  // Paths still to be looked up go to the caller's list once each, and false asks for another scan
  // when their facts are known.
  if (!ctx.missing.empty()) {
    for (auto& p : ctx.missing)
      if (std::find(missing.begin(), missing.end(), p) == missing.end()) missing.push_back(std::move(p));
    return false;
  }
  // The three results are replaced together, only after a complete scan.
  bubbles = std::move(kept);
  images = std::move(ctx.images);
  documents = std::move(ctx.documents);
  return true;
}

}  // namespace

// Rows of other kinds and error rows have nothing to scan and count as done at once.
bool scan_row_files(const BotConversation& c, const ReplyFilesScan& scan, BotConversationRow& row) {
  if (row.kind != BotConversationRow::Kind::Bot || !row.scan_files) return true;
  return scan_bubbles(c, row.files_window, scan, row.bubbles, row.images, row.documents);
}

// Unlike a row, a live block is scanned whatever it holds; false again means that facts are
// missing.
bool scan_live_files(const BotConversation& c, const ReplyFilesScan& scan, LiveBlock& block) {
  return scan_bubbles(c, block.files_window, scan, block.bubbles, block.images, block.documents);
}

// A chat on this device uses its thread's own work folder. On another device the first that exists
// wins: the group's folder, the project, then the bot's folder as the lookup finds it. None is a
// valid answer, as when no lookup is given.
std::optional<std::filesystem::path> chat_work_folder(const core::Thread& t, const BotFolderLookup& bot_folder) {
  if (!t.machine) return core::thread_work_dir(t);
  if (t.group) {
    if (auto own = t.group->folder()) return own;
  }
  if (t.project) return t.project;
  if (t.bot && bot_folder) return bot_folder(*t.machine, *t.bot);
  return std::nullopt;
}

// None when the thread is not in the mirror or carries no group data. A chat with a single bot has
// that data too; it differs in having `bot` set, which makes is_group false.
std::optional<BotConversation> bot_conversation(const MirrorState& s, uint64_t thread, int64_t now,
                                                const BotFolderLookup& bot_folder) {
  const core::Thread* t = mirror_thread(s, thread);
  if (!t || !t->group) return std::nullopt;
  BotConversation c;
  c.thread = thread;
  c.is_group = !t->bot;
  c.remote_device = t->machine;
  c.work_folder = chat_work_folder(*t, bot_folder);
  c.title = core::display_thread_title(t->title);
  const std::vector<core::Bot> bots = mirror_bots(s);
  // Keeps the order of the chat's ids and drops ids without a known bot, so later lookups in
  // chat_bots can fail.
  for (const std::string& id : core::chat_bot_ids(*t->group))
    if (const core::Bot* b = find_bot(bots, id)) c.chat_bots.push_back(*b);
  c.busy_bots = hub_thread_group(s, thread);
  c.live_signature = live_signature(s, thread, c.busy_bots);

  const std::vector<core::GroupMessage> messages = core::chat_messages(*t->group);
  c.message_count = messages.size();
  if (c.is_group && messages.empty()) {
    BotConversationRow intro(BotConversationRow::Kind::Intro);
    intro.id = "group-intro";
    intro.text = c.title;
    for (const core::Group& g : mirror_groups(s))
      if (t->group->group() == g.id) intro.sender_name = trimmed(g.description);
    c.rows.push_back(std::move(intro));
  }

  // The message indexes where a later topic begins. Topics from 0, 5 and 9 give 5 and 9: the first
  // is passed over, and a single topic gives none. An entry without an unsigned `from` is ignored.
  std::vector<std::size_t> topic_starts;
  if (const codec::Value* topics = t->group->value.is_object() ? t->group->value.find("topics") : nullptr;
      topics && topics->is_array() && topics->as_array().size() >= 2) {
    for (std::size_t k = 1; k < topics->as_array().size(); ++k)
      if (const codec::Value* from = topics->as_array()[k].find("from"); from && from->is_u64())
        topic_starts.push_back(from->as_u64());
  }

  // The last message that produced a row, or null after a divider, so that the row below a divider
  // is never grouped with the one above it.
  const core::GroupMessage* previous = nullptr;
  bool skip_next = false;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const core::GroupMessage& m = messages[i];
    // This message was already shown as the reply inside the peer row before it.
    if (skip_next) {
      skip_next = false;
      continue;
    }
    const bool topic_start =
        i > 0 && std::find(topic_starts.begin(), topic_starts.end(), i) != topic_starts.end();
    const bool task_message = !m.from && m.task;
    if (auto label = message_divider_label(topic_start, task_message, static_cast<int64_t>(m.at), now)) {
      BotConversationRow divider(BotConversationRow::Kind::Divider);
      divider.id = "divider-" + std::to_string(i);
      divider.index = i;
      divider.text = *label;
      // The first message has no top margin, so its divider brings the gap below itself; later
      // rows bring their own.
      if (i == 0) divider.margin_bottom = kRowGap;
      else divider.margin_top = 22;
      c.rows.push_back(std::move(divider));
      previous = nullptr;
    }
    // The times are unsigned, so a message dated before the previous one counts as a gap of 0
    // instead of wrapping round.
    const bool grouped = previous && previous->from == m.from &&
                         (m.at > previous->at ? m.at - previous->at : 0) < kGroupWindowSecs;
    const int margin = i == 0 ? 0 : grouped ? kGroupedGap : kRowGap;
    if (m.from) {
      BotConversationRow row(BotConversationRow::Kind::Bot);
      row.id = "group-message-" + std::to_string(i);
      row.index = i;
      row.margin_top = margin;
      if (const core::Bot* b = find_bot(c.chat_bots, m.from)) row.sender = *b;
      row.header = c.is_group && !grouped;
      row.exchanges = exchanges_of(m);
      row.images = m.images;
      // Must follow the line that sets row.images, as it merges those with the turn's images.
      fill_answer(s, c, m, now, row);
      row.scan_files = !row.error;
      // An answer with nothing to show makes no row and leaves `previous` alone, so the messages
      // around it can still be grouped.
      if (row.bubbles.empty() && row.images.empty() && row.exchanges.empty()) continue;
      c.rows.push_back(std::move(row));
      previous = &m;
    } else if (m.peer_from) {
      BotConversationRow row(BotConversationRow::Kind::Peer);
      row.id = "peer-message-" + std::to_string(i);
      row.index = i;
      row.margin_top = margin;
      row.sender_name = m.peer_from->name;
      row.peer = m.peer_from;
      row.text = m.text;
      const core::Bot* replier = nullptr;
      // The next message is folded into this row as its reply when a bot wrote it and it has no
      // exchanges or images, which this row would not show.
      if (i + 1 < messages.size()) {
        const core::GroupMessage& next = messages[i + 1];
        if (next.from && next.direct_messages.empty() && next.images.empty()) {
          row.reply = core::bot_split_bubbles(strip_reply_control_tags(next.text).str());
          row.reply_failed = next.error;
          replier = find_bot(c.chat_bots, next.from);
          skip_next = true;
        }
      }
      // Without a reply, or with one from a bot not in the chat, the chat's first bot is named;
      // with no bots at all, the plain word "Bot".
      if (!replier && !c.chat_bots.empty()) replier = &c.chat_bots.front();
      row.replier = replier ? replier->name : core::i18n_translate_owned("Bot");
      // The sender's own chat: its bot's first thread outside a group.
      if (m.peer_from->bot_id)
        for (const core::Thread& other : s.store.threads)
          if (other.bot == *m.peer_from->bot_id && !other.member_of) {
            row.sender_chat = other.id;
            break;
          }
      c.rows.push_back(std::move(row));
      previous = &m;
    } else {
      if (base::trim_unicode_space(m.text).empty() && m.images.empty()) continue;
      BotConversationRow row = user_row(s, m, i);
      row.margin_top = margin;
      c.rows.push_back(std::move(row));
      previous = &m;
    }
  }
  // Busy bots that are not among the chat's bots get no block.
  for (const std::string& id : c.busy_bots)
    if (const core::Bot* b = find_bot(c.chat_bots, id)) c.live.push_back(live_block(s, c, *b, now));
  return c;
}

}  // namespace mirvane::desktop
