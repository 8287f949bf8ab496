// The page builders: what each page reads from the store and computes for
// its template. Everything is the signed-in user's own.
#include "jovix/internal/api/query.h"
#include "jovix/internal/apps/apps.h"
#include "jovix/internal/console/format.h"
#include "jovix/internal/console/state.h"

#include <fmt/format.h>

#include <cctype>

namespace jovix::console {

namespace {

using PageAnswer = api::Response;

// Rows shown on one events page; events_page reads one more to learn whether older rows exist.
constexpr int64_t kEventsPage = 100;

// Counts reach the templates as text, so the builders convert them here before set().
std::string n(int64_t v) { return std::to_string(v); }

// The first value of a query parameter, decoded; "" when absent.
std::string query_param(const api::Request& req, std::string_view name) {
  // Cuts one pair off the front per round. For "app=a1&status=failed" and the name "status", the
  // first round skips "app=a1" and the second returns "failed". Only the value is decoded, so a
  // name written with escapes does not match.
  std::string_view q = req.query;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    // A pair without '=' ends the search with an empty value, which callers cannot tell from an
    // absent parameter.
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        // Both '+' and %20 give a space: "a%20b+c" becomes "a b c". A '%' not followed by two hex
        // digits, as in "5%" or "%zz", is kept as it stands; that check also keeps stoi below from
        // throwing.
        out += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
        out += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += raw[i];
      }
    }
    return out;
  }
  return "";
}

// Reduces a query value to one of the listed words. Anything else becomes "", exactly as if the
// parameter were absent, so callers can compare the result or put it into a link without escaping,
// as long as the listed words need none.
std::string only(std::string v, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    if (v == a) return v;
  }
  return "";
}

// What the tables call a bot: a Telegram bot's @username from its sealed
// credentials, else the owner's label, else its channel identity.
std::string bot_name(const secret::Box& box, const store::BotRow& b) {
  // No failure here reaches the page: credentials that do not open, text that is not a JSON
  // object, and a username that is missing, empty or not a string all fall through to the label at
  // the end. Parsing does not throw; a discarded value is simply not an object.
  if (b.channel == "telegram") {
    auto plain = box.open(b.credentials);
    if (plain.ok()) {
      auto j = nlohmann::json::parse(*plain, nullptr, false);
      if (j.is_object() && j.contains("username") && j["username"].is_string() &&
          !j["username"].get<std::string>().empty())
        return "@" + j["username"].get<std::string>();
    }
  }
  return b.owner.empty() ? b.external_id : b.owner;
}

// Fills one row of a bot table. The caller passes `now`, so all rows of a page are judged at the
// same instant.
data bot_data(const secret::Box& box, const store::BotRow& b, int64_t now) {
  data d;
  d.set("ID", b.id);
  d.set("Name", bot_name(box, b));
  d.set("ExternalID", b.external_id);
  d.set("AppID", b.app_id);
  d.set("AppName", b.app_name);
  d.set("Owner", b.owner);
  d.set("Channel", b.channel);
  d.set("LastMessage", format_ago(b.last_message_at, now));
  d.set("Created", format_time(b.created_at));
  d.set("Holder", b.holder);
  // Exactly one of the four status flags ends up true, tested in the order expired, disabled,
  // online, waiting. A held lease with lease_expires = now + 60000 is online, but disabled if its
  // app is; a lease with lease_expires equal to now has already ended and leaves the bot waiting.
  const bool expired = b.status == "expired";
  const bool disabled = !expired && b.app_disabled;
  const bool online = !expired && !disabled && !b.holder.empty() && b.lease_expires > now;
  d.set("StatusExpired", expired);
  d.set("StatusDisabled", disabled);
  d.set("StatusOnline", online);
  d.set("StatusWaiting", !expired && !disabled && !online);
  return d;
}

