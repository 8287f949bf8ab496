#include "device_cli/thread_feed.h"

#include "base/visible_text.h"
#include "base/codec/codec.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ui_cards/card_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// How many of a running thread's last items the list reads for approvals.
constexpr std::uint64_t kApprovalLookback = 50;

bool task_running(const Live& live) {
  return std::any_of(live.tasks.begin(), live.tasks.end(),
                     [](const auto& t) { return t.running(); });
}

bool busy(const Live& live) { return live.running || !live.pending.empty() || task_running(live); }


// Whether the thread's turn has started: the agent queued a prompt behind
// it, or the items hold a user message after the last turn's end (items
// that reach back to neither, the tail of a long turn, count as started).
// A thread that runs without one is starting the turn of a prompt still
// queued: its agent session is busy, the turn has not begun.
bool turn_started(const Live& live, const std::vector<ChatItem>& items) {
  for (const auto& p : live.pending)
    if (p.state == "queued") return true;
  if (items.empty()) return false;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->is<TurnEnd>()) return false;
    if (it->is<UserMessage>()) return true;
  }
  return true;
}

// The lines of a tool's output shown under it; the rest is counted.
constexpr size_t kToolOutputLines = 3;

void append_indented_lines(std::string& out, std::string_view text, size_t most) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t nl = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  // One line more is shown rather than counted.
  if (lines.size() == most + 1) ++most;
  for (size_t i = 0; i < std::min(most, lines.size()); ++i) {
    out += "    ";
    out += lines[i];
    out += '\n';
  }
  if (lines.size() > most)
    out += "    \u2026 " +
           i18n_translate_fmt("{count} more lines", {{"count", std::to_string(lines.size() - most)}}) +
           "\n";
}

std::string padded(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

void write_text(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

std::string_view text_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.find(key);
  return m && m->is_string() ? std::string_view(m->as_string()) : std::string_view();
}

}  // namespace

std::vector<const ApprovalItem*> thread_open_approvals(const Live& live, const std::vector<ChatItem>& items) {
  std::vector<const ApprovalItem*> out;
  if (!live.running) return out;
  for (const auto& item : items)
    if (const auto* a = item.get<ApprovalItem>(); a && !a->decision) out.push_back(a);
  return out;
}

std::string approve_command_line(std::uint64_t id, const ApprovalItem& approval) {
  return "mirvane approve " + std::to_string(id) + " " + approval.request_id +
         " allow|allow_session|deny\n";
}

std::string_view thread_state_label(const Live& live, const std::vector<ChatItem>& items) {
  if (!thread_open_approvals(live, items).empty()) return "approval";
  if (live.running && !live.pending.empty() && !turn_started(live, items)) return "queued";
  return thread_state_label(live);
}

std::string_view thread_state_label(const Live& live) {
  if (live.running) return "running";
  if (!live.pending.empty()) return "queued";
  if (task_running(live)) return "background";
  return "idle";
}

std::optional<codec::Value> thread_list_entry(const Update& update) {
  if (!update.meta) return std::nullopt;
  const Thread& t = *update.meta;
  codec::Value e = codec::Value::object();
  e.set("id", t.id);
  e.set("title", t.title);
  e.set("project", t.project ? codec::Value(t.project->string()) : codec::Value());
  e.set("agent", t.agent);
  e.set("workspace", t.workspace ? codec::Value(*t.workspace) : codec::Value());
  e.set("archived", t.settled);
  e.set("updated_at", t.updated_at);
  e.set("state", thread_state_label(update.live, update.items));
  return e;
}

