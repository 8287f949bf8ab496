/*
 * Starts a connector authorization and waits for its outcome. pelluro_connect opens a session on
 * the service, remembers which connector it belongs to and returns a card whose next_step tells
 * the assistant what to do next. pelluro_wait_session polls that session about once a second until
 * it ends or the time budget runs out, and uses the remembered connector when the caller names
 * none. Failed requests and bad arguments come back as errors, whereas expired, failed and pending
 * sessions are ordinary replies with a status.
 */
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/connectors/pelluro_catalog.h"
#include "core/links/connectors/pelluro_methods.h"
#include "core/links/connectors/pelluro_requests.h"
#include "core/links/connectors/pelluro_sessions.h"
#include "core/links/connectors/pelluro_texts.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>

namespace mirvane::core::pelluro {

namespace {

// Absent and blank arguments both become an empty string, so callers need only one test.
std::string trimmed(const std::optional<std::string>& s) {
  return s ? std::string(base::trim_unicode_space(*s)) : std::string();
}

codec::Value text_or_null(const std::optional<std::string>& s) {
  return s ? codec::Value(*s) : codec::Value();
}

codec::Value connection_object(const ConnectionInfo& c) {
  codec::Value v = codec::Value::object();
  v.set("id", c.id);
  v.set("connector", c.connector);
  v.set("account", text_or_null(pelluro_account_name(c)));
  v.set("workspace", text_or_null(pelluro_workspace_name(c)));
  v.set("needs_access", c.needs_access);
  return v;
}

// Keeps only scheme, host and port of the connect URL and appends the avatar path for the slug.
// The result is empty when the URL is absent, does not parse or has no such origin, as with
// "mailto:".
std::string derived_avatar(const std::optional<std::string>& connect_url, const std::string& slug) {
  if (!connect_url) return {};
  auto u = base::WebUrl::parse(*connect_url);
  if (!u.ok() || !u->has_tuple_origin()) return {};
  return u->origin() + "/connectors/" + slug + "/avatar.svg";
}

}  // namespace

// A connection id selects a reconnect and takes precedence; a connector alone opens a new session;
// with neither the call fails before anything is sent.
asio::awaitable<base::Result<codec::Value>> pelluro_connect(const RequestContext& ctx,
                                                           std::optional<std::string> connector,
                                                           std::optional<std::string> connection_id,
                                                           std::optional<std::string> return_url) {
  const std::string id = trimmed(connection_id);
  const std::string slug = trimmed(connector);
  codec::Value body = codec::Value::object();
  body.set("external_user_id", ctx.external_user_id);
  if (return_url && !return_url->empty()) body.set("return_url", *return_url);
  Segments path;
  if (!id.empty()) {
    // When both are given, the connection is looked up first, so that a reconnect cannot start for
    // a different connector than the one named. An id alone skips this extra request.
    if (!slug.empty()) {
      auto conn = co_await pelluro_get_connection(ctx, id);
      if (!conn.ok()) co_return std::move(conn).error();
      if (conn->connector != slug) {
        // Both optionals hold a value here, since id and slug came out non-empty. The message
        // quotes them as the caller wrote them, untrimmed.
        co_return base::Error("Connection " + *connection_id + " belongs to " + conn->connector + ", not " +
                              *connector + ".");
      }
    }
    path = {"v1", "connections", id, "reconnect"};
  } else if (!slug.empty()) {
    path = {"v1", "connectors", slug, "sessions"};
  } else {
    co_return base::Error("connector is required");
  }
  std::string post = "POST";
  Pairs no_query;
  std::optional<codec::Value> sent = std::move(body);
  auto session = co_await pelluro_fetch_connect_session(ctx, std::move(post), std::move(path),
                                                        std::move(no_query), std::move(sent));
  if (!session.ok()) co_return std::move(session).error();
  const ConnectSessionInfo& s = *session;
  // The connector is taken from the reply, not from the argument, which may be blank when only a
  // connection id was given.
  pelluro_remember_session(s.id, s.connector);
  std::string title, avatar;
  // The catalog's title and picture are preferred; a connector it does not list gets a title made
  // from its slug and an avatar address on the connect URL's host.
  if (auto entry = pelluro_catalog_entry(s.connector)) {
    title = entry->title;
    avatar = entry->avatar_url;
  } else {
    avatar = derived_avatar(s.connect_url, s.connector);
    title = pelluro_connector_title(s.connector);
  }
  codec::Value card = codec::Value::object();
  card.set("session_id", s.id);
  card.set("connector", s.connector);
  card.set("title", title);
  card.set("avatar_url", avatar);
  card.set("connect_url", s.connect_url.value_or(""));
  card.set("expires_at", s.expires_at);
  // This text is an instruction to the assistant. It carries the session id and the connector, so
  // the wait call can be made from the card alone.
  card.set("next_step",
           "Mirvane automatically displays an interactive Connect card with a button for " + title +
               " in the chat. Write one short, friendly sentence telling the user to click the Connect "
               "button below to authorize their " +
               title +
               " account (no need to paste the raw connect_url). Then immediately call "
               "wait_for_connector with session_id \"" +
               s.id + "\" and connector \"" + s.connector +
               "\"; it returns as soon as they authorize so you can continue their request.");
  co_return card;
}

asio::awaitable<base::Result<codec::Value>> pelluro_wait_session(const RequestContext& ctx,
                                                                std::optional<std::string> connector,
                                                                std::string session_id,
                                                                uint64_t timeout_secs) {
  const std::string id(base::trim_unicode_space(session_id));
  if (id.empty()) co_return base::Error("session_id is required");
  std::string slug = trimmed(connector);
  // Without a connector the session must be one that pelluro_connect remembered, because the poll
  // path needs the slug as well as the id.
  if (slug.empty()) {
    auto remembered = pelluro_session_connector(id);
    if (!remembered) co_return base::Error("connector is required for unknown session " + id);
    slug = *remembered;
  }
  // The budget is held between 1 and 60 seconds: 0 becomes 1 and 300 becomes 60.
  const auto budget = std::chrono::seconds(std::clamp<uint64_t>(timeout_secs, 1, 60));
  const auto deadline = std::chrono::steady_clock::now() + budget;
  auto ex = co_await asio::this_coro::executor;
  // The deadline is checked after a poll, so at least one poll is made even with the shortest
  // budget. Requests and the pause are not cut short, so the call can last somewhat longer than
  // the budget.
  for (;;) {
    std::string get = "GET";
    Segments path = {"v1", "connectors", slug, "sessions", id};
    Pairs q = {{"external_user_id", ctx.external_user_id}};
    std::optional<codec::Value> nobody;
    auto polled = co_await pelluro_fetch_connect_session(ctx, std::move(get), std::move(path), std::move(q),
                                                         std::move(nobody));
    // A failed poll ends the wait at once; it is not retried within the budget.
    if (!polled.ok()) co_return std::move(polled).error();
    const ConnectSessionInfo& s = *polled;
    codec::Value reply = codec::Value::object();
    if (s.status == "connected") {
      // Both values keep their default unless filled in below, so the reply has the same keys in
      // each connected case.
      codec::Value connection;
      codec::Value add_url;
      if (s.connection_id) {
        auto conn = co_await pelluro_get_connection(ctx, *s.connection_id);
        if (!conn.ok()) co_return std::move(conn).error();
        connection = connection_object(*conn);
        if (conn->needs_access) {
          // A failed access lookup does not fail the wait, since the account is connected by then;
          // the reply just lacks the link, while needs_access still shows in the connection.
          auto access = co_await pelluro_get_access(ctx, conn->id);
          if (access.ok() && access->add_url) add_url = *access->add_url;
        }
      }
      // Built before the reply is filled, because add_url is moved away there.
      std::string next =
          add_url.is_string()
              ? slug + " account is connected, but additional resource access is required (e.g. selecting "
                       "repositories). Show this link to the user to grant access: " +
                    add_url.as_string()
              : slug + " is connected. Continue with the user's request.";
      reply.set("status", "connected");
      reply.set("connector", slug);
      reply.set("connection", std::move(connection));
      reply.set("add_url", std::move(add_url));
      reply.set("next_step", std::move(next));
      co_return reply;
    }
    if (s.status == "expired") {
      reply.set("status", "expired");
      reply.set("connector", slug);
      reply.set("next_step", "The link expired. Call connect for a new link if the user still wants to connect.");
      co_return reply;
    }
    if (s.status == "error") {
      const std::string code = s.error_code.value_or("unknown_error");
      reply.set("status", "failed");
      reply.set("connector", slug);
      reply.set("error_code", code);
      // "access_denied" is the user's own decision, so no new link is offered; for other codes the
      // text suggests one.
      reply.set("next_step", code == "access_denied"
                                 ? "The user declined to connect " + slug + "."
                                 : "Connecting " + slug + " failed (" + code + "). Offer a new link with connect.");
      co_return reply;
    }
    // A status not handled above counts as still waiting. The session is left as it is, so the
    // caller can wait on it again.
    if (std::chrono::steady_clock::now() >= deadline) {
      reply.set("status", "pending");
      reply.set("connector", slug);
      reply.set("next_step", "The user has not finished authorizing " + slug +
                                 " yet. Call wait again, or stop if they do not want to connect.");
      co_return reply;
    }
    // The timer suspends this coroutine without blocking its thread, and spaces the polls by a
    // second plus the request time.
    asio::steady_timer pause(ex, std::chrono::seconds(1));
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace mirvane::core::pelluro
