/*
 * Builds the method, path segments, query and body of each connector request and returns the
 * decoded reply or an error value. Listing connections follows cursors, and the joined catalogue
 * call runs that listing beside the catalogue fetch on one strand. Calling a tool builds on the
 * others: pelluro_resolve_tool lists the connected accounts and finds the tool's record, then
 * pelluro_call_tool checks write permission, settles on one account and posts. Optional arguments
 * that are not set are left out of the query.
 */
#include "core/links/connectors/pelluro_requests.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/connectors/pelluro_catalog.h"
#include "core/links/connectors/pelluro_texts.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core::pelluro {

namespace {

// Bounds the connections listing even if the service never stops naming a next cursor.
constexpr int kPageCap = 10;
// Bounds the tool scan in pelluro_resolve_tool: 20 pages of 100 requested tools reach at most 2000
// tools when pages are no larger than asked.
constexpr int kScanCap = 20;

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// Cancels the other half of a joined call once one half has failed.
struct CancelOnFailure {
  template <class T>
  asio::cancellation_type_t operator()(const std::exception_ptr& e,
                                       const std::optional<base::Result<T>>& r) const {
    // Asked as each half completes. The empty test must come before r->ok(), since a half that
    // threw leaves no result to look at. Returning none lets the other half run on.
    return e || !r || !r->ok() ? asio::cancellation_type::all : asio::cancellation_type::none;
  }
};

// The halves of a joined call. Each owns its copy of the context and its
// arguments, so nothing they read lives in another coroutine's frame; the
// result is boxed because a group's results must be default-constructible.
template <class T>
using Boxed = std::optional<base::Result<T>>;

asio::awaitable<Boxed<CatalogReply>> catalog_half(RequestContext ctx, std::optional<std::string> lang) {
  auto r = co_await pelluro_fetch_catalog(ctx, std::move(lang));
  co_return Boxed<CatalogReply>(std::move(r));
}

asio::awaitable<Boxed<std::vector<ConnectionInfo>>> connections_half(RequestContext ctx) {
  // Neither filter is set, so the listing covers connections of each connector and status, not
  // just the connected ones.
  std::optional<std::string> none;
  auto r = co_await pelluro_list_connections(ctx, none, none);
  co_return Boxed<std::vector<ConnectionInfo>>(std::move(r));
}

// The first failure in completion order: a half that failed, threw (a
// cancelled half may throw at its next wait) or gave nothing. Later
// failures are mostly the cancellation the first one caused.
template <class T>
std::optional<base::Error> half_failure(const std::exception_ptr& e, Boxed<T>& box) {
  // The exception's own text is not passed on; a throw and an empty box give the same message.
  if (e || !box) return base::Error("the connector request stopped before it finished");
  if (!box->ok()) return std::move(*box).error();
  return std::nullopt;
}

using Joined = std::pair<CatalogReply, std::vector<ConnectionInfo>>;

// Runs on a strand of its own: both halves, their completions and the
// cancellation one half sends the other are never run at the same time,
// even on an executor with several threads. Boxed, as co_spawn wants a
// default-constructible result.
asio::awaitable<Boxed<Joined>> joined_on_strand(RequestContext ctx, std::optional<std::string> lang) {
  // This is the strand that pelluro_catalog_and_connections spawned the coroutine on, so both
  // halves inherit it.
  auto ex = co_await asio::this_coro::executor;
  auto catalog_task = catalog_half(ctx, std::move(lang));
  auto connections_task = connections_half(ctx);
  // Deferred operations do not start here. Both are launched by the group's async_wait, which lets
  // the group attach its cancellation to each half first.
  auto catalog = asio::co_spawn(ex, std::move(catalog_task), asio::deferred);
  auto listing = asio::co_spawn(ex, std::move(connections_task), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(catalog), std::move(listing));
  CancelOnFailure condition;
  auto done = co_await group.async_wait(condition, asio::use_awaitable);
  // The group's result is flat: the completion order, then an exception and a box for the
  // catalogue (1 and 2), then the same for the connections (3 and 4). Adding a half or swapping
  // the two shifts these indices and the meaning of the numbers in order.
  auto& order = std::get<0>(done);
  auto& cat = std::get<2>(done);
  auto& conns = std::get<4>(done);
  // The group waits for both halves even after a cancellation, so both outcomes are present here.
  // If the listing fails first and the catalogue is then cancelled, order is {1, 0} and the
  // listing's error is the one returned.
  for (std::size_t half : order) {
    auto failure = half == 0 ? half_failure(std::get<1>(done), cat) : half_failure(std::get<3>(done), conns);
    if (failure) co_return Boxed<Joined>(std::move(*failure));
  }
  // The loop has shown that both boxes are filled and hold successes, which the double dereference
  // (box, then result) relies on.
  co_return Boxed<Joined>(std::make_pair(std::move(**cat), std::move(**conns)));
}

}  // namespace