data event_data(const store::EventRow& e) {
  data d;
  d.set("ID", e.id);
  d.set("AppID", e.app_id);
  d.set("AppName", e.app_name);
  d.set("Type", e.type);
  d.set("Attempts", n(e.attempts));
  d.set("LastError", e.last_error);
  d.set("Created", format_time(e.created_at));
  d.set("Payload", pretty_json(e.payload));
  // At most one of these flags is true. Attempts split the pending events: 0 means waiting, 2
  // means retrying. A status other than the three named here sets none of them.
  d.set("Delivered", e.status == "delivered");
  d.set("Failed", e.status == "failed");
  d.set("Retrying", e.status == "pending" && e.attempts > 0);
  d.set("Waiting", e.status == "pending" && e.attempts == 0);
  return d;
}

data app_summary_data(const store::AppSummary& a) {
  data d;
  d.set("ID", a.id);
  d.set("Name", a.name);
  d.set("WebhookURL", a.webhook_url);
  d.set("Disabled", a.disabled);
  d.set("ActiveKeys", n(a.active_keys));
  d.set("Accounts", n(a.accounts));
  d.set("Failed", n(a.failed_events));
  d.set("HasFailed", a.failed_events > 0);
  return d;
}

// Builds a template list in the order of the rows. No rows give an empty list; the builders that
// need to tell the template so set a flag of their own, such as NoBots.
data list_of(auto const& rows, auto&& each) {
  data list{data::type::list};
  for (const auto& r : rows) list.push_back(each(r));
  return list;
}

// The owned apps for a filter select, `selected` marked.
data app_options(const std::vector<store::AppSummary>& apps, const std::string& selected) {
  return list_of(apps, [&](const store::AppSummary& a) {
    data d;
    d.set("ID", a.id);
    d.set("Name", a.name);
    d.set("Selected", a.id == selected);
    return d;
  });
}

// The base address for API calls on the app page. Trailing slashes are cut from the configured URL
// so that a path starting with '/' can follow it. With no URL configured, the request's Host
// header is used with plain http.
std::string api_base(const State& s, const api::Request& req) {
  std::string base = s.cfg.public_url;
  if (!base.empty()) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return "http://" + req.header("Host").value_or("");
}

PageAnswer overview(State& s, api::Request& req, const Session& me) {
  // A store error converts to a Failure without a refusal, so error_answer decides between 404, a
  // dropped answer and 500. The other builders rely on the same conversion.
  auto apps = s.st.list_owned_apps(req.stop, me.user.id);
  if (!apps.ok()) return error_answer(std::move(apps).error(), req);
  auto bots = s.st.list_owner_bots(req.stop, me.user.id, "", "active", 1000);
  if (!bots.ok()) return error_answer(std::move(bots).error(), req);
  int64_t enabled = 0, total_bots = 0, pending = 0, failed = 0;
  for (const auto& a : *apps) {
    // Disabled apps are left out of this count only; their bots and events still go into the
    // totals below.
    if (!a.disabled) ++enabled;
    total_bots += a.accounts;
    pending += a.pending_events;
    failed += a.failed_events;
  }
  data d;
  d.set("Apps", n(static_cast<int64_t>(apps->size())));
  d.set("NoApps", apps->empty());
  d.set("Enabled", n(enabled));
  d.set("Bots", n(total_bots));
  d.set("ActiveBots", n(static_cast<int64_t>(bots->size())));
  d.set("Pending", n(pending));
  d.set("Failed", n(failed));
  d.set("HasFailed", failed > 0);
  return render(s, req, &me, "overview", "总览", "overview", d);
}

PageAnswer apps_page(State& s, api::Request& req, const Session& me) {
  auto apps = s.st.list_owned_apps(req.stop, me.user.id);
  if (!apps.ok()) return error_answer(std::move(apps).error(), req);
  data d;
  d.set("Apps", list_of(*apps, app_summary_data));
  d.set("NoApps", apps->empty());
  return render(s, req, &me, "apps", "应用", "apps", d);
}