base::Result<std::vector<codec::Value>> thread_ops_changes(const TargetDevice& device, bool all) {
  auto params = json_object({{"epoch", ""}, {"cursor", 0}});
  MIRVANE_TRY(reply, device_call(device, "threads.changes", params));
  std::vector<Update> updates;
  if (reply.is_object()) {
    if (codec::Value* list = reply.find("updates")) {
      MIRVANE_TRY(read, codec::from_value<std::vector<Update>>(std::move(*list)));
      updates = std::move(read);
    }
  }
  std::erase_if(updates, [&](const Update& u) { return !u.meta || (!all && u.meta->settled); });
  std::stable_sort(updates.begin(), updates.end(), [](const Update& a, const Update& b) {
    return a.meta->updated_at > b.meta->updated_at;
  });
  std::vector<codec::Value> entries;
  entries.reserve(updates.size());
  for (auto& u : updates) {
    // A running thread may be waiting for an approval: its last items say.
    if (u.live.running) {
      const std::uint64_t from = u.len > kApprovalLookback ? u.len - kApprovalLookback : 0;
      auto tail = device_call(device, "threads.fetch", json_object({{"id", u.id}, {"from", from}}));
      if (tail.ok() && tail->is_object())
        if (auto read = codec::from_value<Update>(std::move(*tail)); read.ok()) u.items = std::move(read->items);
    }
    if (auto e = thread_list_entry(u)) entries.push_back(std::move(*e));
  }
  return entries;
}

std::string thread_list_text(const std::vector<codec::Value>& entries) {
  std::string out;
  for (const auto& e : entries) {
    const codec::Value* id = e.find("id");
    out += id && id->is_u64() ? std::to_string(id->as_u64()) : std::string();
    out += "  ";
    out += padded(text_member(e, "state"), 10);
    out += ' ';
    std::string_view project = text_member(e, "project");
    if (auto slash = project.rfind('/'); slash != std::string_view::npos)
      project.remove_prefix(slash + 1);
    out += padded(base::visible_text(project), 20);
    out += ' ';
    out += base::visible_text(text_member(e, "title"));
    out += '\n';
  }
  return out;
}

namespace {

base::Error no_thread_there(std::uint64_t id) {
  return base::Error(i18n_translate_fmt("no thread {id} there", {{"id", std::to_string(id)}}));
}

// The thread's update, or none when the device's feed does not hold it.
base::Result<std::optional<Update>> fetch_if_there(const TargetDevice& device, std::uint64_t id) {
  MIRVANE_TRY(reply, device_call(device, "threads.fetch", json_object({{"id", id}})));
  if (reply.is_null()) return std::optional<Update>();
  MIRVANE_TRY(update, codec::from_value<Update>(std::move(reply)));
  return std::optional<Update>(std::move(update));
}

}  // namespace

base::Result<Update> thread_ops_fetch(const TargetDevice& device, std::uint64_t id) {
  MIRVANE_TRY(update, fetch_if_there(device, id));
  if (!update) return no_thread_there(id);
  return std::move(*update);
}

base::Status thread_ops_check_there(const TargetDevice& device, std::uint64_t id) {
  MIRVANE_TRY(reply, device_call(device, "threads.fetch", json_object({{"id", id}, {"max_bytes", std::uint64_t{1}}})));
  const codec::Value* deleted = reply.is_object() ? reply.find("deleted") : nullptr;
  if (reply.is_null() || (deleted && deleted->is_bool() && deleted->as_bool()))
    return no_thread_there(id);
  return base::ok_status();
}

std::string thread_ops_format_text(const std::vector<ChatItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (const auto* u = item.get<UserMessage>()) {
      out += "\u203a " + u->text + "\n\n";
    } else if (const auto* a = item.get<AssistantItem>()) {
      out += ui_cards_to_plain_text(a->text) + "\n\n";
    } else if (const auto* t = item.get<ToolItem>()) {
      out += "  \u00b7 " + t->title + "\n";
      if (t->detail && !t->detail->empty() && *t->detail != t->title)
        append_indented_lines(out, *t->detail, 1);
      if (t->output && !t->output->empty()) append_indented_lines(out, *t->output, kToolOutputLines);
    } else if (const auto* a = item.get<ApprovalItem>()) {
      out += "  ? " + a->title;
      out += a->decision ? ": " + *a->decision : " [" + a->request_id + "]";
      out += "\n";
    } else if (const auto* h = item.get<HandoffItem>()) {
      out += "  \u2192 " + h->to_label + "\n";
    } else if (const auto* e = item.get<ErrorItem>()) {
      out += "error: " + e->text + "\n\n";
    }
  }
  return out;
}

