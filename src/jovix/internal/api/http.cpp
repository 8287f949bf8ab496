#include "jovix/internal/api/http.h"

#include "base/ascii.h"
#include "jovix/internal/jsonw/json_out.h"

namespace jovix::api {

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (mirvane::base::eq_ignore_ascii_case(k, name)) return v;
  }
  return std::nullopt;
}

Response json_response(int status, const nlohmann::json& value) {
  return {status, {{"Content-Type", "application/json"}}, jsonw::encode_line(value), false};
}

Response json_response(int status, const nlohmann::ordered_json& value) {
  return {status, {{"Content-Type", "application/json"}}, jsonw::encode_line(value), false};
}

Response error_response(int status, std::string_view code, std::string_view message) {
  nlohmann::json inner = {{"code", std::string(code)}, {"message", std::string(message)}};
  return json_response(status, nlohmann::json{{"error", std::move(inner)}});
}

Response text_response(int status, std::string_view text) {
  return {status,
          {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          std::string(text) + "\n",
          false};
}

namespace {

// Builds the value of the first JSON text and stops there, so trailing
// bytes are never looked at.
class FirstValue : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  FirstValue(nlohmann::json& root) : Base(root, false) {}
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) {
    message = ex.what();
    return false;
  }
  std::string message;
};

}  // namespace

Decoded decode_body(std::string_view body) {
  Decoded out;
  if (body.empty()) {
    out.error = error_response(400, "invalid_request", "invalid JSON body: EOF");
    return out;
  }
  nlohmann::json root;
  FirstValue sax(root);
  const bool ok = nlohmann::json::sax_parse(body.begin(), body.end(), &sax,
                                            nlohmann::json::input_format_t::json, false);
  if (!ok || sax.is_errored()) {
    std::string msg = sax.message.empty() ? "malformed JSON" : sax.message;
    // "[json.exception.parse_error.101] parse error at ...": keep the part a
    // reader needs.
    if (auto at = msg.find("] "); msg.rfind("[json.exception", 0) == 0 && at != std::string::npos)
      msg = msg.substr(at + 2);
    out.error = error_response(400, "invalid_request", "invalid JSON body: " + msg);
    return out;
  }
  out.value = std::move(root);
  return out;
}

Response body_too_large() {
  return error_response(413, "payload_too_large", "request body too large for this route");
}

}  // namespace jovix::api
