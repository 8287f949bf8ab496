/*
 * Turns a method name and its JSON params into one JSON reply or an error, for two callers: agents
 * through pelluro_agent_method and the settings page through pelluro_desktop_method. Both pick a
 * branch by name, read the params leniently, obtain a RequestContext where the branch needs one,
 * and hand over to a helper coroutine or a pelluro_ call. The connect, wait and access helpers
 * serve both entry points. Helpers take the context and params by reference and are awaited at
 * once, so the values stay alive in the caller's coroutine frame. No state is kept here between
 * calls.
 */
#include "core/links/connectors/pelluro_methods.h"

#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/connectors/pelluro_catalog.h"
#include "core/links/connectors/pelluro_requests.h"
#include "core/links/connectors/pelluro_texts.h"

#include <array>
#include <map>
#include <set>

namespace mirvane::core::pelluro {

using Reply = base::Result<codec::Value>;

namespace {

// Params that are not an object, a missing key and a value of another type all give nullopt, so a
// numeric connection_id is reported as missing. An empty string counts as present.
std::optional<std::string> text_param(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

// A number sent as text, such as "10", counts as absent, so the caller's default applies instead
// of an error.
std::optional<uint64_t> count_param(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v && v->is_u64()) return v->as_u64();
  return std::nullopt;
}

codec::Value array_of(std::vector<codec::Value> items) {
  codec::Value a = codec::Value::array();
  for (auto& v : items) a.push_back(std::move(v));
  return a;
}

template <class T>
codec::Value records_array(const std::vector<T>& records) {
  codec::Value a = codec::Value::array();
  for (const auto& r : records) a.push_back(to_json_value(r));
  return a;
}

// Joins the catalogue with the user's connections. Revoked connections are left out of
// "connections", but the unfiltered list still goes to pelluro_connector_entries. Should the
// catalogue repeat a name, the last title wins.
asio::awaitable<Reply> list_method(const RequestContext& ctx) {
  std::string lang = pelluro_catalog_lang();
  auto joined = co_await pelluro_catalog_and_connections(ctx, lang);
  if (!joined.ok()) co_return std::move(joined).error();
  auto& [catalog, conns] = joined.value();
  std::map<std::string, std::string> titles;
  for (const auto& c : catalog.data) titles[c.name] = c.title;
  codec::Value connections = codec::Value::array();
  for (const auto& c : conns)
    if (c.status != "revoked") connections.push_back(pelluro_connection_summary(c, titles));
  codec::Value out = codec::Value::object();
  out.set("connections", std::move(connections));
  out.set("available_connectors", array_of(pelluro_connector_entries(catalog.data, conns)));
  co_return out;
}

// Searches tools over the connected accounts, with one account standing for each connector. With a
// single account the service does the paging; with several, their tools are gathered first and
// paged here.
asio::awaitable<Reply> search_method(const RequestContext& ctx, const codec::Value& params) {
  // A missing limit becomes 20, 0 becomes 1 and 500 becomes 50.
  uint64_t limit = std::clamp<uint64_t>(count_param(params, "limit").value_or(20), 1, 50);
  const uint64_t offset = count_param(params, "offset").value_or(0);
  std::optional<std::string> query = text_param(params, "query");
  std::optional<std::string> connector = text_param(params, "connector");
  std::optional<std::string> connected = std::string("connected");
  auto listed = co_await pelluro_list_connections(ctx, connector, connected);
  if (!listed.ok()) co_return std::move(listed).error();
  // No connected account is an error rather than an empty result, and its text tells the agent
  // which calls come next.
  if (listed->empty()) {
    co_return base::Error(connector ? "No connected " + *connector +
                                          " account. Call list_connectors, then connect_connector."
                                    : std::string("No connected account. Call list_connectors, then "
                                                  "connect_connector."));
  }
  // Keeps the first connection listed for each connector, since insert().second is true only for a
  // name not yet seen. Connections gmail A, gmail B and github C leave A and C, which takes the
  // several-accounts path; gmail A and B alone leave A and take the single one.
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& c : *listed)
    if (seen.insert(c.connector).second) kept.push_back(c.id);
  codec::Value out = codec::Value::object();
  std::optional<bool> any;
  if (kept.size() == 1) {
    std::optional<uint64_t> lim = limit, off = offset;
    auto page = co_await pelluro_list_tools(ctx, kept.front(), query, any, lim, off);
    if (!page.ok()) co_return std::move(page).error();
    const uint64_t total = page->total;
    const auto next = page->next_offset;
    out.set("tools", array_of(pelluro_tool_summaries(std::move(page->data))));
    out.set("total", total);
    // The key is set on the last page too, with an empty Value, so callers can test the value
    // rather than its presence.
    out.set("next_offset", next ? codec::Value(*next) : codec::Value());
    co_return out;
  }
  std::vector<ToolInfo> all;
  // Each account is asked for up to 50 matches from its start; the caller's offset and limit apply
  // later, to the merged list. An account whose listing fails is passed over so the others can
  // still answer, whereas in the single-account path the failure is returned.
  for (const auto& id : kept) {
    std::optional<uint64_t> lim = 50, off = 0;
    auto page = co_await pelluro_list_tools(ctx, id, query, any, lim, off);
    if (!page.ok()) continue;
    for (auto& t : page->data) all.push_back(std::move(t));
  }
  // Counted before the list is moved away. It is the number of tools gathered here, not a sum of
  // the totals the service reported.
  const uint64_t total = all.size();
  auto tools = pelluro_tool_summary_page(std::move(all), offset, limit);
  // With 70 tools gathered, offset 40 and a page of 20, end is 60 and becomes next_offset. The
  // next page holds 10, end reaches 70, and next_offset is empty.
  const uint64_t end = offset + tools.size();
  out.set("tools", array_of(std::move(tools)));
  out.set("total", total);
  out.set("next_offset", end < total ? codec::Value(end) : codec::Value());
  co_return out;
}

// Resolves the name to a tool and the connections that go with it. The call_with field follows
// read_only, so the agent learns which of the two call tools to use.
asio::awaitable<Reply> describe_method(const RequestContext& ctx, std::string name,
                                       std::optional<std::string> connection_id) {
  auto resolved = co_await pelluro_resolve_tool(ctx, name, connection_id);
  if (!resolved.ok()) co_return std::move(resolved).error();
  const ToolInfo& t = resolved->tool;
  codec::Value out = codec::Value::object();
  out.set("name", t.name);
  out.set("connector", t.connector);
  out.set("read_only", t.read_only);
  out.set("description", t.description);
  out.set("input_schema", t.input_schema);
  out.set("call_with", t.read_only ? "call_connector_read_tool" : "call_connector_write_tool");
  out.set("connections", array_of(pelluro_connection_refs(resolved->connections)));
  co_return out;
}

asio::awaitable<Reply> access_method(const RequestContext& ctx, std::string connection_id) {
  auto access = co_await pelluro_get_access(ctx, connection_id);
  if (!access.ok()) co_return std::move(access).error();
  co_return to_json_value(*access);
}

// The three params stay optional here and go on unchecked; pelluro_connect receives nullopt for a
// missing one.
asio::awaitable<Reply> connect_method(const RequestContext& ctx, const codec::Value& params) {
  auto connector = text_param(params, "connector");
  auto connection_id = text_param(params, "connection_id");
  auto return_url = text_param(params, "return_url");
  auto r = co_await pelluro_connect(ctx, connector, connection_id, return_url);
  co_return r;
}

// Only session_id is required. The timeout defaults to 45 seconds and is passed on as given,
// without a range check at this point.
asio::awaitable<Reply> wait_method(const RequestContext& ctx, const codec::Value& params) {
  auto session = text_param(params, "session_id");
  if (!session) co_return base::Error("session_id is required");
  const uint64_t timeout = count_param(params, "timeout_secs").value_or(45);
  auto connector = text_param(params, "connector");
  std::string id = *session;
  auto r = co_await pelluro_wait_session(ctx, connector, id, timeout);
  co_return r;
}

// The settings method a plain or admin name stands for; empty for others.
std::string settings_method(std::string_view name) {
  // pelluro_desktop_method relies on this list: a name added here needs a branch there, or it
  // falls through to the final DELETE request.
  static constexpr std::array<std::string_view, 12> kMethods = {
      "overview", "config", "save", "test", "use_cloud", "set_enabled",
      "remove", "access", "connect", "wait", "check", "disconnect"};
  constexpr std::string_view kPrefix = "connectors.";
  if (!name.starts_with(kPrefix)) return {};
  std::string_view rest = name.substr(kPrefix.size());
  // Drops one "admin_", so "connectors.admin_save" and "connectors.save" both give "save". A name
  // outside the list, such as "connectors.list", gives an empty string.
  if (rest.starts_with("admin_")) rest.remove_prefix(6);
  for (auto m : kMethods)
    if (m == rest) return std::string(m);
  return {};
}

// Without a configuration the reply holds just the settings, with connected false and empty lists,
// and no context is requested. Once configured, a failure to get the context, catalogue or
// connections is returned as an error instead of a partial picture.
asio::awaitable<Reply> overview_method() {
  const PublicConfig config = pelluro_public_config(pelluro_load_config());
  Overview o;
  o.config = config;
  if (!config.configured) co_return to_json_value(o);
  auto ctx = pelluro_require_connected();
  if (!ctx.ok()) co_return std::move(ctx).error();
  std::string lang = pelluro_catalog_lang();
  auto joined = co_await pelluro_catalog_and_connections(*ctx, lang);
  if (!joined.ok()) co_return std::move(joined).error();
  auto& [catalog, conns] = joined.value();
  o.connected = true;
  o.categories = std::move(catalog.categories);
  o.connectors = std::move(catalog.data);
  for (auto& c : conns)
    if (c.status != "revoked") o.connections.push_back(std::move(c));
  co_return to_json_value(o);
}

// Tries an address and key by fetching the catalogue, and answers with the number of connectors.
// Nothing is saved.
asio::awaitable<Reply> test_method(const codec::Value& params) {
  const std::string base_url = text_param(params, "base_url").value_or("");
  std::string key(base::trim_unicode_space(text_param(params, "api_key").value_or("")));
  // A key that is blank after trimming means the stored one should be used. The lookup is given
  // the address under test as well, and when it yields no key the test stops before any request.
  if (key.empty()) {
    auto stored = pelluro_stored_key_for(pelluro_load_config(), base_url);
    if (!stored) co_return base::Error("Pelluro API key is required.");
    key = *stored;
  }
  auto ctx = pelluro_custom_target(base_url, key, "mirvane_probe");
  if (!ctx.ok()) co_return std::move(ctx).error();
  std::optional<std::string> lang = pelluro_catalog_lang();
  auto catalog = co_await pelluro_fetch_catalog(*ctx, lang);
  if (!catalog.ok()) co_return std::move(catalog).error();
  co_return to_json_value(TestResult{catalog->data.size()});
}

// Turns a typed result into a reply: an error passes through unchanged, a record becomes JSON.
template <class T>
Reply json_or_error(base::Result<T> r) {
  if (!r.ok()) return std::move(r).error();
  return to_json_value(*r);
}

}  // namespace