Task<std::vector<ConnectionInfo>> pelluro_list_connections(const RequestContext& ctx,
                                                           std::optional<std::string> connector,
                                                           std::optional<std::string> status) {
  std::vector<ConnectionInfo> out;
  std::optional<std::string> cursor;
  for (int page = 0; page < kPageCap; ++page) {
    // The pairs are moved into the request, so they are built anew for each page. The filters are
    // repeated beside the cursor: a first page that names "a" is followed by the same query plus
    // after=a.
    Pairs q = {{"external_user_id", ctx.external_user_id}};
    if (connector) q.emplace_back("connector", *connector);
    if (status) q.emplace_back("status", *status);
    if (cursor) q.emplace_back("after", *cursor);
    std::string get = "GET";
    Segments path = {"v1", "connections"};
    std::optional<codec::Value> nobody;
    auto got = co_await pelluro_request<ConnectionsPage>(ctx, std::move(get), std::move(path), std::move(q),
                                                         std::move(nobody));
    // A failure on a later page discards the connections already gathered; the caller gets the
    // error and no partial list.
    if (!got.ok()) co_return std::move(got).error();
    for (auto& c : got->data) out.push_back(std::move(c));
    // An empty cursor ends the listing just as a missing one does; otherwise the next request
    // would carry an empty after.
    if (!got->next_cursor || got->next_cursor->empty()) co_return out;
    cursor = std::move(got->next_cursor);
  }
  // Reached only when the tenth page still names a cursor. The caller gets the shortened list as a
  // success, and this message is the only sign of it. The 10 is written out, so it has to change
  // together with kPageCap.
  base::diag("the connections listing stopped after 10 pages; the service named more");
  co_return out;
}

Task<ConnectionInfo> pelluro_get_connection(const RequestContext& ctx, std::string id) {
  Pairs q = {{"external_user_id", ctx.external_user_id}};
  Segments path = {"v1", "connections", std::move(id)};
  std::string get = "GET";
  std::optional<codec::Value> nobody;
  // The one request in this file sent through pelluro_fetch_connection; the others call
  // pelluro_request directly.
  auto r = co_await pelluro_fetch_connection(ctx, std::move(get), std::move(path), std::move(q),
                                             std::move(nobody));
  co_return r;
}

Task<CatalogReply> pelluro_fetch_catalog(const RequestContext& ctx, std::optional<std::string> lang) {
  Pairs q;
  if (lang) q.emplace_back("lang", *lang);
  std::string get = "GET";
  Segments path = {"v1", "connectors"};
  std::optional<codec::Value> nobody;
  auto r = co_await pelluro_request<CatalogReply>(ctx, std::move(get), std::move(path), std::move(q),
                                                  std::move(nobody));
  // A failed fetch leaves the cache as it was. In the joined call this runs inside the catalogue
  // half, so the cache stays filled even when the connections half fails afterwards.
  if (r.ok()) pelluro_cache_catalog(r->data);
  co_return r;
}

Task<std::pair<CatalogReply, std::vector<ConnectionInfo>>> pelluro_catalog_and_connections(
    const RequestContext& ctx, std::string lang) {
  auto ex = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(ex);
  // The language is always set here, so even an empty one is put in the query, whereas
  // pelluro_fetch_catalog alone can go without.
  std::optional<std::string> code = std::move(lang);
  auto task = joined_on_strand(ctx, std::move(code));
  auto r = co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
  // The box has to be checked before its inner result is read; that result, success or failure, is
  // then handed on whole.
  if (!r) co_return base::Error("the connector request stopped before it finished");
  co_return std::move(*r);
}

