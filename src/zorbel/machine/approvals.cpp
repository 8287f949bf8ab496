#include "zorbel/machine/approvals.h"

#include "base/utf8.h"
#include "base/uuid.h"
#include "zorbel/base_names.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorbel {

namespace {

std::string link_of(const std::optional<std::string>& origin) { return origin.value_or(""); }

uint64_t wall_ms_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

const std::string* string_arg(const codec::Value& args, std::string_view key) {
  const codec::Value* v = args.find(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

std::string clip_text(std::string_view text, size_t n) {
  std::string_view t = mirvane::base::trim_unicode_space(text);
  size_t i = 0, chars = 0;
  while (i < t.size() && chars < n) {
    char32_t c;
    size_t len = mirvane::base::utf8_decode_at(t, i, c);
    i += len ? len : 1;
    ++chars;
  }
  if (i >= t.size()) return std::string(t);
  return std::string(t.substr(0, i)) + "\u2026";
}

std::string join_argv(const codec::Value& array) {
  std::string out;
  if (!array.is_array()) return out;
  bool first = true;
  for (const auto& item : array.as_array()) {
    if (!item.is_string()) continue;
    if (!first) out += ' ';
    out += item.as_string();
    first = false;
  }
  return out;
}

std::string approval_summary(std::string_view tool, const codec::Value& args) {
  const std::string* path = string_arg(args, "path");
  std::string p = path ? *path : std::string();
  if (tool == "edit") return "Edit " + clip_text(p, 200);
  if (tool == "write") {
    const std::string* content = string_arg(args, "content");
    return fmt::format("Write {} ({} bytes)", clip_text(p, 200), content ? content->size() : 0);
  }
  if (tool == "exec") {
    std::string command;
    if (const std::string* c = string_arg(args, "command")) {
      command = *c;
    } else if (const codec::Value* argv = args.find("argv"); argv && argv->is_array()) {
      command = join_argv(*argv);
    }
    std::string out = "Run: " + clip_text(command, 300);
    if (const std::string* cwd = string_arg(args, "cwd")) out += " (in " + clip_text(*cwd, 120) + ")";
    return out;
  }
  return std::string(tool);
}

codec::Value request_approval(Approvals& a, const std::optional<std::string>& origin,
                              std::string_view session, std::string_view tool,
                              std::string_view grant_key, codec::Value arguments,
                              std::string_view title) {
  std::string id = mirvane::base::uuid_hyphenated(mirvane::base::uuid_v4());
  {
    std::lock_guard lock(a.pending_mu_);
    auto now = a.now_();
    std::erase_if(a.pending_, [&](const auto& kv) {
      return now - kv.second.created >= Approvals::kPendingLife;
    });
    if (a.pending_.size() >= Approvals::kMaxPending) {
      auto oldest = std::min_element(a.pending_.begin(), a.pending_.end(), [](const auto& x, const auto& y) {
        return x.second.created < y.second.created;
      });
      a.pending_.erase(oldest);
    }
    a.pending_[id] = PendingApproval{link_of(origin), std::string(session), std::string(tool),
                                     std::string(grant_key), std::move(arguments), now};
  }
  codec::Value out = codec::Value::object();
  out.set("status", "approval_required");
  out.set("approval_id", id);
  out.set("tool", std::string(tool));
  out.set("title", std::string(title));
  codec::Value options = codec::Value::array();
  options.push_back("allow");
  if (!session.empty()) options.push_back("allow_session");
  options.push_back("deny");
  out.set("options", std::move(options));
  out.set("expires_at", wall_ms_now() + 600'000);
  return out;
}

Result<ParkedCall> approve_tool(Approvals& a, const std::optional<std::string>& origin,
                                std::string_view approval_id, std::string_view decision) {
  if (decision != "allow" && decision != "allow_session" && decision != "deny")
    return Error("decision must be allow, allow_session or deny");
  PendingApproval entry;
  {
    std::lock_guard lock(a.pending_mu_);
    auto it = a.pending_.find(std::string(approval_id));
    if (it == a.pending_.end() || it->second.link != link_of(origin))
      return mirvane::base::make_error("no pending approval `{}` (it may have expired)", approval_id);
    entry = std::move(it->second);
    a.pending_.erase(it);
  }
  auto now = a.now_();
  if (now - entry.created >= Approvals::kPendingLife)
    return mirvane::base::make_error("approval `{}` expired; call the tool again", approval_id);
  if (decision == "deny") {
    std::string title;
    const codec::Value* meta = entry.arguments.find("_zorbel");
    const codec::Value* t = meta ? meta->find("title") : nullptr;
    title = t && t->is_string() ? t->as_string() : approval_summary(entry.tool, entry.arguments);
    return mirvane::base::make_error("the person denied this: {}", title);
  }
  if (decision == "allow_session" && !entry.session.empty()) {
    std::lock_guard lock(a.grants_mu_);
    std::erase_if(a.grants_, [&](const auto& kv) { return now - kv.second >= Approvals::kGrantLife; });
    if (a.grants_.size() >= Approvals::kMaxGrants) {
      auto oldest = std::min_element(a.grants_.begin(), a.grants_.end(),
                                     [](const auto& x, const auto& y) { return x.second < y.second; });
      a.grants_.erase(oldest);
    }
    a.grants_[{entry.link, entry.session, entry.grant_key}] = now;
  }
  return ParkedCall{std::move(entry.tool), std::move(entry.arguments)};
}

void session_grant_remove(ApprovalGrants& grants,
                          const std::tuple<std::string, std::string, std::string>& key) {
  grants.erase(key);
}

bool session_grant_active(Approvals& a, const std::optional<std::string>& origin,
                          std::string_view session, std::string_view grant_key) {
  if (session.empty()) return false;
  std::lock_guard lock(a.grants_mu_);
  std::tuple<std::string, std::string, std::string> key{link_of(origin), std::string(session),
                                                        std::string(grant_key)};
  auto it = a.grants_.find(key);
  if (it == a.grants_.end()) return false;
  if (a.now_() - it->second < Approvals::kGrantLife) return true;
  session_grant_remove(a.grants_, key);
  return false;
}

}  // namespace zorbel