std::string thread_view_text(const Update& update) {
  std::string out;
  if (update.meta) {
    out += "# " + update.meta->title + "\n";
    if (update.meta->project)
      out += update.meta->project->string() + " \u00b7 " + update.meta->agent + "\n";
    out += "\n";
  }
  out += thread_ops_format_text(update.items);
  for (const auto& p : update.live.pending) {
    out += i18n_translate_fmt("queued: {text}", {{"text", p.message.text}}) + "\n";
    if (p.error) out += "  error: " + *p.error + "\n";
  }
  if (!update.live.pending.empty()) out += "\n";
  out += thread_state_label(update.live, update.items);
  out += "\n";
  for (const ApprovalItem* a : thread_open_approvals(update.live, update.items))
    out += approve_command_line(update.id, *a);
  return out;
}

base::Result<std::string> thread_view_json(const Update& update) {
  return codec::to_json(update, codec::Style::indented);
}

std::string turn_reply_text(const std::vector<ChatItem>& items, size_t count) {
  count = std::min(count, items.size());
  size_t start = 0;
  for (size_t i = count; i > 0; --i) {
    if (items[i - 1].is<UserMessage>()) {
      start = i;
      break;
    }
  }
  std::string out;
  bool any = false;
  for (size_t i = start; i < count; ++i) {
    std::string text;
    if (const auto* a = items[i].get<AssistantItem>()) text = ui_cards_to_plain_text(a->text);
    else if (const auto* e = items[i].get<ErrorItem>()) text = "error: " + e->text;
    else continue;
    if (any) out += "\n\n";
    out += text;
    any = true;
  }
  return out;
}

namespace {

// Waits for the device's feed to change: its long poll ("threads.changes"
// from the last cursor, which the service answers once anything changed,
// or after a while), or `interval` where the device answers none.
class FeedFollower {
 public:
  FeedFollower(const TargetDevice& device, bool long_poll) : device_(device), long_poll_(long_poll) {
    // The cursor is taken before the thread is first read, so a change in
    // between ends the first wait at once.
    if (long_poll_) poll();
  }
  void wait(std::chrono::milliseconds interval) {
    // A feed still at cursor 0 is not held by the service: no long poll yet.
    if (long_poll_ && cursor_ != 0 && poll()) return;
    std::this_thread::sleep_for(interval);
    if (long_poll_ && cursor_ == 0) poll();
  }

 private:
  bool poll() {
    auto reply = device_call(device_, "threads.changes", json_object({{"epoch", epoch_}, {"cursor", cursor_}}));
    const codec::Value* epoch = reply.ok() && reply->is_object() ? reply->find("epoch") : nullptr;
    const codec::Value* cursor = reply.ok() && reply->is_object() ? reply->find("cursor") : nullptr;
    if (!epoch || !epoch->is_string() || !cursor || !cursor->is_u64()) {
      long_poll_ = false;
      return false;
    }
    epoch_ = epoch->as_string();
    cursor_ = cursor->as_u64();
    return true;
  }

  const TargetDevice& device_;
  bool long_poll_;
  std::string epoch_;
  std::uint64_t cursor_ = 0;
};

}  // namespace

