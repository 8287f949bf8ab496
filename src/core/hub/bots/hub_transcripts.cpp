#include "core/hub/bots/hub_transcripts.h"

#include "core/model/threads/chat.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/group_transcript.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bot_state/hub_chat_texts.h"
#include "core/model/threads/thread_paths.h"

#include <memory>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

// A group chat's transcript as the writer's thread renders it, once for
// every member's file. The hub changes it only before it is started, and
// takes its messages for the next one once it is rendered, under `mu`.
struct GroupTranscriptRender {
  std::mutex mu;
  bool started = false;
  bool rendered = false;
  codec::Value messages;
  std::vector<Bot> bots;
  std::string title;
  int64_t start = 0;
  // The file name and the members it is written for.
  std::string stem;
  std::vector<std::string> members;
  std::once_flag once;
  std::string text;
};

namespace {

void queue(HubState& s, const std::string& bot, const std::string& stem, std::string text) {
  auto dir = app_bots_dir(bot);
  if (!dir.ok()) return;
  if (!s.transcripts) s.transcripts = std::make_shared<TranscriptWriter>();
  s.transcripts->write(*dir / "transcripts" / (stem + ".md"), std::move(text), bot);
}

// A thread without a creation key has its creation time in milliseconds as
// its id.
std::optional<int64_t> start_from_id(const Thread& t) {
  if (t.creation_key) return std::nullopt;
  return static_cast<int64_t>(t.id / 1000);
}

void write_topic(HubState& s, const std::string& bot, const Chat& chat) {
  const std::optional<Topic> topic = chat_last_topic(chat);
  if (!topic) return;
  const Thread* thread = hub_state_thread(s, topic->thread);
  if (!thread) return;
  const auto messages = hub_chat_messages(s, chat);
  const size_t from = std::min<size_t>(topic->from, messages.size());
  const std::vector<GroupMessage> range(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end());
  std::string title;
  for (const auto& m : range)
    if (!m.from) {
      title = text_title_line(m.text);
      break;
    }
  int64_t start = static_cast<int64_t>(thread->updated_at);
  if (auto id = start_from_id(*thread)) start = *id;
  else if (!range.empty()) start = static_cast<int64_t>(range.front().at);
  queue(s, bot, transcript_file_stem("", thread->id, start),
        transcript_markdown(title, start, topic_transcript_entries(range)));
}

}  // namespace

void hub_write_chat_transcripts(HubState& s, uint64_t id) {
  Thread* t = hub_state_thread(s, id);
  if (!t || !t->group) return;
  const Chat& chat = *t->group;
  if (t->bot) {
    write_topic(s, *t->bot, chat);
    return;
  }
  // The start is known here unless it is the first message's time; the
  // stem names it, so only that case reads the first message here.
  const codec::Value* list = chat_message_list(chat);
  int64_t start = static_cast<int64_t>(t->updated_at);
  if (auto from_id = start_from_id(*t)) {
    start = *from_id;
  } else {
    const auto groups = hub_groups(s);
    const auto named = t->group->group();
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return named == x.id; });
    if (g != groups.end()) {
      start = static_cast<int64_t>(g->created_at);
    } else if (list && !list->as_array().empty()) {
      if (auto first = GroupMessage::from_json_value(list->as_array().front()); first.ok())
        start = static_cast<int64_t>(first->at);
    }
  }
  // The text is made once for every member's file, on the writer's thread:
  // a post costs the hub its messages, not their rendering. While the last
  // post's rendering waits unstarted, it is brought up to date in place, so
  // a run of posts copies the chat's messages once.
  const std::string stem = transcript_file_stem("group-", t->id, start);
  const std::vector<std::string> bots = chat_bot_ids(chat);
  std::shared_ptr<GroupTranscriptRender> last = s.group_renders[id].lock();
  std::shared_ptr<GroupTranscriptRender> render;
  codec::Value messages;
  if (last) {
    std::lock_guard lock(last->mu);
    if (!last->started && last->stem == stem && last->members == bots) {
      render = last;  // its jobs are superseded below
    } else if (last->rendered) {
      // The writer is done with its messages: the new rendering takes them
      // over and brings them up to date.
      messages = std::move(last->messages);
    }
  }
  auto fill = [&](GroupTranscriptRender& r) {
    if (list) {
      r.messages.assign_changed(*list);
      // A long answer kept by reference is written whole.
      resolve_message_texts(r.messages, hub_thread_lookup(s));
    } else {
      r.messages = codec::Value();
    }
    r.bots = hub_bots(s);
    r.title = "Group chat: " + t->title;
    r.start = start;
  };
  if (render) {
    std::lock_guard lock(render->mu);
    fill(*render);
  } else {
    render = std::make_shared<GroupTranscriptRender>();
    render->messages = std::move(messages);
    fill(*render);
    render->stem = stem;
    render->members = bots;
    s.group_renders[id] = render;
  }
  for (const auto& b : bots) {
    auto dir = app_bots_dir(b);
    if (!dir.ok()) continue;
    if (!s.transcripts) s.transcripts = std::make_shared<TranscriptWriter>();
    s.transcripts->write_rendered(
        *dir / "transcripts" / (stem + ".md"),
        [render] {
          std::call_once(render->once, [&] {
            {
              // From here on the hub leaves this rendering alone.
              std::lock_guard lock(render->mu);
              render->started = true;
            }
            auto read = group_messages_from(render->messages, 0);
            const std::vector<GroupMessage> messages = read.ok() ? std::move(read).value() : std::vector<GroupMessage>{};
            render->text = transcript_markdown(render->title, render->start,
                                               group_transcript_lines(messages, render->bots));
            std::lock_guard lock(render->mu);
            render->rendered = true;
          });
          return render->text;
        },
        b);
  }
}

}  // namespace mirvane::core
