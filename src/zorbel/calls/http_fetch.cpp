#include "zorbel/calls/http_fetch.h"

#include "base/http/client.h"
#include "zorbel/base_names.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zorbel {

namespace http = mirvane::base::http;

namespace {

http::Request request_of(const std::string& url, const HttpOptions& o) {
  http::Request r;
  r.url = url;
  r.connect_timeout = o.connect_timeout;
  r.deadline = o.total_timeout;
  r.follow_redirects = o.max_redirects > 0;
  r.max_redirects = o.max_redirects;
  r.max_body = static_cast<std::size_t>(o.max_body);
  r.fail_past_max_body = true;
  if (o.user_agent) r.headers.emplace_back("User-Agent", *o.user_agent);
  for (const auto& h : o.headers) {
    const auto colon = h.find(':');
    std::string_view value = colon == std::string::npos ? std::string_view() : std::string_view(h).substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    r.headers.emplace_back(h.substr(0, colon), std::string(value));
  }
  return r;
}

HttpReply reply_of(http::Response&& response, const HttpOptions& o) {
  HttpReply reply;
  reply.status = static_cast<unsigned>(response.status);
  if (o.max_redirects == 0) {
    if (auto location = response.header("location"); !location.empty()) reply.location = std::move(location);
    if (!response.redirect_url.empty()) reply.redirect_url = std::move(response.redirect_url);
  }
  reply.body = std::move(response.body);
  return reply;
}

}  // namespace

Result<HttpReply> http_get(const std::string& url, const HttpOptions& options) {
  http::Request r = request_of(url, options);
  // Set when the caller's reader refused a piece of the body.
  auto refused = std::make_shared<bool>(false);
  if (!options.read_body) {
    r.fail_past_max_body = false;
    r.on_body = [](const http::Response&, std::string_view) { return true; };
  } else if (options.on_chunk) {
    r.on_body = [chunk = options.on_chunk, refused](const http::Response&, std::string_view piece) {
      if (piece.empty()) return true;  // the head
      if (chunk(piece)) return true;
      *refused = true;
      return false;
    };
  }
  http::Outcome out = http::fetch_blocking(std::move(r));
  if (!out.ok()) return Error(std::move(out.detail));
  if (*refused) return Error("the body was refused");
  return reply_of(std::move(out.response), options);
}

Result<HttpReply> http_put_bytes(const std::string& url, std::string_view body,
                                 const HttpOptions& options) {
  http::Request r = request_of(url, options);
  r.method = "PUT";
  r.on_body = [](const http::Response&, std::string_view) { return true; };
  r.fail_past_max_body = false;
  r.body_size = body.size();
  r.body_source = [left = body](char* buffer, std::size_t room) mutable -> Result<std::size_t> {
    const std::size_t n = std::min(room, left.size());
    std::memcpy(buffer, left.data(), n);
    left.remove_prefix(n);
    return n;
  };
  http::Outcome out = http::fetch_blocking(std::move(r));
  if (out.ok()) return reply_of(std::move(out.response), options);
  switch (out.fault) {
    case http::Fault::timed_out: return Error("timed out");
    case http::Fault::no_connection: return Error("could not connect");
    case http::Fault::setup: return Error("no HTTP client");
    default: return Error("request failed");
  }
}

}  // namespace zorbel