// Compares the reduced name, so the plain and admin forms get the same answer. False does not mean
// the method exists: an unknown name also gives false.
bool pelluro_refused_to_agents(std::string_view method) {
  const std::string m = settings_method(method);
  return m == "save" || m == "test" || m == "use_cloud" || m == "set_enabled" || m == "remove" ||
         m == "disconnect";
}

asio::awaitable<Reply> pelluro_agent_method(std::string method, codec::Value params) {
  // Readiness is checked before the name, so when connectors are not ready even an unknown method
  // gets the readiness error.
  auto ready = pelluro_require_ready();
  if (!ready.ok()) co_return std::move(ready).error();
  const RequestContext& ctx = *ready;
  if (method == "connectors.list") {
    auto r = co_await list_method(ctx);
    co_return r;
  }
  if (method == "connectors.wait") {
    auto r = co_await wait_method(ctx, params);
    co_return r;
  }
  if (method == "connectors.access") {
    auto id = text_param(params, "connection_id");
    if (!id) co_return base::Error("connection_id is required");
    auto r = co_await access_method(ctx, *id);
    co_return r;
  }
  if (method == "connectors.connect") {
    auto r = co_await connect_method(ctx, params);
    co_return r;
  }
  // Both calls share one path; the method name alone sets the write flag that pelluro_call_tool
  // receives.
  if (method == "connectors.call_read" || method == "connectors.call_write") {
    auto name = text_param(params, "name");
    if (!name) co_return base::Error("name is required");
    // Missing arguments become an empty object. Arguments that are present go on as sent, whatever
    // their JSON type.
    codec::Value args = codec::Value::object();
    if (const codec::Value* a = params.is_object() ? params.find("arguments") : nullptr) args = *a;
    auto connection_id = text_param(params, "connection_id");
    const bool write = method == "connectors.call_write";
    std::string tool = *name;
    auto r = co_await pelluro_call_tool(ctx, tool, connection_id, std::move(args), write);
    co_return r;
  }
  if (method == "connectors.search_tools") {
    auto r = co_await search_method(ctx, params);
    co_return r;
  }
  if (method == "connectors.describe_tool") {
    auto name = text_param(params, "name");
    if (!name) co_return base::Error("name is required");
    auto connection_id = text_param(params, "connection_id");
    std::string tool = *name;
    auto r = co_await describe_method(ctx, tool, connection_id);
    co_return r;
  }
  co_return base::Error("unknown connector method '" + method + "'");
}

