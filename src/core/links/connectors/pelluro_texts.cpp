/*
 * Turns connection, catalogue and tool records into short labels and small JSON objects, and
 * connector names into icon paths. Account and workspace names are both read through
 * identity_text, so labels, choices, summaries and refs agree on when a name is missing. Nothing
 * is kept between calls.
 */
#include "core/links/connectors/pelluro_texts.h"

#include "base/utf8.h"
#include "core/model/paths.h"

namespace mirvane::core::pelluro {

namespace {

// The identity can be null or any other JSON value, so its kind is tested before the key is looked
// up. A missing key, a value that is not a string and an empty string all count as no name.
std::optional<std::string> identity_text(const ConnectionInfo& c, std::string_view key) {
  const codec::Value* v = c.identity.is_object() ? c.identity.find(key) : nullptr;
  if (v && v->is_string() && !v->as_string().empty()) return v->as_string();
  return std::nullopt;
}

// Keeps the key in the output with a null value where a name is missing.
codec::Value text_or_null(const std::optional<std::string>& s) {
  return s ? codec::Value(*s) : codec::Value();
}

}  // namespace

std::optional<std::string> pelluro_account_name(const ConnectionInfo& c) {
  return identity_text(c, "account_name");
}

std::optional<std::string> pelluro_workspace_name(const ConnectionInfo& c) {
  return identity_text(c, "workspace_name");
}

// Account "sales" in workspace "north" gives "sales (north)"; if both are "sales" it is given
// once. With neither name the id is used, so the label falls back to something that identifies the
// connection.
std::string pelluro_connection_label(const ConnectionInfo& c) {
  auto account = pelluro_account_name(c);
  auto workspace = pelluro_workspace_name(c);
  if (account && workspace && *account != *workspace) return *account + " (" + *workspace + ")";
  if (account) return *account;
  if (workspace) return *workspace;
  return c.id;
}

// The id stands first because it is what the caller has to pass back as connection_id. A
// connection without names reads "c1 (c1)".
std::vector<std::string> pelluro_connection_choices(const std::vector<ConnectionInfo>& connections) {
  std::vector<std::string> out;
  for (const auto& c : connections) out.push_back(c.id + " (" + pelluro_connection_label(c) + ")");
  return out;
}

codec::Value pelluro_connection_summary(const ConnectionInfo& c,
                                        const std::map<std::string, std::string>& titles) {
  auto title = titles.find(c.connector);
  codec::Value v = codec::Value::object();
  v.set("id", c.id);
  v.set("connector", c.connector);
  // A connector that has no entry in titles is shown under its own slug.
  v.set("title", title != titles.end() ? title->second : c.connector);
  v.set("status", c.status);
  v.set("account", text_or_null(pelluro_account_name(c)));
  v.set("workspace", text_or_null(pelluro_workspace_name(c)));
  v.set("needs_access", c.needs_access);
  return v;
}

std::vector<codec::Value> pelluro_connector_entries(const std::vector<ConnectorInfo>& catalog,
                                                    const std::vector<ConnectionInfo>& connections) {
  std::vector<codec::Value> out;
  for (const auto& entry : catalog) {
    bool connected = false;
    for (const auto& c : connections)
      if (c.connector == entry.name && c.status == "connected") connected = true;
    codec::Value v = codec::Value::object();
    v.set("name", entry.name);
    v.set("title", entry.title);
    v.set("category", entry.category);
    v.set("description", entry.description);
    v.set("connected", connected);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<codec::Value> pelluro_connection_refs(const std::vector<ConnectionInfo>& connections) {
  std::vector<codec::Value> out;
  for (const auto& c : connections) {
    codec::Value v = codec::Value::object();
    v.set("id", c.id);
    v.set("account", text_or_null(pelluro_account_name(c)));
    v.set("workspace", text_or_null(pelluro_workspace_name(c)));
    out.push_back(std::move(v));
  }
  return out;
}

// The limit counts code points, not bytes, and the ellipsis comes on top of it. With limit 3,
// "abc" is returned whole because the loop ends before the test, and "abcd" becomes "abc" plus the
// ellipsis.
std::string truncate_with_ellipsis(std::string_view text, uint64_t limit) {
  uint64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    if (count == limit) return std::string(text.substr(0, i)) + "\u2026";
    char32_t c;
    // Moves on at least one byte, so the loop ends even if the decoder reports a length of zero.
    i += std::max<size_t>(1, base::utf8_decode_at(text, i, c));
    ++count;
  }
  return std::string(text);
}

codec::Value pelluro_tool_summary(const ToolInfo& tool) {
  codec::Value v = codec::Value::object();
  v.set("name", tool.name);
  v.set("connector", tool.connector);
  v.set("read_only", tool.read_only);
  v.set("description", truncate_with_ellipsis(tool.description, 300));
  return v;
}

std::vector<codec::Value> pelluro_tool_summaries(std::vector<ToolInfo> tools) {
  std::vector<codec::Value> out;
  out.reserve(tools.size());
  for (const auto& t : tools) out.push_back(pelluro_tool_summary(t));
  return out;
}

std::vector<codec::Value> pelluro_tool_summary_page(std::vector<ToolInfo> tools, uint64_t offset,
                                                    uint64_t limit) {
  std::vector<codec::Value> out;
  if (limit == 0 || offset >= tools.size()) return out;
  // Counting the output avoids computing offset + limit, which could overflow for a huge limit.
  // With 5 tools, offset 3 and limit 10, indices 3 and 4 are returned.
  for (uint64_t i = offset; i < tools.size() && out.size() < limit; ++i)
    out.push_back(pelluro_tool_summary(tools[i]));
  return out;
}

std::optional<std::filesystem::path> pelluro_icon_path(std::string_view name) {
  if (name.empty() || name.size() > 80) return std::nullopt;
  for (unsigned char c : name) {
    // The name becomes part of a file name. With dots and slashes refused, it cannot lead out of
    // the icon folder; bytes outside ASCII are refused too.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  // Only builds the path; whether the file exists is not checked here.
  return app_home_dir() / "connector-icons" / (std::string(name) + ".svg");
}

}  // namespace mirvane::core::pelluro