// Fixes only the reply type; method, path, query and body go out as given. No external_user_id is
// added, so a caller that needs one puts it in the query or body itself.
Task<ConnectSessionInfo> pelluro_fetch_connect_session(const RequestContext& ctx, std::string method,
                                                       Segments segments, Pairs query,
                                                       std::optional<codec::Value> body) {
  auto r = co_await pelluro_request<ConnectSessionInfo>(ctx, std::move(method), std::move(segments),
                                                        std::move(query), std::move(body));
  co_return r;
}

Task<ToolsPage> pelluro_list_tools(const RequestContext& ctx, std::string connection_id,
                                   std::optional<std::string> query, std::optional<bool> read_only,
                                   std::optional<uint64_t> limit, std::optional<uint64_t> offset) {
  Pairs q = {{"external_user_id", ctx.external_user_id}};
  if (query) {
    // A query of blanks counts as none: " mail " is sent as "mail", while "  " is not sent at all.
    std::string t = trimmed(*query);
    if (!t.empty()) q.emplace_back("query", std::move(t));
  }
  // Three states: unset asks for all tools, while true and false are both sent as filters.
  if (read_only) q.emplace_back("read_only", *read_only ? "true" : "false");
  if (limit) q.emplace_back("limit", std::to_string(*limit));
  if (offset) q.emplace_back("offset", std::to_string(*offset));
  Segments path = {"v1", "connections", std::move(connection_id), "tools"};
  std::string get = "GET";
  std::optional<codec::Value> nobody;
  auto r = co_await pelluro_request<ToolsPage>(ctx, std::move(get), std::move(path), std::move(q),
                                               std::move(nobody));
  co_return r;
}

// Finds the tool's record by its exact name on one connected account, first by a search and then
// by paging through that account's tools. The connections are returned too, so that
// pelluro_call_tool can choose among them without listing again.
Task<ResolvedTool> pelluro_resolve_tool(const RequestContext& ctx, std::string name,
                                        std::optional<std::string> connection_id) {
  const std::string tool = trimmed(name);
  // Only the first dot splits: "gmail.drafts.send" gives the connector "gmail", and the full name
  // is still what tools are matched against.
  const auto dot = tool.find('.');
  if (dot == std::string::npos) {
    co_return base::Error("Invalid tool name '" + tool +
                          "'. Expected '<connector>.<tool>' from search_connector_tools.");
  }
  const std::string connector = tool.substr(0, dot);
  std::optional<std::string> filter = connector;
  std::optional<std::string> connected = std::string("connected");
  auto listed = co_await pelluro_list_connections(ctx, filter, connected);
  if (!listed.ok()) co_return std::move(listed).error();
  std::vector<ConnectionInfo> conns = std::move(listed).value();
  if (conns.empty()) co_return base::Error("No connected " + connector + " account. Call connect_connector first.");
  // Without an id, the first account serves only to look the tool up. Which account a call runs on
  // is decided in pelluro_call_tool, which refuses to guess between several.
  const ConnectionInfo* chosen = &conns.front();
  if (connection_id && !base::trim_unicode_space(*connection_id).empty()) {
    const std::string want = trimmed(*connection_id);
    // Cleared so that an id that is not in the list becomes an error and does not fall back to the
    // first account.
    chosen = nullptr;
    for (const auto& c : conns)
      if (c.id == want) {
        chosen = &c;
        break;
      }
    if (!chosen) {
      co_return base::Error("Connection " + *connection_id + " is not a connected " + connector +
                            " account. Call list_connectors.");
    }
  }
  const std::string id = chosen->id;
  std::optional<std::string> query = tool;
  std::optional<uint64_t> fifty = 50, zero = 0;
  std::optional<bool> any;
  // One request is enough when the search returns the tool among its first 50 hits. Hits that only
  // resemble the name are passed over, so a miss here does not yet prove the tool unknown.
  auto searched = co_await pelluro_list_tools(ctx, id, query, any, fifty, zero);
  if (!searched.ok()) co_return std::move(searched).error();
  for (auto& t : searched->data)
    if (t.name == tool) co_return ResolvedTool{std::move(t), std::move(conns)};
  uint64_t offset = 0;
  for (int page = 0; page < kScanCap; ++page) {
    std::optional<std::string> no_query;
    std::optional<uint64_t> hundred = 100, at = offset;
    auto scanned = co_await pelluro_list_tools(ctx, id, no_query, any, hundred, at);
    if (!scanned.ok()) co_return std::move(scanned).error();
    for (auto& t : scanned->data)
      if (t.name == tool) co_return ResolvedTool{std::move(t), std::move(conns)};
    // The offset must grow. At offset 100, a next_offset of 200 continues, while 100 or 40 ends
    // the scan, which would otherwise read the same tools again.
    if (!scanned->next_offset || *scanned->next_offset <= offset) break;
    offset = *scanned->next_offset;
  }
  // Also reached when the page cap ran out before the listing did.
  co_return base::Error("Unknown tool '" + tool + "'. Use search_connector_tools to find tool names.");
}

