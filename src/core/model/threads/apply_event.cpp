#include "core/model/threads/apply_event.h"

#include "base/ascii.h"
#include "base/codec/parse.h"
#include "core/model/threads/tool_images.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"
#include "core/model/threads/tool_describe.h"
#include "core/model/threads/turn_usage.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

namespace mirvane::core {

namespace {

using base::codec::Value;
using zorbel::AgentEvent;

std::uint64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

template <class Item>
void append_text(Thread& t, std::string text) {
  if (!t.items.empty()) {
    if (auto* last = t.items.back().get<Item>()) {
      last->text += text;
      return;
    }
  }
  t.items.push_back(Item{std::move(text)});
}

// The number of the last item, which the event added or changed.
std::optional<std::size_t> last_item(const Thread& t) {
  if (t.items.empty()) return std::nullopt;
  return t.items.size() - 1;
}

void tool_start(Thread& t, AgentEvent::ToolStart& e) {
  auto d = tool_item_describe(e.name, e.input);
  ToolItem item;
  item.id = std::move(e.call_id);
  item.title = std::move(d.title);
  item.detail = std::move(d.detail);
  item.path = std::move(d.path);
  if (contains(e.name, "cua_repl") || e.name.ends_with(".js")) {
    if (auto* code = e.input.is_object() ? e.input.find("code") : nullptr; code && code->is_string()) {
      item.code = code->as_string();
    }
  }
  t.items.push_back(std::move(item));
}

// The largest image file the transcript takes from a path an agent printed,
// the same cap the agents' tool results have for image files.
constexpr std::uintmax_t kMaxImageFile = 3 * 1024 * 1024;

// A path the agent printed is only shown when the file really is an image
// of a kind we show (by its first bytes, not only its name) and not huge:
// the transcript travels to the user's other devices.
bool is_real_image_file(const std::filesystem::path& p) {
  std::error_code ec;
  if (!p.is_absolute() || !std::filesystem::is_regular_file(p, ec) || !is_image_file(p)) return false;
  auto size = std::filesystem::file_size(p, ec);
  if (ec || size > kMaxImageFile) return false;
  std::ifstream in(p, std::ios::binary);
  char head[12] = {};
  in.read(head, sizeof head);
  std::string_view h(head, static_cast<std::size_t>(in.gcount()));
  return h.starts_with("\x89PNG\r\n\x1a\n") || h.starts_with("\xff\xd8\xff") ||
         h.starts_with("GIF87a") || h.starts_with("GIF89a") ||
         (h.size() == 12 && h.starts_with("RIFF") && h.substr(8, 4) == "WEBP");
}

std::optional<std::size_t> tool_end(Thread& t, AgentEvent::ToolEnd& e) {
  ToolItem* item = nullptr;
  std::size_t at = t.items.size();
  while (at > 0 && !item) {
    --at;
    if (auto* tool = t.items[at].get<ToolItem>(); tool && tool->id == e.call_id) item = tool;
  }
  if (!item) return std::nullopt;
  item->status = e.ok ? ToolStatus::Done : ToolStatus::Failed;
  item->images.clear();
  for (std::size_t i = 0; i < e.images.size(); ++i) {
    if (auto path = tool_image_save(t.id, e.call_id, i, e.images[i])) item->images.push_back(*path);
  }
  // An image the agent left out of the result but saved as a file whose
  // path it printed: show that file (only for threads of this device).
  if (!e.images.empty() && !t.machine && item->images.empty()) {
    for (const auto& image : e.images) {
      if (!image.omitted) continue;
      std::filesystem::path p(std::string(trim(e.output)));
      if (is_real_image_file(p)) item->images.push_back(p);
      break;
    }
  }
  if (e.output.empty()) item->output.reset();
  else item->output = std::move(e.output);
  return at;
}

}  // namespace

std::optional<std::string> turn_end_error(const AgentEvent::TurnEnded& e) {
  if (e.outcome == zorbel::TurnOutcome::aborted) return e.error ? *e.error : std::string("Interrupted");
  if (e.outcome == zorbel::TurnOutcome::completed) return e.error;
  return e.error ? *e.error : std::string("The turn failed");
}

namespace {

std::size_t turn_ended(Thread& t, AgentEvent::TurnEnded& e, std::uint64_t now) {
  std::size_t first = t.items.size();
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    if (auto* tool = t.items[i].get<ToolItem>(); tool && tool->status == ToolStatus::Running) {
      tool->status = ToolStatus::Done;
      first = std::min(first, i);
    }
  }
  if (e.usage) {
    if (auto c = context_usage_from_usage(*e.usage)) t.context = *c;
  }
  if (e.outcome == zorbel::TurnOutcome::aborted) {
    t.items.push_back(ErrorItem{"Interrupted"});
  } else if (e.outcome == zorbel::TurnOutcome::completed) {
    if (!t.items.empty()) {
      if (auto* last = t.items.back().get<AssistantItem>()) {
        if (auto msg = extract_json_error_message(last->text)) {
          t.items.back() = ErrorItem{*msg};
          first = std::min(first, t.items.size() - 1);
        }
      }
    }
  } else {
    t.items.push_back(ErrorItem{*turn_end_error(e)});
  }
  TurnEnd end;
  if (e.timing && e.timing->is_object()) {
    if (auto* ms = e.timing->find("total_ms"); ms && ms->is_u64()) end.ms = ms->as_u64();
  }
  end.at = now;
  if (e.usage) end.usage = turn_usage_from_usage(*e.usage, previous_turn_usage(t, *e.usage));
  t.items.push_back(std::move(end));
  t.seen[t.agent] = t.items.size();
  return first;
}

void permission_request(Thread& t, AgentEvent::PermissionRequest& e) {
  auto d = tool_item_describe(e.tool, e.input);
  ApprovalItem item;
  item.request_id = std::move(e.request_id);
  item.title = e.title.empty() ? std::move(d.title) : std::move(e.title);
  item.detail = std::move(d.detail);
  item.options = std::move(e.options);
  t.items.push_back(std::move(item));
}

std::optional<std::size_t> permission_resolved(Thread& t, AgentEvent::PermissionResolved& e) {
  for (std::size_t i = t.items.size(); i-- > 0;) {
    if (auto* a = t.items[i].get<ApprovalItem>(); a && a->request_id == e.request_id) {
      a->decision = std::move(e.decision);
      return i;
    }
  }
  return std::nullopt;
}

std::size_t plan(Thread& t, const AgentEvent::Plan& e) {
  PlanItem list;
  if (e.entries.is_array()) {
    for (const auto& v : e.entries.as_array()) {
      if (auto entry = plan_entry_from_json(v)) list.entries.push_back(std::move(*entry));
    }
  }
  std::size_t start = 0;
  for (std::size_t i = t.items.size(); i-- > 0;) {
    if (t.items[i].is<UserMessage>()) {
      start = i;
      break;
    }
  }
  for (std::size_t i = start; i < t.items.size(); ++i) {
    if (auto* p = t.items[i].get<PlanItem>()) {
      p->entries = std::move(list.entries);
      return i;
    }
  }
  t.items.push_back(std::move(list));
  return t.items.size() - 1;
}

}  // namespace

