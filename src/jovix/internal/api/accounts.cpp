#include "jovix/internal/api/accounts.h"

#include "base/utf8.h"
#include "jovix/internal/api/query.h"
#include "jovix/internal/store/json.h"

namespace jovix::api {

namespace {

Response list(store::Store& st, Request& req, const store::App& app) {
  const std::string owner(
      mirvane::base::trim_unicode_space(query_value(req.query, "owner")));
  auto rows = st.list_accounts(req.stop, app.id, owner);
  if (!rows.ok()) return Server::server_error(rows.error(), req);
  nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
  for (const auto& a : *rows) accounts.push_back(store::to_json(a));
  nlohmann::ordered_json body;
  body["accounts"] = std::move(accounts);
  return json_response(200, body);
}

Response get(store::Store& st, Request& req, const store::App& app) {
  auto a = st.get_app_account(req.stop, app.id, req.params["id"]);
  if (!a.ok()) return Server::server_error(a.error(), req);
  nlohmann::ordered_json body;
  body["account"] = store::to_json(*a);
  return json_response(200, body);
}

Response remove(store::Store& st, Request& req, const store::App& app) {
  if (auto done = st.delete_account(req.stop, app.id, req.params["id"]); !done.ok())
    return Server::server_error(done.error(), req);
  return json_response(200, nlohmann::json{{"ok", true}});
}

}  // namespace

void add_account_routes(Server& server, store::Store& st) {
  server.add_app_route("GET", "/v1/accounts", 0,
                       [&st](Request& r, const store::App& app) { return list(st, r, app); });
  server.add_app_route("GET", "/v1/accounts/{id}", 0,
                       [&st](Request& r, const store::App& app) { return get(st, r, app); });
  server.add_app_route("DELETE", "/v1/accounts/{id}", 0,
                       [&st](Request& r, const store::App& app) { return remove(st, r, app); });
}

}  // namespace jovix::api