// The order of the branches matters. Those down to overview run without the connected check, so
// settings can be read, saved, tested or removed while no connection to the service is set up. The
// branches after the check share its context.
asio::awaitable<Reply> pelluro_desktop_method(std::string method, codec::Value params) {
  const std::string m = settings_method(method);
  if (m.empty()) co_return base::Error("unknown desktop connector method '" + method + "'");
  if (m == "config") co_return to_json_value(pelluro_public_config(pelluro_load_config()));
  if (m == "save") {
    auto input = codec::from_value<SaveInput>(params);
    if (!input.ok()) co_return std::move(input).error();
    co_return json_or_error(pelluro_save_config(*input));
  }
  if (m == "use_cloud") co_return json_or_error(pelluro_use_cloud());
  if (m == "set_enabled") {
    const codec::Value* e = params.is_object() ? params.find("enabled") : nullptr;
    // Needs a real JSON boolean; 1 or "true" is refused just like a missing key.
    if (!e || !e->is_bool()) co_return base::Error("enabled is required");
    co_return json_or_error(pelluro_set_enabled(e->as_bool()));
  }
  if (m == "remove") {
    auto removed = pelluro_remove_config();
    if (!removed.ok()) co_return std::move(removed).error();
    co_return codec::Value();
  }
  if (m == "test") {
    auto r = co_await test_method(params);
    co_return r;
  }
  if (m == "overview") {
    auto r = co_await overview_method();
    co_return r;
  }
  auto guarded = pelluro_require_connected();
  if (!guarded.ok()) co_return std::move(guarded).error();
  const RequestContext& ctx = *guarded;
  if (m == "connect") {
    auto r = co_await connect_method(ctx, params);
    co_return r;
  }
  if (m == "wait") {
    auto r = co_await wait_method(ctx, params);
    co_return r;
  }
  // The methods left at this point, access, check and disconnect, all act on one connection, so
  // the id is checked once for the three.
  auto id = text_param(params, "connection_id");
  if (!id) co_return base::Error("connection_id is required");
  if (m == "access") {
    auto r = co_await access_method(ctx, *id);
    co_return r;
  }
  // Posts to v1/connections/<id>/check with the user id in the body, and returns the service's
  // reply without reading it into a record.
  if (m == "check") {
    codec::Value body = codec::Value::object();
    body.set("external_user_id", ctx.external_user_id);
    std::string post = "POST";
    Segments path = {"v1", "connections", *id, "check"};
    Pairs no_query;
    std::optional<codec::Value> sent = std::move(body);
    auto r = co_await pelluro_request_value(ctx, std::move(post), std::move(path), std::move(no_query),
                                            std::move(sent));
    co_return r;
  }
  // Only disconnect can reach this point, as the other names in kMethods have returned above. Here
  // the user id travels in the query and the DELETE has no body.
  std::string del = "DELETE";
  Segments path = {"v1", "connections", *id};
  Pairs q = {{"external_user_id", ctx.external_user_id}};
  std::optional<codec::Value> nobody;
  auto removed = co_await pelluro_fetch_connection(ctx, std::move(del), std::move(path), std::move(q),
                                                   std::move(nobody));
  co_return json_or_error(std::move(removed));
}

}  // namespace mirvane::core::pelluro
