#include "zorbel/agents/codex/requests.h"

#include <algorithm>

namespace zorbel {

void CodexOpenRequests::insert(std::string key, CodexPending pending) {
  std::lock_guard lock(mu);
  open.insert_or_assign(std::move(key), std::move(pending));
}

std::optional<CodexPending> CodexOpenRequests::take(const std::string& key) {
  std::lock_guard lock(mu);
  auto it = open.find(key);
  if (it == open.end()) return std::nullopt;
  CodexPending p = std::move(it->second);
  open.erase(it);
  return p;
}

std::string codex_request_key(const Json& id) { return json_compact(id); }

namespace {
std::string str_or(const Json& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = json_str(obj, key);
  return s ? *s : std::string(fallback);
}
}  // namespace

CodexRequestAction codex_classify_request(std::string_view method, const Json& params,
                                          std::uint64_t now_secs) {
  using S = CodexAnswerStyle;
  if (method == "item/commandExecution/requestApproval") {
    const std::string* t = json_str(params, "command");
    if (!t) t = json_str(params, "reason");
    return CodexAsk{"shell", t ? *t : "run a command", S::item_approval, {}};
  }
  if (method == "item/fileChange/requestApproval")
    return CodexAsk{"edit", str_or(params, "reason", "edit files"), S::item_approval, {}};
  if (method == "execCommandApproval") {
    std::string title;
    if (const Json* cmd = json_get(params, "command"); cmd && cmd->is_array())
      for (const auto& part : *cmd)
        if (part.is_string()) {
          if (!title.empty()) title.push_back(' ');
          title += part.get<std::string>();
        }
    return CodexAsk{"shell", std::move(title), S::legacy_approval, {}};
  }
  if (method == "applyPatchApproval") return CodexAsk{"edit", "apply a patch", S::legacy_approval, {}};
  if (method == "mcpServer/elicitation/request") {
    const Json* props = nullptr;
    if (const Json* schema = json_get(params, "requestedSchema")) props = json_get(*schema, "properties");
    // A form to fill in needs a person at a keyboard; a bare confirmation
    // can be asked.
    if (props && props->is_object() && !props->empty())
      return CodexAnswerNow{Json{{"action", "decline"}, {"content", nullptr}}};
    std::vector<std::string> persist;
    if (const Json* meta = json_get(params, "_meta"))
      if (const Json* p = json_get(*meta, "persist"); p && p->is_array())
        for (const auto& v : *p)
          if (v.is_string()) persist.push_back(v.get<std::string>());
    return CodexAsk{"mcp:" + str_or(params, "serverName", "mcp"), str_or(params, "message", "confirm"),
                    S::elicitation, std::move(persist)};
  }
  if (method == "currentTime/read") return CodexAnswerNow{Json{{"currentTimeAt", now_secs}}};
  if (method == "item/tool/requestUserInput")
    return CodexAnswerNow{Json{{"answers", Json::object()}}};
  return CodexAnswerNow{std::nullopt};
}

backend::PermissionAsk codex_ask_permission(CodexOpenRequests& open, const Json& id,
                                            CodexAsk ask, const Json& params) {
  std::string key = codex_request_key(id);
  open.insert(key, CodexPending{id, ask.style, std::move(ask.persist)});
  backend::PermissionAsk q;
  q.request_id = std::move(key);
  q.tool = std::move(ask.tool);
  q.title = std::move(ask.title);
  q.options = {"allow", "allow_session", "deny"};
  q.input = params;
  return q;
}

Json codex_permission_answer(const CodexPending& pending, PermissionDecision decision) {
  using D = PermissionDecision;
  switch (pending.style) {
    case CodexAnswerStyle::item_approval:
      return Json{{"decision", decision == D::allow           ? "accept"
                               : decision == D::allow_session ? "acceptForSession"
                                                              : "decline"}};
    case CodexAnswerStyle::legacy_approval:
      return Json{{"decision", decision == D::allow           ? "approved"
                               : decision == D::allow_session ? "approved_for_session"
                                                              : "denied"}};
    case CodexAnswerStyle::elicitation: {
      if (decision == D::deny) return Json{{"action", "decline"}, {"content", nullptr}};
      Json answer{{"action", "accept"}, {"content", Json::object()}};
      bool session = std::find(pending.persist.begin(), pending.persist.end(), "session") !=
                     pending.persist.end();
      if (decision == D::allow_session && session) answer["_meta"] = Json{{"persist", "session"}};
      return answer;
    }
  }
  return Json{{"decision", "decline"}};
}

}  // namespace zorbel
