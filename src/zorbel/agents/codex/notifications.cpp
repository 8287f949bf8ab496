/*
 * Turns the app server's JSON notifications into backend events. Each call works under the lock of
 * the shared turn state, which carries what later notifications need: ids of commentary messages,
 * finished answer texts, the last error and the token usage. Tool items become a start event and
 * later an end event with output and images, while answer texts wait until the turn completes and
 * leave in its closing event. Members that are missing or of another type fall back to defaults,
 * so odd input yields a poorer event rather than an error.
 */
#include "zorbel/agents/codex/notifications.h"

#include "base/base64.h"
#include "base/files.h"
#include "base/utf8.h"
#include "zorbel/agents/tool_content.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;

namespace {

// Counts raw file bytes, checked before reading. Base64 makes 4 characters of every 3 bytes, so
// 3,145,728 bytes become 4,194,304 characters; the encoded text has its own limit,
// kToolImageDataLimit.
constexpr std::uint64_t kImageFileLimit = 3 * 1024 * 1024;

// Allocated once and never freed, so references handed out by field stay valid even while the
// program's static objects are being destroyed.
const auto& kNull = *new Value;

// A missing member reads as null, which lets callers nest lookups without checking each step. The
// result is a reference, so obj must outlive its use.
const Value& field(const Value& obj, std::string_view key) {
  const Value* v = codec::member(obj, key);
  return v ? *v : kNull;
}

std::string str_or(const Value& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = json_str(obj, key);
  return s ? *s : std::string(fallback);
}

bool is_blank(std::string_view s) { return mirvane::base::trim_unicode_space(s).empty(); }

// Gates both item/started and item/completed, so starts and ends are reported for the same set of
// types. A type added here without branches in tool_name and tool_input is shown under its raw
// name with the whole item as input.
bool is_tool_type(std::string_view t) {
  return t == "commandExecution" || t == "fileChange" || t == "mcpToolCall" ||
         t == "dynamicToolCall" || t == "webSearch" || t == "imageView" ||
         t == "imageGeneration";
}

// Each pair is the name to write, then the name to read: {"prompt", "revisedPrompt"} stores the
// item's revisedPrompt as prompt. A missing source gives a null member instead of being left out.
Value copy_object(std::initializer_list<std::pair<const char*, const char*>> members,
                 const Value& item) {
  Value out = Value::object();
  for (const auto& [to, from] : members) out.set(to, field(item, from));
  return out;
}

std::string tool_name(std::string_view type, const Value& item) {
  if (type == "commandExecution") return "shell";
  if (type == "fileChange") return "edit";
  // Server "files" with tool "read" gives "files.read"; with neither present the name is
  // "mcp.tool".
  if (type == "mcpToolCall") return str_or(item, "server", "mcp") + "." + str_or(item, "tool", "tool");
  if (type == "dynamicToolCall")
    return str_or(item, "namespace", "tool") + "." + str_or(item, "tool", "call");
  if (type == "imageGeneration") return "image_generation";
  return std::string(type);  // webSearch, imageView
}

Value tool_input(std::string_view type, const Value& item) {
  if (type == "commandExecution") return copy_object({{"command", "command"}, {"cwd", "cwd"}}, item);
  if (type == "fileChange") return copy_object({{"changes", "changes"}}, item);
  if (type == "mcpToolCall" || type == "dynamicToolCall") return field(item, "arguments");
  if (type == "imageGeneration") return copy_object({{"prompt", "revisedPrompt"}}, item);
  return item;  // webSearch, imageView: the whole item
}

// A command fails by its exit code only when that is an integer other than 0
// that fits a signed 64-bit number.
bool exit_code_failed(const Value& item) {
  const Value& code = field(item, "exitCode");
  if (code.is_u64())
    return code.as_u64() != 0 &&
           code.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (code.is_i64()) return code.as_i64() != 0;

  // A missing code, or one that is no integer, is no failure, so the item's status alone decides.
  return false;
}

AgentEvent::ToolEnd tool_end(std::string_view type, const Value& item, std::uint64_t limit) {
  AgentEvent::ToolEnd end;
  end.call_id = str_or(item, "id", "");
  // An item without a status counts as completed, so its absence alone does not make a tool fail.
  std::string status = str_or(item, "status", "completed");
  if (type == "mcpToolCall" || type == "dynamicToolCall") {
    Value content = field(item, "result");
    if (content.is_null()) content = field(item, "contentItems");
    ToolOutput out = tool_result_text_and_images(content, limit);
    end.output = std::move(out.text);
    end.images = std::move(out.images);
    // The error message is a stand-by: it is used when the content gave no text, and never
    // replaces output that exists.
    if (end.output.empty())
      if (const std::string* m = json_str(field(item, "error"), "message"))
        end.output = truncate_tool_output(*m, limit);
  } else if (type == "imageGeneration") {
    std::optional<ToolImage> image;
    // A result string takes precedence; savedPath is not read for the image when one is present.
    if (const std::string* r = json_str(item, "result")) {
      image = tool_image_from_url(*r);
    } else if (const std::string* p = json_str(item, "savedPath")) {
      image = tool_image_from_file(*p);
    }
    if (image) end.images.push_back(std::move(*image));
    // The first text found wins: failure type, saved path, revised prompt, and finally the bare
    // status.
    const std::string* text = json_str(field(item, "failure"), "type");
    if (!text) text = json_str(item, "savedPath");
    if (!text) text = json_str(item, "revisedPrompt");
    end.output = truncate_tool_output(text ? *text : status, limit);
  } else {
    end.output = truncate_tool_output(codex_tool_output(type, item, status), limit);
    if (type == "imageView")
      if (const std::string* p = json_str(item, "path"))
        if (auto image = tool_image_from_file(*p)) end.images.push_back(std::move(*image));
  }
  // Image generation fails by a failure member or the status "failed", so any other status passes.
  // The other tools need exactly "completed", and a command with that status still fails on exit
  // code 1.
  if (type == "imageGeneration")
    end.ok = field(item, "failure").is_null() && status != "failed";
  else
    end.ok = status == "completed" && !exit_code_failed(item);
  return end;
}

}  // namespace