PageAnswer app_page(State& s, api::Request& req, const Session& me) {
  // Must stay the first read: it ties the app to the signed-in user, while the key list and the
  // event statistics below are asked for by app id alone. The id comes from the {id} part of the
  // route, and at() would throw under a route without it.
  auto app = s.st.get_owned_app(req.stop, me.user.id, req.params.at("id"));
  if (!app.ok()) {
    // An app that is not there, or not this user's, is not found: no
    // redirect that would hide a mistyped address.
    if (store::is_not_found(app.error())) return api::text_response(404, "404 page not found");
    return error_answer(std::move(app).error(), req);
  }
  auto keys = s.st.list_api_keys(req.stop, app->id);
  if (!keys.ok()) return error_answer(std::move(keys).error(), req);
  auto bots = s.st.list_owner_bots(req.stop, me.user.id, app->id, "", 10);
  if (!bots.ok()) return error_answer(std::move(bots).error(), req);
  auto events = s.st.list_owner_events(req.stop, me.user.id, app->id, "", 10);
  if (!events.ok()) return error_answer(std::move(events).error(), req);
  // The statistics are optional: if this read fails, the page is still shown, with zero for all
  // three event counts.
  auto stats = s.st.event_stats(req.stop, app->id);
  std::map<std::string, int64_t> counts = stats.ok() ? *stats : std::map<std::string, int64_t>{};
  const int64_t now = s.st.now();
  int64_t active = 0;
  // Counted before the key list is built, because each row needs the total to know whether it is
  // the last active key.
  for (const auto& k : *keys) active += k.revoked_at == 0 ? 1 : 0;

  data a;
  a.set("ID", app->id);
  a.set("Name", app->name);
  a.set("WebhookURL", app->webhook_url);
  a.set("HasWebhook", !app->webhook_url.empty());
  a.set("Disabled", app->disabled);
  a.set("Created", format_time(app->created_at));
  data d;
  d.set("App", a);
  d.set("Keys", list_of(*keys, [&](const store::APIKey& k) {
          data kd;
          kd.set("ID", k.id);
          kd.set("Name", k.name);
          kd.set("Prefix", k.prefix);
          kd.set("Active", k.revoked_at == 0);
          // True only for the single key still in force: with two revoked keys and one active,
          // active is 1 and just the active one is marked. With two active keys none is.
          kd.set("Last", k.revoked_at == 0 && active == 1);
          kd.set("Created", format_time(k.created_at));
          kd.set("LastUsed", format_time(k.last_used_at));
          return kd;
        }));
  d.set("ActiveKeys", n(active));
  d.set("MaxKeys", n(apps::kMaxActiveKeys));
  // Revoked keys do not count towards the limit, so revoking one makes room for another.
  d.set("CanAddKey", active < apps::kMaxActiveKeys);
  d.set("Bots", list_of(*bots, [&](const store::BotRow& b) { return bot_data(s.box, b, now); }));
  d.set("NoBots", bots->empty());
  d.set("Events", list_of(*events, event_data));
  d.set("NoEvents", events->empty());
  // operator[] adds a zero for a status that has no events, which is why counts is a copy that can
  // be changed.
  d.set("Delivered", n(counts["delivered"]));
  d.set("Pending", n(counts["pending"]));
  d.set("Failed", n(counts["failed"]));
  d.set("APIBase", api_base(s, req));
  return render(s, req, &me, "app", app->name, "apps", d);
}

PageAnswer bots_page(State& s, api::Request& req, const Session& me) {
  const std::string app_id = query_param(req, "app");
  // An unlisted status such as "online" becomes "", so the page behaves as if no status had been
  // chosen and sets neither status flag.
  const std::string status = only(query_param(req, "status"), {"active", "expired"});
  auto bots = s.st.list_owner_bots(req.stop, me.user.id, app_id, status, 200);
  if (!bots.ok()) return error_answer(std::move(bots).error(), req);
  // A failure here costs only the choices in the app filter; the bots already read are still
  // shown.
  auto apps = s.st.list_owned_apps(req.stop, me.user.id);
  const int64_t now = s.st.now();
  data d;
  d.set("Bots", list_of(*bots, [&](const store::BotRow& b) { return bot_data(s.box, b, now); }));
  d.set("NoBots", bots->empty());
  d.set("Apps", app_options(apps.ok() ? *apps : std::vector<store::AppSummary>{}, app_id));
  d.set("AppID", app_id);
  d.set("Status", status);
  d.set("StatusActive", status == "active");
  d.set("StatusExpired", status == "expired");
  return render(s, req, &me, "bots", "Bot", "bots", d);
}

