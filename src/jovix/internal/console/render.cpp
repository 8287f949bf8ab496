// Page rendering: each page's content template placed into the shared
// layout, with the data every page carries.
#include "jovix/internal/console/format.h"
#include "jovix/internal/console/state.h"
#include "base/diag.h"

namespace jovix::console {

const std::map<std::string, std::string>& builtin_files();

// Looks the path up exactly as written, with no normalising, and returns null for an unknown one.
// The pointer refers to the entry inside the map of builtin_files(), so a caller copies the text
// if it must outlive that entry.
const std::string* builtin_file(std::string_view path) {
  const auto& files = builtin_files();
  auto it = files.find(std::string(path));
  return it == files.end() ? nullptr : &it->second;
}

namespace {

constexpr std::string_view kTemplates = "templates/";
constexpr std::string_view kSuffix = ".html";

struct NavItem {
  const char* url;
  const char* key;
  const char* text;
};
constexpr NavItem kWork[] = {{"/admin", "overview", "总览"},   {"/admin/apps", "apps", "应用"},
                             {"/admin/bots", "bots", "Bot"},   {"/admin/events", "events", "事件"},
                             {"/admin/activity", "activity", "操作记录"},
                             {"/admin/docs", "docs", "文档"}};
constexpr NavItem kSystem[] = {{"/admin/users", "users", "用户管理"},
                               {"/admin/cluster", "cluster", "集群"}};

// Builds one map per menu entry. Mustache cannot compare values, so the choice is made here:
// "active" is true for the entry whose key equals the page's, and a flag named after the key, such
// as icon_bots, lets the template pick the icon.
template <size_t N>
data nav_list(const NavItem (&items)[N], const std::string& active) {
  data list{data::type::list};
  for (const NavItem& n : items) {
    data d;
    d.set("url", n.url);
    d.set("key", n.key);
    d.set("text", n.text);
    d.set("active", active == n.key);
    d.set("icon_" + std::string(n.key), true);
    list.push_back(d);
  }
  return list;
}

}  // namespace

// Must succeed before the first render(), which uses the layout without a null check. The first
// invalid template ends the parse with an error naming its path; pages parsed before it stay in
// the state.
base::Status parse_templates(State& s) {
  const std::string* layout = builtin_file("templates/layout.html");
  if (!layout) return base::Error("console: templates/layout.html is missing");
  s.layout = std::make_unique<mustache>(*layout);
  if (!s.layout->is_valid()) {
    return base::make_error("console: templates/layout.html: {}", s.layout->error_message());
  }
  for (const auto& [path, text] : builtin_files()) {
    if (path.rfind(kTemplates, 0) != 0 || path == "templates/layout.html" ||
        path.find('/', kTemplates.size()) != std::string::npos) {
      continue;
    }
    // The length test keeps the compare offset from underflowing and refuses a bare
    // templates/.html (10 + 5 characters), whose page name would be empty.
    if (path.size() <= kTemplates.size() + kSuffix.size() ||
        path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
      continue;
    }
    // For templates/login.html, 20 characters, this keeps 20 - 10 - 5 = 5 characters from offset
    // 10: "login", the name render() looks up.
    std::string name = path.substr(kTemplates.size(), path.size() - kTemplates.size() - kSuffix.size());
    auto t = std::make_unique<mustache>(text);
    if (!t->is_valid()) return base::make_error("console: {}: {}", path, t->error_message());
    s.pages[name] = Page{name, std::move(t)};
  }
  return {};
}

api::Response redirect(std::string location) {
  api::Response r;
  r.status = 302;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

// A null session is allowed: CSRF is then empty, and User and IsAdmin stay unset.
api::Response render(State& s, const api::Request& req, const Session* session,
                     const std::string& page, const std::string& title, const std::string& active,
                     const data& page_data) {
  auto it = s.pages.find(page);
  if (it == s.pages.end()) return api::text_response(500, "page not found");
  data d;
  d.set("Title", title);
  d.set("Active", active);
  d.set("Data", page_data);
  d.set("Version", s.cfg.version);
  d.set("Path", req.path);
  d.set("IsLogin", active == "login");
  d.set("CSRF", session ? csrf_token_of(*session) : std::string());
  if (session) {
    data user;
    user.set("ID", session->user.id);
    user.set("Email", session->user.email);
    user.set("Initials", initials(session->user.email));
    d.set("User", user);
    d.set("IsAdmin", session->user.role == "admin");
  }
  // A block whose file is absent becomes an empty partial. Each lambda owns a copy of its text, so
  // it does not depend on the loop's locals when the template calls it later.
  for (const char* block : {"botStatus", "eventStatus"}) {
    const std::string* text = builtin_file(std::string("templates/blocks/") + block + ".html");
    const std::string body = text ? *text : std::string();
    d.set(block, kainjow::mustache::partial([body] { return body; }));
  }
  d.set("NavWork", nav_list(kWork, active));
  d.set("NavSystem", nav_list(kSystem, active));

  api::Response r;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  // Held until the return, so that both renders and the error messages read after them belong to
  // this request. The data above is built before the lock to keep the wait of other requests
  // short.
  std::lock_guard lock(s.render_mu);
  std::string content = it->second.content->render(d);
  // A render error is only logged; the text produced so far still goes into the layout.
  if (!it->second.content->error_message().empty()) {
    mirvane::base::log(mirvane::base::LogLevel::error, "render", {{"page", page}, {"error", it->second.content->error_message()}});
  }
  // The layout comes second because it needs the finished page as a value. It sees the same data
  // as the page, plus Content.
  d.set("Content", content);
  r.body = s.layout->render(d);
  if (!s.layout->error_message().empty()) {
    mirvane::base::log(mirvane::base::LogLevel::error, "render", {{"page", page}, {"error", s.layout->error_message()}});
  }
  return r;
}

}  // namespace jovix::console
