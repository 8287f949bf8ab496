/*
 * Moves files between an app's requests and the store. An upload is the raw request body; its name
 * comes from the query, and its type from the header, the name or the bytes, whichever tells
 * first. It is stored under a fresh id with an expiry counted from the store's clock. A download
 * looks the id up under the calling app and builds the response from the record. The lifetime is
 * read from the config once, when the routes are added.
 */
#include "jovix/internal/api/media.h"

#include "jovix/internal/api/query.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/json.h"
#include "jovix/pkg/mime/sniff.h"
#include "jovix/pkg/mime/types.h"

namespace jovix::api {

namespace {

Response bad_upload() {
  return error_response(400, "invalid_request", "body must be the file, 1 byte – 25 MiB");
}

// Given to the server as the answer for a body over kMediaBodyLimit; upload() itself tests only
// for an empty one.
Response upload_too_large() {
  return error_response(413, "payload_too_large", "body must be the file, 1 byte – 25 MiB");
}

// A type that says nothing about the file: none, the generic binary one, or
// a form type (what `curl --data-binary` sends unless told otherwise).
bool says_nothing(std::string_view type) {
  // Parameters are cut off before comparing: `multipart/form-data; boundary=x` becomes
  // `multipart/form-data`. Without a `;` the whole text stays.
  const std::string_view bare = type.substr(0, type.find(';'));
  return bare.empty() || bare == "application/octet-stream" ||
         bare == "application/x-www-form-urlencoded" || bare == "multipart/form-data";
}

// The given type when it tells, else the file name's, else the sniffed one.
std::string upload_type(const std::optional<std::string>& given, const std::string& filename,
                        std::string_view data) {
  if (given && !says_nothing(*given)) return *given;
  // The last dot counts, and it stays in the lookup: `a.tar.gz` asks for `.gz`.
  if (const auto dot = filename.rfind('.'); dot != std::string::npos) {
    const std::string_view by_name = mime::type_by_extension(filename.substr(dot));
    if (!by_name.empty() && by_name != "application/octet-stream") return std::string(by_name);
  }
  return mime::sniff(data);
}

Response upload(store::Store& st, std::int64_t ttl_ms, Request& req, const store::App& app) {
  if (req.body.empty()) return bad_upload();
  store::Media m;
  m.id = secret::id("med_");
  m.app_id = app.id;
  m.filename = query_value(req.query, "filename");
  m.content_type = upload_type(req.header("Content-Type"), m.filename, req.body);
  // Moved only after upload_type() has looked at the bytes.
  m.data = std::move(req.body);
  m.expires_at = st.now() + ttl_ms;
  if (auto put = st.put_media(req.stop, m); !put.ok()) return Server::server_error(put.error(), req);
  nlohmann::ordered_json body;
  body["media"] = store::to_json(m);
  return json_response(200, body);
}

Response download(store::Store& st, Request& req, const store::App& app) {
  auto m = st.get_media(req.stop, app.id, req.params["id"]);
  if (!m.ok()) return Server::server_error(m.error(), req);
  Response res;
  res.headers = {{"Content-Type", m->content_type},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "private, max-age=3600"}};
  // The name is percent-encoded to fit a header value: `a/b c.pdf` goes out as `a%2Fb%20c.pdf`.
  if (!m->filename.empty())
    res.headers.emplace_back("Content-Disposition",
                             "attachment; filename*=UTF-8''" + escape_path_segment(m->filename));
  res.body = std::move(m->data);
  return res;
}

}  // namespace

void add_media_routes(Server& server, store::Store& st) {
  const std::int64_t ttl = server.config().media_ttl_ms;
  server.add_app_route("POST", "/v1/media", kMediaBodyLimit,
                       [&st, ttl](Request& r, const store::App& app) { return upload(st, ttl, r, app); },
                       upload_too_large);
  server.add_app_route("GET", "/v1/media/{id}", 0,
                       [&st](Request& r, const store::App& app) { return download(st, r, app); });
}

}  // namespace jovix::api