std::string codex_tool_output(std::string_view type, const Value& item, std::string_view status) {
  if (type == "commandExecution") return str_or(item, "aggregatedOutput", "");
  if (type == "fileChange") {
    std::string out;
    const Value& changes = field(item, "changes");
    if (!changes.is_array()) return out;
    // One path per line, skipping changes without one: a.cpp and b.cpp give "a.cpp\nb.cpp".
    for (const auto& c : changes.as_array())
      if (const std::string* p = json_str(c, "path")) {
        if (!out.empty()) out.push_back('\n');
        out += *p;
      }
    return out;
  }
  if (type == "imageView") return str_or(item, "path", "");
  return std::string(status);
}

// Two outcomes must be kept apart: nullopt means there is no image to show, while an image with
// empty data and the omitted flag means one exists but is too large to carry. The type comes from
// the extension alone, not from the file's content.
std::optional<ToolImage> tool_image_from_file(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2 || !mirvane::base::is_valid_utf8(ext)) return std::nullopt;
  ext.erase(0, 1);
  // The unsigned char parameter matters, because std::tolower is undefined for negative values and
  // the bytes of a non-ASCII extension may be negative as plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const char* mime = ext == "png"                   ? "image/png"
                     : ext == "jpg" || ext == "jpeg" ? "image/jpeg"
                     : ext == "gif"                  ? "image/gif"
                     : ext == "webp"                 ? "image/webp"
                                                     : nullptr;
  if (!mime) return std::nullopt;
  std::error_code ec;
  auto st = fs::status(path, ec);
  // Only a regular file: a named pipe or a device behind an image name would
  // block or never end.
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  if (size > kImageFileLimit) return ToolImage{mime, "", true};
  auto bytes = mirvane::base::read_file(path);
  if (!bytes.ok()) return std::nullopt;
  std::string data = mirvane::base::base64_encode(*bytes);
  if (data.size() > kToolImageDataLimit) return ToolImage{mime, "", true};
  return ToolImage{mime, std::move(data), false};
}

// Text without a "data:" prefix is taken as bare image data of type image/png.
// "data:image/webp;base64,AAAA" gives type image/webp and data "AAAA"; the 8 skipped below is the
// length of ";base64,".
std::optional<ToolImage> tool_image_from_url(std::string_view text) {
  if (text.empty()) return std::nullopt;
  ToolImage image{"image/png", std::string(text), false};
  if (text.substr(0, 5) == "data:") {
    std::string_view rest = text.substr(5);
    auto marker = rest.find(";base64,");
    if (marker != std::string_view::npos) {
      image.mime_type = std::string(rest.substr(0, marker));
      image.data = std::string(rest.substr(marker + 8));
    }
  }
  if (image.data.size() > kToolImageDataLimit) {
    image.data.clear();
    image.omitted = true;
  }
  return image;
}