PageAnswer events_page(State& s, api::Request& req, const Session& me) {
  const std::string app_id = query_param(req, "app");
  const std::string status = only(query_param(req, "status"), {"pending", "delivered", "failed"});
  // Pages of 100, newest first; the next page starts after the last row
  // shown, so rows arriving meanwhile shift nothing.
  const std::string before_text = query_param(req, "before");
  // Stays 0, the newest page, when the parameter is absent or malformed. At most 18 digits are
  // accepted, and the largest such number, 999999999999999999, fits in int64_t, so stoll cannot
  // overflow.
  int64_t before = 0;
  if (!before_text.empty() && before_text.size() < 19 &&
      before_text.find_first_not_of("0123456789") == std::string::npos)
    before = std::stoll(before_text);
  // Asks for 101 rows to show 100. If 101 come back, there is an older page; exactly 100 means
  // this is the last one, and no count query is needed.
  auto events = s.st.list_owner_events(req.stop, me.user.id, app_id, status, kEventsPage + 1, before);
  if (!events.ok()) return error_answer(std::move(events).error(), req);
  const bool more = events->size() > static_cast<size_t>(kEventsPage);
  // The extra row must go before the list is built and before back() is read for the link.
  // Otherwise it would be shown here and the next page would start after it.
  if (more) events->pop_back();
  auto apps = s.st.list_owned_apps(req.stop, me.user.id);
  data d;
  d.set("Events", list_of(*events, event_data));
  d.set("NoEvents", events->empty());
  std::string filters;
  // The app id is free text from the query and must be escaped to stay one parameter; status can
  // only be one of the words listed above.
  if (!app_id.empty()) filters += "&app=" + api::escape_path_segment(app_id);
  if (!status.empty()) filters += "&status=" + status;
  d.set("Paged", before > 0);
  // Each filter starts with '&' so it can follow "before=...". Here they come first, so the
  // leading '&' is swapped for '?': "&app=a1&status=failed" becomes "?app=a1&status=failed". The
  // empty case is kept apart because substr(1) throws on an empty string.
  d.set("Newest", "/admin/events" + (filters.empty() ? "" : "?" + filters.substr(1)));
  // Carries the seq of the last row shown, the 100th, and keeps the filters. The key is not set on
  // the last page.
  if (more) d.set("Older", "/admin/events?before=" + std::to_string(events->back().seq) + filters);
  d.set("Apps", app_options(apps.ok() ? *apps : std::vector<store::AppSummary>{}, app_id));
  d.set("AppID", app_id);
  d.set("Status", status);
  d.set("StatusPending", status == "pending");
  d.set("StatusDelivered", status == "delivered");
  d.set("StatusFailed", status == "failed");
  return render(s, req, &me, "events", "事件", "events", d);
}

PageAnswer activity_page(State& s, api::Request& req, const Session& me) {
  // An administrator's read passes an empty user id in place of their own, which lifts the
  // restriction to one user; anyone else gets their own entries.
  const bool all = me.user.role == "admin";
  auto entries = s.st.list_audit(req.stop, all ? "" : me.user.id, 100);
  if (!entries.ok()) return error_answer(std::move(entries).error(), req);
  data d;
  d.set("Entries", list_of(*entries, [](const store::AuditEntry& e) {
          data ed;
          ed.set("Time", format_time(e.created_at));
          ed.set("Actor", e.actor_email);
          ed.set("Action", e.action);
          ed.set("Target", e.target);
          return ed;
        }));
  d.set("NoEntries", entries->empty());
  d.set("All", all);
  return render(s, req, &me, "activity", "操作记录", "activity", d);
}