std::optional<std::size_t> thread_apply_event(Thread& thread, AgentEvent event) {
  return thread_apply_event(thread, std::move(event), now_seconds());
}

std::optional<std::size_t> thread_apply_event(Thread& t, AgentEvent event, std::uint64_t now) {
  const std::size_t items_before = t.items.size();
  bool changed = false;
  auto first = std::visit(
      [&](auto& e) -> std::optional<std::size_t> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, AgentEvent::TextDelta>) {
          append_text<AssistantItem>(t, std::move(e.text));
          return last_item(t);
        } else if constexpr (std::is_same_v<E, AgentEvent::Reasoning>) {
          append_text<ThinkingItem>(t, std::move(e.text));
          return last_item(t);
        } else if constexpr (std::is_same_v<E, AgentEvent::ToolStart>) {
          tool_start(t, e);
          return last_item(t);
        } else if constexpr (std::is_same_v<E, AgentEvent::ToolEnd>) {
          return tool_end(t, e);
        } else if constexpr (std::is_same_v<E, AgentEvent::TurnEnded>) {
          return turn_ended(t, e, now);
        } else if constexpr (std::is_same_v<E, AgentEvent::PermissionRequest>) {
          permission_request(t, e);
          return last_item(t);
        } else if constexpr (std::is_same_v<E, AgentEvent::PermissionResolved>) {
          return permission_resolved(t, e);
        } else if constexpr (std::is_same_v<E, AgentEvent::Plan>) {
          return plan(t, e);
        } else if constexpr (std::is_same_v<E, AgentEvent::Info>) {
          if (e.native_id) {
            auto& id = t.native_ids[t.agent];
            changed = id != *e.native_id;
            id = std::move(*e.native_id);
          }
          return std::nullopt;
        } else if constexpr (std::is_same_v<E, AgentEvent::Error>) {
          // The agent daemon's own notices are fixed English texts: shown in
          // the user's language where the tables have them.
          t.items.push_back(ErrorItem{i18n_translate_owned(e.message)});
          return last_item(t);
        } else {
          return std::nullopt;
        }
      },
      event.event);
  // The thread is newer only when the event changed it: a status, a
  // heartbeat or the suspension of its idle session leaves it as it was.
  if (first || changed || t.items.size() != items_before) t.updated_at = now;
  return first;
}

std::optional<std::string> extract_json_error_message(std::string_view text) {
  text = trim(text);
  auto brace = text.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  std::string_view prefix = trim(text.substr(0, brace));
  if (prefix.size() > 40) return std::nullopt;
  std::optional<std::string> status;
  for (std::size_t i = 0; i < prefix.size();) {
    if (prefix[i] < '0' || prefix[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < prefix.size() && prefix[j] >= '0' && prefix[j] <= '9') ++j;
    auto run = prefix.substr(i, j - i);
    if (run.size() == 3 && (run[0] == '4' || run[0] == '5')) {
      status = std::string(run);
      break;
    }
    i = j;
  }
  if (!status && !prefix.empty()) {
    if (!contains(base::ascii_lower(prefix), "error")) return std::nullopt;
  }
  auto body = text.substr(brace);
  auto end = base::codec::object_text_end(body);
  if (end == std::string_view::npos) return std::nullopt;
  auto value = base::codec::parse(body.substr(0, end));
  if (!value.ok() || !value->is_object()) return std::nullopt;
  const Value* error = value->find("error");
  if (!error) return std::nullopt;
  std::optional<std::string> message;
  if (auto* m = error->is_object() ? error->find("message") : nullptr; m && m->is_string()) {
    message = m->as_string();
  } else if (error->is_string()) {
    message = error->as_string();
  } else if (auto* top = value->find("message"); top && top->is_string()) {
    message = top->as_string();
  }
  if (!message) return std::nullopt;
  return status ? *message + " (" + *status + ")" : *message;
}

}  // namespace mirvane::core
