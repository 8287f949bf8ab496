#include "jovix/internal/api/router.h"

#include <algorithm>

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
  const auto segs = path_segments(path);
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
