#include "jovix/internal/api/router.h"

#include "base/ascii.h"

#include <algorithm>
#include <optional>

namespace jovix::api {

std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

namespace {

// Undoes %XX escapes of one segment; nullopt for a broken escape.
std::optional<std::string> unescape(const std::string& seg) {
  std::string out;
  out.reserve(seg.size());
  for (std::size_t i = 0; i < seg.size(); ++i) {
    if (seg[i] != '%') {
      out.push_back(seg[i]);
      continue;
    }
    if (i + 2 >= seg.size()) return std::nullopt;
    const int hi = mirvane::base::hex_digit_value(seg[i + 1]);
    const int lo = mirvane::base::hex_digit_value(seg[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool is_param(const std::string& seg) {
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

// Fills `params` when the path fits the pattern; a {x} segment takes one
// non-empty segment.
bool fits(const std::string& pattern, const std::vector<std::string>& segs,
          std::map<std::string, std::string>& params) {
  const auto want = path_segments(pattern);
  if (want.size() != segs.size()) return false;
  std::map<std::string, std::string> got;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (is_param(want[i])) {
      if (segs[i].empty()) return false;
      got[want[i].substr(1, want[i].size() - 2)] = segs[i];
    } else if (want[i] != segs[i]) {
      return false;
    }
  }
  params = std::move(got);
  return true;
}

}  // namespace

void Router::add(Route route) { routes_.push_back(std::move(route)); }

Router::Match Router::match(std::string_view method, std::string_view path) const {
  Match m;
  // Segments are split first and unescaped one by one, so an escaped "/"
  // stays inside its segment.
  std::vector<std::string> segs;
  for (const auto& raw : path_segments(path)) {
    auto seg = unescape(raw);
    if (!seg) {
      m.refusal = text_response(400, "400 Bad Request");
      return m;
    }
    segs.push_back(std::move(*seg));
  }
  std::vector<std::string> allowed;
  for (const Route& r : routes_) {
    std::map<std::string, std::string> params;
    if (!fits(r.pattern, segs, params)) continue;
    if (r.method == method || (r.method == "GET" && method == "HEAD")) {
      m.route = &r;
      m.params = std::move(params);
      return m;
    }
    allowed.push_back(r.method);
    if (r.method == "GET") allowed.emplace_back("HEAD");
  }
  if (allowed.empty()) {
    m.refusal = text_response(404, "404 page not found");
    return m;
  }
  std::sort(allowed.begin(), allowed.end());
  allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
  std::string allow;
  for (const auto& a : allowed) allow += (allow.empty() ? "" : ", ") + a;
  m.refusal = text_response(405, "Method Not Allowed");
  m.refusal.headers.emplace_back("Allow", allow);
  return m;
}

}  // namespace jovix::api