PageAnswer docs_page(State& s, api::Request& req, const Session& me) {
  data d;
  d.set("Doc", s.cfg.docs);
  return render(s, req, &me, "docs", "文档", "docs", d);
}

PageAnswer users_page(State& s, api::Request& req, const Session& me) {
  auto users = s.st.list_users(req.stop);
  if (!users.ok()) return error_answer(std::move(users).error(), req);
  // Unlike in login_page, a failed read fails the page, so an administrator is not shown sign-up
  // as closed when its state is unknown.
  auto open = s.st.setting(req.stop, "signup_enabled");
  if (!open.ok()) return error_answer(std::move(open).error(), req);
  data d;
  d.set("Users", list_of(*users, [&](const store::User& u) {
          data ud;
          ud.set("ID", u.id);
          ud.set("Email", u.email);
          ud.set("Me", u.id == me.user.id);
          ud.set("IsAdmin", u.role == "admin");
          ud.set("Created", format_time(u.created_at));
          ud.set("LastLogin", format_time(u.last_login_at));
          return ud;
        }));
  d.set("Me", me.user.id);
  // Only the exact text "true" means open, the same test as in login_page; the two must agree.
  d.set("Signup", *open == "true");
  return render(s, req, &me, "users", "用户管理", "users", d);
}

PageAnswer cluster_page(State& s, api::Request& req, const Session& me) {
  auto pods = s.st.list_pods(req.stop, 60'000);
  if (!pods.ok()) return error_answer(std::move(pods).error(), req);
  auto counts = s.st.cluster_stats(req.stop);
  if (!counts.ok()) return error_answer(std::move(counts).error(), req);
  // Read once for all heartbeats, so the ages in the table can be compared with each other.
  const int64_t now = s.st.now();
  data d;
  d.set("Pods", list_of(*pods, [&](const store::PodRow& p) {
          data pd;
          pd.set("ID", p.id);
          pd.set("Holding", n(p.holding));
          pd.set("Heartbeat", format_ago(p.heartbeat_at, now));
          return pd;
        }));
  d.set("PodCount", n(static_cast<int64_t>(pods->size())));
  d.set("NoPods", pods->empty());
  d.set("Active", n(counts->active_accounts));
  d.set("Expired", n(counts->expired_accounts));
  d.set("Pending", n(counts->pending_events));
  d.set("Failed", n(counts->failed_events));
  d.set("Apps", n(counts->apps));
  d.set("Users", n(counts->users));
  return render(s, req, &me, "cluster", "集群", "cluster", d);
}

}  // namespace

// Serves sign-in and sign-up from one template, told apart by the two Mode flags. A visitor who
// already has a session is sent to the console before anything is read.
api::Response login_page(State& s, api::Request& req, bool signup) {
  if (current(s, req)) return redirect("/admin");
  // A failed read counts as closed: sign-in keeps working, while a request for the sign-up form is
  // redirected to the sign-in page.
  auto setting = s.st.setting(req.stop, "signup_enabled");
  const bool open = setting.ok() && *setting == "true";
  if (signup && !open) return redirect("/admin/login");
  data d;
  d.set("Signup", open);
  d.set("ModeLogin", !signup);
  d.set("ModeSignup", signup);
  // There is no session at this point, so render gets a null pointer where the other pages pass
  // theirs.
  return render(s, req, nullptr, "login", signup ? "注册" : "登录", "login", d);
}

// The table that ties paths to the builders above. Both spellings of the root are listed and lead
// to the same page. The two builders flagged true read data beyond the user's own and do not look
// at the role themselves, so the flag must stay with them.
std::vector<PageRoute> page_routes() {
  return {
      {"/admin", false, overview},          {"/admin/", false, overview},
      {"/admin/apps", false, apps_page},    {"/admin/apps/{id}", false, app_page},
      {"/admin/bots", false, bots_page},    {"/admin/events", false, events_page},
      {"/admin/activity", false, activity_page}, {"/admin/docs", false, docs_page},
      {"/admin/users", true, users_page},   {"/admin/cluster", true, cluster_page},
  };
}

}  // namespace jovix::console