base::Result<TurnWaitResult> thread_ops_wait_for_turn(const TargetDevice& device, std::uint64_t id,
                                                      std::string_view turn_id,
                                                      const TurnWait& wait) {
  const auto start = std::chrono::steady_clock::now();
  // A wait with a limit or a way to give up keeps to its interval; the
  // others follow the feed.
  const bool follow = !wait.limit && !wait.cancel;
  FeedFollower follower(device, follow);
  // A thread made a moment ago reaches the feed shortly after.
  const auto appear_by = start + std::chrono::seconds(3);
  bool first = true;
  for (;;) {
    // Following, the thread is read at once; else after each interval.
    if (!first || !follow) follower.wait(wait.interval);
    first = false;
    if (wait.cancel && wait.cancel->load()) return TurnWaitResult{};
    MIRVANE_TRY(maybe, fetch_if_there(device, id));
    if (!maybe) {
      if (std::chrono::steady_clock::now() >= appear_by) return no_thread_there(id);
      continue;
    }
    Update update = std::move(*maybe);
    if (wait.on_update) wait.on_update(update);
    for (const auto& ended : update.live.ended) {
      if (ended.turn_id != turn_id) continue;
      size_t bound = update.items.size();
      if (ended.items_end && *ended.items_end < bound) bound = static_cast<size_t>(*ended.items_end);
      return TurnWaitResult{true, turn_reply_text(update.items, bound), ended.error};
    }
    bool queued = false;
    for (const auto& pending : update.live.pending) {
      if (pending.turn_id != turn_id) continue;
      if (pending.error)
        return base::Error(
            i18n_translate_fmt("the message was not sent: {error}", {{"error", *pending.error}}));
      queued = true;
      break;
    }
    // A thread at rest that neither queues nor lists the turn will never
    // end it: the id is none of its turns (or one that ended long ago).
    // The open turn's id is not in the feed, so a running thread may be
    // running this one; a prompt sent a moment ago reaches the feed
    // within the appearance wait.
    if (!queued && !update.live.running && std::chrono::steady_clock::now() >= appear_by)
      return base::Error(i18n_translate_fmt("thread {id} has no turn `{turn}`",
                                            {{"id", std::to_string(id)}, {"turn", std::string(turn_id)}}));
    if (wait.limit && std::chrono::steady_clock::now() - start > *wait.limit)
      return TurnWaitResult{};
  }
}

base::Status thread_ops_watch(const TargetDevice& device, std::uint64_t id, bool json,
                              std::FILE* out, std::chrono::milliseconds interval) {
  std::string last;
  // What of the text is on the screen: the text less its closing line
  // feeds, which wait for what comes next. A reply that is still streaming
  // ends in the middle of a line ("Starting the "), and the next text goes
  // on from there ("Starting the check."), so it is the same text longer.
  std::string printed;
  // A thread made a moment ago reaches the service's feed shortly after its
  // id was answered (the feed is published after a short delay), so the
  // thread is looked for a few seconds before it counts as not there.
  const auto appear_by = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool seen = false;
  FeedFollower follower(device, /*long_poll=*/true);
  for (;;) {
    MIRVANE_TRY(maybe, fetch_if_there(device, id));
    if (!maybe) {
      if (seen || std::chrono::steady_clock::now() >= appear_by) return no_thread_there(id);
      std::this_thread::sleep_for(std::min(interval, std::chrono::milliseconds(200)));
      continue;
    }
    seen = true;
    Update update = std::move(*maybe);
    if (json) {
      MIRVANE_TRY(line, codec::to_json(update));
      if (line != last) {
        write_text(out, base::visible_json(line) + "\n");
        last = std::move(line);
      }
    } else {
      std::string text = thread_ops_format_text(update.items);
      std::string_view shown(text);
      while (shown.ends_with('\n')) shown.remove_suffix(1);
      if (shown.starts_with(printed)) {
        write_text(out, base::visible_text(shown.substr(printed.size()), /*keep_lines=*/true));
      } else {
        // An earlier part changed: the whole text again, below.
        write_text(out, "\n\n" + base::visible_text(shown, /*keep_lines=*/true));
      }
      printed = std::string(shown);
      last = std::move(text);
    }
    if (std::fflush(out) != 0) return base::Error(std::strerror(errno));
    for (const auto& p : update.live.pending)
      if (p.error) return base::Error(*p.error);
    if (!busy(update.live)) break;
    follower.wait(interval);
  }
  if (!json) {
    // The closing line feeds held back, and one of its own.
    if (last.starts_with(printed)) write_text(out, last.substr(printed.size()));
    write_text(out, "\n");
    if (std::fflush(out) != 0) return base::Error(std::strerror(errno));
  }
  return base::ok_status();
}

}  // namespace mirvane::core
