/*
 * Turns requests from Codex into a question for the user or an immediate answer, and the user's
 * decision into the JSON reply. codex_classify_request chooses by method; for a question,
 * codex_ask_permission files the request id and answer style in CodexOpenRequests under the key
 * sent out as request_id. Taking that key later returns the entry, from which
 * codex_permission_answer builds the reply. The map of open requests is the only shared state, and
 * `mu` guards each access.
 */
#include "zorbel/agents/codex/requests.h"

#include <algorithm>

namespace zorbel {

void CodexOpenRequests::insert(std::string key, CodexPending pending) {
  std::lock_guard lock(mu);
  // A second request with the same key replaces the first.
  open.insert_or_assign(std::move(key), std::move(pending));
}

// Lookup and removal happen under one lock, so if two callers answer the same request, only one
// gets the entry and the other gets nullopt.
std::optional<CodexPending> CodexOpenRequests::take(const std::string& key) {
  std::lock_guard lock(mu);
  auto it = open.find(key);
  if (it == open.end()) return std::nullopt;
  CodexPending p = std::move(it->second);
  open.erase(it);
  return p;
}

// Compact JSON keeps the id's type in the key: the number 7 and the string "7" give different
// keys.
std::string codex_request_key(const Value& id) { return json_compact(id); }

namespace {
std::string str_or(const Value& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = json_str(obj, key);
  return s ? *s : std::string(fallback);
}
}  // namespace

CodexRequestAction codex_classify_request(std::string_view method, const Value& params,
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
    // The string parts are joined with spaces and without quoting, so ["ls", "-la"] becomes "ls
    // -la"; other parts are skipped. Without an array the title stays empty.
    if (const Value* cmd = codec::member(params, "command"); cmd && cmd->is_array())
      for (const auto& part : cmd->as_array())
        if (part.is_string()) {
          if (!title.empty()) title.push_back(' ');
          title += part.as_string();
        }
    return CodexAsk{"shell", std::move(title), S::legacy_approval, {}};
  }
  if (method == "applyPatchApproval") return CodexAsk{"edit", "apply a patch", S::legacy_approval, {}};
  if (method == "mcpServer/elicitation/request") {
    const Value* props = nullptr;
    if (const Value* schema = codec::member(params, "requestedSchema")) props = codec::member(*schema, "properties");
    // A form to fill in needs a person at a keyboard; a bare confirmation
    // can be asked.
    if (props && props->is_object() && !props->as_object().empty())

      return CodexAnswerNow{Value(codec::Object{{"action", "decline"}, {"content", nullptr}})};
    std::vector<std::string> persist;
    if (const Value* meta = codec::member(params, "_meta"))
      if (const Value* p = codec::member(*meta, "persist"); p && p->is_array())
        for (const auto& v : p->as_array())
          if (v.is_string()) persist.push_back(v.as_string());
    // Without a serverName the tool is called "mcp:mcp". The persist values travel along because
    // the answer depends on them.
    return CodexAsk{"mcp:" + str_or(params, "serverName", "mcp"), str_or(params, "message", "confirm"),
                    S::elicitation, std::move(persist)};
  }
  if (method == "currentTime/read") return CodexAnswerNow{Value(codec::Object{{"currentTimeAt", now_secs}})};
  if (method == "item/tool/requestUserInput")
    return CodexAnswerNow{Value(codec::Object{{"answers", Value::object()}})};
  // An unknown method gives an answer without a value, which stays distinct from an empty JSON
  // object.
  return CodexAnswerNow{std::nullopt};
}

backend::PermissionAsk codex_ask_permission(CodexOpenRequests& open, const Value& id,
                                            CodexAsk ask, const Value& params) {
  std::string key = codex_request_key(id);
  // The entry is stored before the question is returned, so a reply can find it. The key is copied
  // here and moved only afterwards.
  open.insert(key, CodexPending{id, ask.style, std::move(ask.persist)});
  backend::PermissionAsk q;
  q.request_id = std::move(key);
  q.tool = std::move(ask.tool);
  q.title = std::move(ask.title);
  q.options = {"allow", "allow_session", "deny"};
  q.input = params;
  return q;
}

Value codex_permission_answer(const CodexPending& pending, PermissionDecision decision) {
  using D = PermissionDecision;
  switch (pending.style) {
    case CodexAnswerStyle::item_approval:
      // Any decision other than the two allow values becomes a refusal.
      return Value(codec::Object{{"decision", decision == D::allow           ? "accept"
                               : decision == D::allow_session ? "acceptForSession"
                                                              : "decline"}});
    case CodexAnswerStyle::legacy_approval:
      return Value(codec::Object{{"decision", decision == D::allow           ? "approved"
                               : decision == D::allow_session ? "approved_for_session"
                                                              : "denied"}});
    case CodexAnswerStyle::elicitation: {
      if (decision == D::deny) return Value(codec::Object{{"action", "decline"}, {"content", nullptr}});
      Value answer(codec::Object{{"action", "accept"}, {"content", Value::object()}});
      bool session = std::find(pending.persist.begin(), pending.persist.end(), "session") !=
                     pending.persist.end();
      // Permission for the session is passed on only if the request offered "session" in its
      // persist list; otherwise allow_session becomes a plain accept.
      if (decision == D::allow_session && session) answer.set("_meta", Value(codec::Object{{"persist", "session"}}));
      return answer;
    }
  }
  // A style that matches no case is answered with a refusal.
  return Value(codec::Object{{"decision", "decline"}});
}

}  // namespace zorbel