// Events are collected and returned rather than delivered here, so the caller can pass them on
// after state.mu is released. The mutex must not already be held by the caller.
std::vector<BackendEvent> codex_handle_notification(CodexTurnState& state, std::string_view method,
                                                    const Value& params) {
  std::vector<BackendEvent> out;
  auto emit = [&](AgentEvent e) { out.push_back(backend::Agent{std::move(e)}); };
  std::lock_guard lock(state.mu);
  // A notification is dropped only when both thread ids are known and differ; one without
  // threadId, or one arriving before the state has its id, is handled.
  if (const std::string* tid = json_str(params, "threadId"))
    if (state.thread_id && *state.thread_id != *tid) return out;

  if (method == "item/agentMessage/delta") {
    state.delta_seen = true;
    AgentEvent::TextDelta d{str_or(params, "delta", ""), std::nullopt};
    // The delta's own phase is not consulted, so commentary is recognised by the id that
    // item/started recorded earlier.
    if (const std::string* id = json_str(params, "itemId"); id && state.commentary_ids.count(*id))
      d.phase = "commentary";
    emit(std::move(d));
  } else if (method.starts_with("item/reasoning/") && method.ends_with("Delta")) {
    emit(agent_event::reasoning(str_or(params, "delta", "")));
  } else if (method == "error") {
    const std::string* m = json_str(field(params, "error"), "message");
    if (!m) m = json_str(params, "message");
    std::string message = m ? *m : "error";
    // An error that will be retried is shown at once and not stored. Any other is kept silently,
    // to explain the turn if it ends as failed without a message of its own.
    if (field(params, "willRetry") == true)
      emit(agent_event::retrying(std::move(message)));
    else
      state.last_error = std::move(message);
  } else if (method == "turn/started") {
    const std::string* id = json_str(field(params, "turn"), "id");
    state.turn_id = id ? std::optional(*id) : std::nullopt;
  } else if (method == "item/started" || method == "item/completed") {
    const Value& item = field(params, "item");
    std::string type = str_or(item, "type", "");
    const std::string* id = json_str(item, "id");
    const std::string* phase = json_str(item, "phase");
    bool commentary = phase && *phase == "commentary";
    if (method == "item/started") {
      if (type == "agentMessage") {
        if (commentary && id) state.commentary_ids.insert(*id);
        // Later answer messages of a turn start after a blank line.
        if (state.delta_seen)
          emit(AgentEvent::TextDelta{"\n\n", commentary ? std::optional<std::string>("commentary")
                                                         : std::nullopt});
      } else if (is_tool_type(type)) {
        // Texts finished before a tool starts are dropped from the final answer: "Looking", a
        // tool, then "Done" leaves just "Done" for the turn's closing event.
        state.texts.clear();
        emit(agent_event::tool_start(id ? *id : "", tool_name(type, item), tool_input(type, item)));
      }
    } else if (type == "agentMessage") {
      // The completed item may lack its phase, so the id remembered at the start settles it; erase
      // also tells whether it was there.
      if (!commentary && id) commentary = state.commentary_ids.erase(*id) > 0;
      if (!commentary)
        if (const std::string* text = json_str(item, "text"); text && !is_blank(*text))
          state.texts.push_back(*text);
    } else if (is_tool_type(type)) {
      emit(tool_end(type, item, state.output_limit));
    }
  } else if (method == "turn/completed") {
    state.turn_id.reset();
    state.commentary_ids.clear();
    std::vector<std::string> texts = std::move(state.texts);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
    // turn.
    state.texts.clear();
    const Value& turn = field(params, "turn");
    std::string status = str_or(turn, "status", "");
    backend::TurnDone done;
    if (status == "completed") {
      done.outcome = TurnOutcome::completed;
      if (!texts.empty()) {
        std::string joined;
        // Blank texts were never stored, so joined is empty only before the first one: "A" and "B"
        // become "A\n\nB".
        for (const auto& t : texts) joined += (joined.empty() ? "" : "\n\n") + t;
        done.text = std::move(joined);
      }
    } else if (status == "interrupted") {
      done.outcome = TurnOutcome::aborted;
    } else {
      // Every other status lands here, including a missing one. The turn's own error message is
      // preferred over the stored one, which is then cleared.
      done.outcome = TurnOutcome::failed;
      const std::string* m = json_str(field(turn, "error"), "message");
      done.error = m ? std::optional(*m) : state.last_error;
      state.last_error.reset();
    }
    done.usage = std::move(state.token_usage);
    // Moving out of an optional leaves it engaged, so without this reset the next turn could
    // report a hollow usage value.
    state.token_usage.reset();
    out.push_back(std::move(done));
  } else if (method == "thread/tokenUsage/updated") {
    // Each update replaces the one before, so the turn's closing event carries the latest.
    state.token_usage = field(params, "tokenUsage");
  }
  return out;
}

}  // namespace zorbel
