/*
 * Turns a cloud agent's reply, streamed or whole, into turn events and a merged list of produced
 * files. Bytes enter StreamLines::feed, which hands out decoded lines; brindlow_stream_line parses
 * one line and emits what it holds, while brindlow_json_reply does the same for a single document.
 * Both send their events through emit_turn_event, which keeps the size limit in the TurnSink, so
 * one sink has to serve the whole turn. The file list is likewise carried from line to line,
 * because a later mention may complete an earlier one.
 */
#include "core/links/cloud_agents/stream.h"

#include "base/utf8.h"
#include "core/links/cloud_agents/api_error.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"

#include <array>
#include <cstring>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Answers null for a null or non-object parent, so lookups can be nested without a check at each
// level.
const codec::Value* member(const codec::Value* obj, std::string_view key) {
  return obj && obj->is_object() ? obj->find(key) : nullptr;
}

std::string text_of(const codec::Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

// Missing or non-string parts fall back to "agent_error" and the default message, so an error that
// is a bare string gives both defaults. An empty code string is kept as it is.
base::Error agent_error(const codec::Value& err, std::string_view default_message) {
  const codec::Value* code = member(&err, "code");
  const codec::Value* message = member(&err, "message");
  brindlow::ApiError e{502, code && code->is_string() ? code->as_string() : std::string("agent_error"),
                       message && message->is_string() ? message->as_string() : std::string(default_message)};
  return base::Error(e.text());
}

const codec::Value* first_choice(const codec::Value& frame) {
  const codec::Value* choices = member(&frame, "choices");
  if (!choices || !choices->is_array() || choices->as_array().empty()) return nullptr;
  return &choices->as_array().front();
}

// Elements that do not convert are dropped one by one and the rest still count. The event carries
// the files of this batch, not the merged list.
void take_files(const codec::Value* list, std::vector<ProducedFile>& files, TurnSink& sink) {
  if (!list || !list->is_array() || list->as_array().empty()) return;
  std::vector<ProducedFile> batch;
  for (const auto& element : list->as_array()) {
    auto f = produced_file_from_value(element);
    if (f.ok()) batch.push_back(std::move(f).value());
  }
  if (batch.empty()) return;
  // Has to come before the next line, which moves the batch away.
  merge_produced_files(files, batch);
  emit_turn_event(sink, CloudTurnEvent{CloudTurnEvent::Files{std::move(batch)}});
}

void emit_text(TurnSink& sink, const codec::Value* v, bool reasoning) {
  if (!v || !v->is_string() || v->as_string().empty()) return;
  if (reasoning) emit_turn_event(sink, CloudTurnEvent{CloudTurnEvent::Reasoning{v->as_string()}});
  else emit_turn_event(sink, CloudTurnEvent{CloudTurnEvent::Text{v->as_string()}});
}

// Compares exactly, so a status of "Done" matches none of the lists.
bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (x == s) return true;
  return false;
}

}  // namespace

base::Result<ProducedFile> produced_file_from_value(const codec::Value& v) {
  return codec::from_buffered<ProducedFile>(v);
}

std::string cloud_reply_cut_mark(size_t limit) {
  return "\n\n" + i18n_translate_fmt("[The reply was cut here: it is longer than {size} MiB.]",
                                      {{"size", std::to_string(limit >> 20)}});
}