Task<codec::Value> pelluro_call_tool(const RequestContext& ctx, std::string name,
                                     std::optional<std::string> connection_id, codec::Value arguments,
                                     bool write_allowed) {
  // Resolving comes before the write check because read_only is known only from the service's tool
  // record.
  auto resolved = co_await pelluro_resolve_tool(ctx, name, connection_id);
  if (!resolved.ok()) co_return std::move(resolved).error();
  // Both references point into resolved, which therefore has to stay in place until the result is
  // built.
  const ToolInfo& tool = resolved->tool;
  const auto& conns = resolved->connections;
  if (!write_allowed && !tool.read_only) {
    co_return base::Error(tool.name +
                          " can make changes (read_only: false). Confirm the exact change with the "
                          "user, then use call_connector_write_tool (or --write).");
  }
  // A given id was already matched by pelluro_resolve_tool, and an empty list was refused there.
  // So chosen stays null only when no id, or a blank one, was given and there are two or more
  // accounts.
  const ConnectionInfo* chosen = nullptr;
  if (connection_id && !base::trim_unicode_space(*connection_id).empty()) {
    const std::string want = trimmed(*connection_id);
    for (const auto& c : conns)
      if (c.id == want) chosen = &c;
  } else if (conns.size() == 1) {
    chosen = &conns.front();
  }
  if (!chosen) {
    std::string choices;
    for (const auto& c : pelluro_connection_choices(conns)) {
      if (!choices.empty()) choices += ", ";
      choices += c;
    }
    co_return base::Error("Several " + tool.connector + " accounts are connected; pass connection_id: " +
                          choices + ".");
  }
  codec::Value body = codec::Value::object();
  body.set("external_user_id", ctx.external_user_id);
  // Arguments that are not an object, such as null or an array, are replaced by an empty object,
  // so input is always one.
  body.set("input", arguments.is_object() ? std::move(arguments) : codec::Value::object());
  const std::string id = chosen->id;
  // The tool segment is the full name with its connector prefix, as in
  // v1/connections/c1/tools/gmail.send/call.
  Segments path = {"v1", "connections", id, "tools", tool.name, "call"};
  std::string post = "POST";
  Pairs no_query;
  std::optional<codec::Value> sent = std::move(body);
  auto reply = co_await pelluro_request<ToolCallReply>(ctx, std::move(post), std::move(path),
                                                       std::move(no_query), std::move(sent));
  if (!reply.ok()) co_return std::move(reply).error();
  codec::Value out = codec::Value::object();
  out.set("connection_id", id);
  out.set("tool", tool.name);
  out.set("data", std::move(reply->data));
  co_return out;
}

Task<AccessResponse> pelluro_get_access(const RequestContext& ctx, std::string connection_id) {
  // Asks for the first 20 entries only; total and next_page in the reply tell the caller whether
  // there are more.
  Pairs q = {{"external_user_id", ctx.external_user_id}, {"page", "1"}, {"limit", "20"}};
  Segments path = {"v1", "connections", std::move(connection_id), "access"};
  std::string get = "GET";
  std::optional<codec::Value> nobody;
  auto r = co_await pelluro_request<AccessResponse>(ctx, std::move(get), std::move(path), std::move(q),
                                                    std::move(nobody));
  co_return r;
}

}  // namespace mirvane::core::pelluro
