// Requests the Codex app server sends to us (JSON-RPC requests with an id):
// approvals become permission questions answered later in the form the
// request asks for; requests for information are answered at once; anything
// else is refused.
#pragma once

#include "zorbel/backend_event.h"
#include "zorbel/agent_json.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorbel {

// The error every request we do not serve gets.
inline constexpr std::int64_t kCodexUnsupportedCode = -32601;
inline constexpr const char* kCodexUnsupportedMessage = "unsupported headless request";

enum class CodexAnswerStyle { item_approval, legacy_approval, elicitation };

// A question of Codex waiting for the user's decision.
struct CodexPending {
  Value id;  // the request's id exactly as received
  CodexAnswerStyle style = CodexAnswerStyle::item_approval;
  std::vector<std::string> persist;  // elicitation: the offered `_meta.persist` choices
};

// The open questions of one Codex process, keyed by the compact JSON text of
// the request id (7 for a number, "x" with its quotes for a string). The
// lock is held only for one insertion or removal.
struct CodexOpenRequests {
  std::mutex mu;
  std::map<std::string, CodexPending> open;

  void insert(std::string key, CodexPending pending);
  std::optional<CodexPending> take(const std::string& key);
};

std::string codex_request_key(const Value& id);

// What to do with one server request.
struct CodexAsk {
  std::string tool;  // "shell", "edit" or "mcp:<server>"
  std::string title;
  CodexAnswerStyle style;
  std::vector<std::string> persist;
};
struct CodexAnswerNow {
  std::optional<Value> result;  // none: refuse with the unsupported error
};
using CodexRequestAction = std::variant<CodexAsk, CodexAnswerNow>;

// `now_secs`: the current time as whole seconds since 1970 (for
// currentTime/read).
CodexRequestAction codex_classify_request(std::string_view method, const Value& params,
                                          std::uint64_t now_secs);

// Records the question under its key (replacing an entry with the same key)
// and returns the permission question for the turn engine. The entry exists
// before the question leaves, so an immediate decision always finds it.
backend::PermissionAsk codex_ask_permission(CodexOpenRequests& open, const Value& id,
                                            CodexAsk ask, const Value& params);

// The result sent back to Codex for a decision on a recorded question.
Value codex_permission_answer(const CodexPending& pending, PermissionDecision decision);

}  // namespace zorbel