namespace {

// The longest front of `text` of at most `room` bytes that ends between
// two characters.
std::string_view utf8_front(std::string_view text, size_t room) {
  // text[end] is the first byte left out; while it is a continuation byte the cut lies inside a
  // character and moves back. For "a日" (61 E6 97 A5) and a room of 3, end goes 3, 2, 1 and "a"
  // remains.
  if (text.size() <= room) return text;
  size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Copies the text into the reply before the event is moved on, so the reply is gathered even when
// `send` is not set. Reasoning is not part of it.
void pass_on(TurnSink& sink, CloudTurnEvent event) {
  if (auto* t = std::get_if<CloudTurnEvent::Text>(&event.value)) sink.reply_text += t->text;
  if (sink.send) sink.send(std::move(event));
}

}  // namespace

// Tool and file events bypass the limit and still pass after a cut. With a limit of 4, the pieces
// "abc" and "de" go out as "abc", "d" and the mark. A piece that fills the room exactly is not
// cut.
void emit_turn_event(TurnSink& sink, CloudTurnEvent event) {
  std::string* piece = nullptr;
  if (auto* t = std::get_if<CloudTurnEvent::Text>(&event.value)) piece = &t->text;
  else if (auto* r = std::get_if<CloudTurnEvent::Reasoning>(&event.value)) piece = &r->text;
  if (!piece) return pass_on(sink, std::move(event));
  if (sink.cut) return;
  // The min keeps the unsigned subtraction from wrapping should `passed` exceed `limit`.
  const size_t room = sink.limit - std::min(sink.limit, sink.passed);
  if (piece->size() <= room) {
    sink.passed += piece->size();
    return pass_on(sink, std::move(event));
  }
  // `piece` points into `event`, so shortening it here shortens what is passed on below.
  piece->resize(utf8_front(*piece, room).size());
  sink.passed = sink.limit;
  sink.cut = true;
  if (!piece->empty()) pass_on(sink, std::move(event));
  // Goes straight to pass_on, since emit_turn_event would drop it now that `cut` is set. It is a
  // text piece even when reasoning was cut, so the mark ends up in the reply text.
  pass_on(sink, CloudTurnEvent{CloudTurnEvent::Text{cloud_reply_cut_mark(sink.limit)}});
}

base::Result<StreamStep> brindlow_stream_line(std::string_view raw, std::vector<ProducedFile>& files,
                                              TurnSink& sink) {
  const std::string_view line = base::trim_unicode_space(raw);
  if (line.size() < 5 || line.front() == ':' || !line.starts_with("data:")) return StreamStep::Continue;
  const std::string_view payload = base::trim_unicode_space(line.substr(5));
  if (payload.empty()) return StreamStep::Continue;
  if (payload == "[DONE]") return StreamStep::Done;
  // Repeated keys are kept so that a file element naming a key twice is refused instead of one
  // value silently winning.
  auto parsed = codec::parse(payload, codec::Keys::keep_repeated);
  // A payload that is not JSON is skipped and the stream goes on, whereas brindlow_json_reply
  // fails on it.
  if (!parsed.ok()) return StreamStep::Continue;
  const codec::Value& frame = *parsed;
  // Looked at before anything is emitted, so a frame with an error yields no events. A null error
  // counts as none.
  if (const codec::Value* err = member(&frame, "error"); err && !err->is_null())
    return agent_error(*err, "Brindlow agent failed");
  if (const codec::Value* tool = member(&frame, "tool"); tool && tool->is_object()) {
    const std::string id = text_of(member(tool, "id"));
    const codec::Value* status = member(tool, "status");
    const std::string s = text_of(status);
    if (status && status->is_string()) {
      if (one_of(s, {"running", "started", "in_progress"}))
        emit_turn_event(sink, CloudTurnEvent{CloudTurnEvent::ToolStarted{id, text_of(member(tool, "name"))}});
      else if (one_of(s, {"done", "completed", "succeeded", "success", "finished"}))
        emit_turn_event(sink, CloudTurnEvent{CloudTurnEvent::ToolFinished{id, true}});
      else if (one_of(s, {"error", "failed"}))
        emit_turn_event(sink, CloudTurnEvent{CloudTurnEvent::ToolFinished{id, false}});
    }
  }
  const codec::Value* choice = first_choice(frame);
  const codec::Value* delta = member(choice, "delta");
  if (delta) {
    const codec::Value* reasoning = member(delta, "reasoning_content");
    // The fallback applies when the key is absent; a null reasoning_content still hides
    // "reasoning".
    if (!reasoning) reasoning = member(delta, "reasoning");
    emit_text(sink, reasoning, true);
    emit_text(sink, member(delta, "content"), false);
  }
  // The first place that has the key wins, even if its list is empty: the frame, then the delta,
  // then the message.
  const codec::Value* list = member(&frame, "files");
  if (!list) list = member(delta, "files");
  if (!list) list = member(member(choice, "message"), "files");
  take_files(list, files, sink);
  return StreamStep::Continue;
}

base::Status brindlow_json_reply(std::string_view text, std::vector<ProducedFile>& files, TurnSink& sink) {
  auto parsed = codec::parse(text, codec::Keys::keep_repeated);
  if (!parsed.ok()) return std::move(parsed).error().context("invalid JSON response from Brindlow");
  const codec::Value& reply = *parsed;
  if (const codec::Value* err = member(&reply, "error"); err && !err->is_null())
    return agent_error(*err, "Brindlow agent error");
  const codec::Value* message = member(first_choice(reply), "message");
  emit_text(sink, member(message, "reasoning_content"), true);
  emit_text(sink, member(message, "content"), false);
  const codec::Value* list = member(&reply, "files");
  if (!list) list = member(message, "files");
  take_files(list, files, sink);
  return {};
}

// Entries match by path, by address, or by name when neither has a path, and the first match is
// taken. Known values are never overwritten, and size 0 counts as unknown. An entry with no path,
// address or name is appended each time. `batch` must not be `files` itself, which grows during
// the walk.
void merge_produced_files(std::vector<ProducedFile>& files, const std::vector<ProducedFile>& batch) {
  for (const ProducedFile& p : batch) {
    ProducedFile* same = nullptr;
    for (auto& q : files) {
      if ((!p.path.empty() && p.path == q.path) || (!p.url.empty() && p.url == q.url) ||
          (p.path.empty() && q.path.empty() && !p.name.empty() && p.name == q.name)) {
        same = &q;
        break;
      }
    }
    if (!same) {
      files.push_back(p);
      continue;
    }
    auto fill = [](std::string& into, const std::string& from) {
      if (into.empty() && !from.empty()) into = from;
    };
    fill(same->name, p.name);
    fill(same->path, p.path);
    if (same->size == 0) same->size = p.size;
    fill(same->content_type, p.content_type);
    fill(same->url, p.url);
    fill(same->data_url, p.data_url);
  }
}

// Keeps ASCII letters, digits and underscores and puts one dash for any other character, so "a日b"
// becomes "a-b". Dashes at both ends are stripped, and a name that leaves nothing else becomes
// "mirvane".
std::string brindlow_session_key(std::string_view session_name) {
  const std::string_view name = base::trim_unicode_space(session_name);
  std::string key;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      key += (std::isalnum(c) || c == '_') ? static_cast<char>(c) : '-';
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t n = base::utf8_decode_at(name, i, cp);
    key += '-';
    // Steps at least one byte, or a failed decode would loop forever.
    i += n == 0 ? 1 : n;
  }
  const size_t first = key.find_first_not_of('-');
  if (first == std::string::npos) return "mirvane";
  const size_t last = key.find_last_not_of('-');
  return key.substr(first, last - first + 1);
}

