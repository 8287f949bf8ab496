// What the Codex app server reports while a turn runs (JSON-RPC
// notifications) turned into backend events: streamed answer text with its
// phase, reasoning, tool starts and ends, retry notices and the end of the
// turn. Reading never fails: missing or mistyped members take defaults.
#pragma once

#include "zorbel/backend_event.h"
#include "zorbel/agent_json.h"
#include "zorbel/protocol/agent_event.h"
#include "zorbel/protocol/tool_image.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// The conversation state of one Codex process between notifications. The
// reader holds `mu` for one notification; the backend start and the turn
// engine take it for short updates only.
struct CodexTurnState {
  std::mutex mu;
  // Final texts of the answer messages completed since the turn's last tool
  // call.
  std::vector<std::string> texts;
  std::optional<std::string> thread_id;
  std::optional<std::string> turn_id;
  // The last error Codex will not retry; reported when the turn fails.
  std::optional<std::string> last_error;
  std::optional<Value> token_usage;
  std::set<std::string> commentary_ids;
  std::uint64_t output_limit = 16'384;
  bool delta_seen = false;

  // Before each turn/start (the caller holds `mu`).
  void begin_turn() {
    last_error.reset();
    delta_seen = false;
    texts.clear();
  }
};

// One notification (`params` null when absent) into backend events, in
// order. Takes the state's lock.
std::vector<BackendEvent> codex_handle_notification(CodexTurnState& state, std::string_view method,
                                                    const Value& params);

// The output text of a finished tool item before cutting: the paths of a
// file change, a command's aggregated output, else the status.
std::string codex_tool_output(std::string_view type, const Value& item, std::string_view status);

// An image an agent saved as a file: PNG, JPEG, GIF or WebP by extension;
// a file over 3 MiB (or base64 over 4 MiB) is kept as omitted, unread.
std::optional<ToolImage> tool_image_from_file(const std::filesystem::path& path);
// An image reported as a data URL or bare base64 text.
std::optional<ToolImage> tool_image_from_url(std::string_view text);

}  // namespace zorbel
