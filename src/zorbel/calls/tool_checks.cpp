#include "zorbel/calls/tool_checks.h"

#include "base/web_url.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/link_access.h"

#include <array>

namespace zorbel {

using mirvane::base::codec::Value;

ToolCallMeta tool_call_meta_parse(const Value& arguments) {
  ToolCallMeta meta;
  const Value* obj = arguments.is_object() ? arguments.find("_zorbel") : nullptr;
  if (obj == nullptr || !obj->is_object()) return meta;
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    const Value* v = obj->find(key);
    if (v != nullptr && v->is_string()) return v->as_string();
    return std::nullopt;
  };
  meta.session = text("session").value_or("");
  const Value* images = obj->find("images");
  meta.images = images != nullptr && images->is_bool() && images->as_bool();
  meta.app_name = text("app_name");
  meta.image_upload = text("image_upload");
  meta.turn = text("turn");
  return meta;
}

bool is_computer_tool(std::string_view name) {
  static constexpr std::array<std::string_view, 11> names = {
      "computer_action",   "computer_click",    "computer_drag",      "computer_get_state",
      "computer_key",      "computer_list_apps", "computer_open_app", "computer_scroll",
      "computer_set_value", "computer_steps",   "computer_type"};
  for (auto n : names)
    if (n == name) return true;
  return false;
}

Error computer_unsupported_error() { return Error("computer use needs macOS"); }

namespace {

// The part of an address between "//" and the first "/", "\\", "?" or "#"
// after it; empty without "//".
std::string_view authority_of(std::string_view text) {
  const auto slashes = text.find("//");
  if (slashes == std::string_view::npos) return {};
  std::string_view rest = text.substr(slashes + 2);
  return rest.substr(0, rest.find_first_of("/\\?#"));
}

Result<std::string> check_upload_url(std::string_view text, bool allow_local_http) {
  // Read as browsers and the HTTP client's callers write addresses; the
  // address as written back is the one the request goes to, so the check
  // and the request name the same host.
  auto parsed = mirvane::base::WebUrl::parse(text);
  if (!parsed.ok()) return std::move(parsed).error().context("invalid upload URL");
  const mirvane::base::WebUrl& u = *parsed;
  Error wrong("expected an HTTPS upload URL");
  const std::string host = u.host_text();
  bool local_http = allow_local_http && u.scheme() == "http" &&
                    (host == "localhost" || host == "127.0.0.1" || host == "[::1]");
  if (u.scheme() != "https" && !local_http) return wrong;
  if (host.empty()) return wrong;
  if (!u.username().empty() || !u.password().empty()) return wrong;
  if (u.fragment()) return wrong;
  // The parsed address forgets an empty user part ("https://@host/",
  // "https://:@host/"), so the text as written is looked at too: any "@"
  // before the host, and any "#", refuses it.
  if (authority_of(text).find('@') != std::string_view::npos) return wrong;
  if (text.find('#') != std::string_view::npos) return wrong;
  return u.href();
}


}  // namespace

Result<std::string> validate_upload_url(std::string_view text) {
  return check_upload_url(text, true);
}

Result<std::string> validate_https_upload_url(std::string_view text) {
  return check_upload_url(text, false);
}

bool plain_relative_path(const std::filesystem::path& path) {
  if (path.empty()) return false;
  if (path.has_root_name() || path.has_root_directory()) return false;
  for (const auto& part : path) {
    std::string name = part.string();
    // A trailing separator gives an empty last part: not a plain name.
    if (name.empty() || name == "." || name == ".." || name.front() == '.') return false;
  }
  return true;
}

std::vector<std::string> tools_visible_to(const Config& config, const RequestOrigin& origin,
                                          const std::vector<std::string>& provider_names) {
  std::vector<std::string> out = {"read", "write", "edit", "exec"};
  bool computer = link_computer_use(config, origin);
  for (const auto& name : provider_names)
    if (computer || !is_computer_tool(name)) out.push_back(name);
  return out;
}

}  // namespace zorbel