// Keeps start_ <= scanned_ <= buffer_.size(), and searches from scanned_ so that a long line
// arriving in small chunks is not searched again from its start.
base::Result<bool> StreamLines::feed(std::string_view bytes, const std::function<bool(std::string)>& line) {
  buffer_.append(bytes);
  for (;;) {
    const char* from = buffer_.data() + scanned_;
    const void* nl = std::memchr(from, '\n', buffer_.size() - scanned_);
    if (!nl) {
      scanned_ = buffer_.size();
      // Checks the unended part too, so a line without a line feed fails as soon as it is too long
      // instead of growing the buffer.
      if (buffer_.size() - start_ > max_line_)
        return base::Error("stream line too long").context("Brindlow stream interrupted");
      break;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - buffer_.data());
    if (end - start_ > max_line_)
      return base::Error("stream line too long").context("Brindlow stream interrupted");
    std::string_view bytes_of_line(buffer_.data() + start_, end - start_);
    if (bytes_of_line.ends_with('\r')) bytes_of_line.remove_suffix(1);
    std::string text = utf8_lossy(bytes_of_line);
    // Moved on before the callback, so a line that stops the reading counts as handled.
    start_ = scanned_ = end + 1;
    if (!line(std::move(text))) return false;
  }
  // Drops the handled front once it is the larger part.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    // Fewer or equally many bytes are moved than dropped, which keeps the copying in proportion to
    // the input. With 10 bytes and start_ at 6, four bytes move and scanned_ goes from 10 to 4.
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  return true;
}

// Removes every trailing carriage return, where feed drops one. A rest of nothing but carriage
// returns gives an empty string, not none.
std::optional<std::string> StreamLines::finish() {
  std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
  if (rest.empty()) return std::nullopt;
  while (rest.ends_with('\r')) rest.remove_suffix(1);
  std::string text = utf8_lossy(rest);
  buffer_.clear();
  start_ = scanned_ = 0;
  return text;
}

}  // namespace mirvane::core
