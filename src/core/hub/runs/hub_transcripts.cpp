/*
 * Keeps Markdown transcripts of chats in the folders of the bots that take part. A bot's private
 * chat yields one file for its newest topic, while a group chat yields the same text in each
 * listed bot's folder. The start time is settled first, because it goes into both the file name
 * and the text. Files go through one writer, created on first use and kept in the hub state; group
 * text is rendered later from a snapshot, so it needs no hub state by then.
 */
#include "core/hub/runs/hub_transcripts.h"

#include "core/model/bots/chat.h"
#include "core/model/bots/group_transcript.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/bots/hub_chat_texts.h"
#include "core/model/threads/thread_paths.h"

#include <memory>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A bot whose folder cannot be resolved gets no transcript, and the caller is not told.
void queue(HubState& s, const std::string& bot, const std::string& stem, std::string text) {
  auto dir = app_bots_dir(bot);
  if (!dir.ok()) return;
  if (!s.transcripts) s.transcripts = std::make_shared<TranscriptWriter>();
  s.transcripts->write(*dir / "transcripts" / (stem + ".md"), std::move(text), bot);
}

// A thread without a creation key has its creation time in milliseconds as
// its id.
std::optional<int64_t> start_from_id(const Thread& t) {
  // Milliseconds become whole seconds: id 1700000000123 gives 1700000000. With a creation key the
  // id says nothing about time, so the caller needs another source.
  if (t.creation_key) return std::nullopt;
  return static_cast<int64_t>(t.id / 1000);
}

// Only the last topic is written; files of earlier topics are left alone. A topic that cannot be
// read, or whose thread is gone, writes nothing.
void write_topic(HubState& s, const std::string& bot, const codec::Value& chat) {
  const codec::Value* list = chat.find("topics");
  if (!list || !list->is_array() || list->as_array().empty()) return;
  auto topic = Topic::from_json_value(list->as_array().back());
  if (!topic.ok()) return;
  const Thread* thread = hub_state_thread(s, topic->thread);
  if (!thread) return;
  const auto messages = hub_chat_messages(s, chat);
  // The topic's start may lie past the end of the messages: 12 with 10 messages is cut to 10,
  // giving an empty range instead of an invalid iterator.
  const size_t from = std::min<size_t>(topic->from, messages.size());
  const std::vector<GroupMessage> range(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end());
  std::string title;
  for (const auto& m : range)
    if (!m.from) {
      title = text_title_line(m.text);
      break;
    }
  // The last update is only the fallback, for a thread with a creation key and no messages in
  // range.
  int64_t start = static_cast<int64_t>(thread->updated_at);
  if (auto id = start_from_id(*thread)) start = *id;
  else if (!range.empty()) start = static_cast<int64_t>(range.front().at);
  queue(s, bot, transcript_file_stem("", thread->id, start),
        transcript_markdown(title, start, topic_transcript_entries(range)));
}

}  // namespace

// Does nothing for an unknown id or a thread without a chat.
void hub_write_chat_transcripts(HubState& s, uint64_t id) {
  Thread* t = hub_state_thread(s, id);
  if (!t || !t->group) return;
  const codec::Value& chat = t->group->object();
  if (t->bot) {
    write_topic(s, *t->bot, chat);
    return;
  }
  // The start is known here unless it is the first message's time; the
  // stem names it, so only that case reads the first message here.
  const codec::Value* list = chat.find("messages");
  int64_t start = static_cast<int64_t>(t->updated_at);
  if (auto from_id = start_from_id(*t)) {
    start = *from_id;
  } else {
    const auto groups = hub_groups(s);
    const auto named = t->group->group();
    // A chat that names no group matches none here and falls through to its first message.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return named == x.id; });
    if (g != groups.end()) {
      start = static_cast<int64_t>(g->created_at);
    } else if (list && list->is_array() && !list->as_array().empty()) {
      if (auto first = GroupMessage::from_json_value(list->as_array().front()); first.ok())
        start = static_cast<int64_t>(first->at);
    }
  }
  // The text is made once for every member's file, on the writer's thread:
  // a post costs the hub a copy of the messages, not their rendering.
  struct Render {
    // Owned copies, because the writer's thread must not reach into hub state that may have
    // changed since.
    codec::Value messages;
    std::vector<Bot> bots;
    std::string title;
    int64_t start = 0;
    std::once_flag once;
    std::string text;
  };
  auto render = std::make_shared<Render>();
  if (list) {
    render->messages = *list;
    // Done before the hand-over, since looking up threads needs the hub state.
    resolve_message_texts(render->messages, hub_thread_lookup(s));
  }
  render->bots = hub_bots(s);
  render->title = "Group chat: " + t->title;
  render->start = start;
  const std::string stem = transcript_file_stem("group-", t->id, start);
  std::vector<std::string> bots;
  if (const codec::Value* list = chat.find("bots"); list && list->is_array())
    for (const auto& b : list->as_array())
      if (b.is_string()) bots.push_back(b.as_string());
  for (const auto& b : bots) {
    auto dir = app_bots_dir(b);
    // One bot without a folder does not keep the others from getting their file.
    if (!dir.ok()) continue;
    if (!s.transcripts) s.transcripts = std::make_shared<TranscriptWriter>();
    s.transcripts->write_rendered(
        *dir / "transcripts" / (stem + ".md"),
        [render] {
          // Whichever file is written first renders the text and uses up the messages; the later
          // ones must reuse the result, as the messages have been moved out. Messages that cannot
          // be read give a transcript without any.
          std::call_once(render->once, [&] {
            auto read = group_messages_from_json_value(std::move(render->messages));
            const std::vector<GroupMessage> messages = read.ok() ? std::move(read).value() : std::vector<GroupMessage>{};
            render->text = transcript_markdown(render->title, render->start,
                                               group_transcript_lines(messages, render->bots));
          });
          return render->text;
        },
        b);
  }
}

}  // namespace mirvane::core
