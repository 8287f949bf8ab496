// Hosting and the refresh pass against the stand-in relay: what is
// published under each sharing setting, the final refusals, the conflict
// retries, and the round trips to another device of the account. The
// account, its hosting, the sign-in status and the paired-devices store are
// process-wide (the store stays over the app home of its first use): each
// test ends any sign-in, signs out and puts the store's settings back before
// and after it, so it starts as in a fresh process whatever ran before.
#include "core/links/remote/account_state.h"
#include "core/links/remote/desktop_login.h"
#include "core/serve/control/device_admin.h"
#include "core/links/remote/relay_join.h"
#include "core/links/remote/relay_hosting.h"
#include "core/links/remote/relay_refresh.h"
#include "core/links/remote/site_exchange.h"
#include "platform/local_socket.h"
#include "platform/unique_fd.h"
#include "platform/process.h"
#include "scoped_env.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/links/sync/sync_state.h"
#include "core/links/listen/sync_listener.h"
#include "eventually.h"
#include "relay_standin.h"
#include "run_async.h"
#include "temp_home.h"
#include "wumbra/relay/relay_host.h"

#include <gtest/gtest.h>

namespace mirvane::core::remote {
namespace {

using testing::RelayStandIn;
using testing::TempHome;

wumbra::DeviceCredential credential_of(const nlohmann::json& j) {
  return {j["account_id"].get<std::string>(), j["device_id"].get<std::string>(),
          j["device_token"].get<std::string>()};
}

// The names this device announced in its last hello.
std::vector<std::string> announced(const RelayStandIn& relay, const std::string& device) {
  std::vector<std::string> out;
  auto devices = relay.control("devices");
  if (!devices.contains(device) || !devices[device]["online"].get<bool>()) return out;
  for (const auto& s : devices[device]["services"]) out.push_back(s["name"].get<std::string>());
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& name) {
  return std::find(v.begin(), v.end(), name) != v.end();
}

// Asks every 100 ms: each look is a call to the stand-in.
bool poll(const std::function<bool()>& ok) {
  return testing::eventually([&] {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
  });
}

class RelayHosting : public ::testing::Test {
 protected:
  void SetUp() override { start_fresh(); }
  void TearDown() override { start_fresh(); }
  // No sign-in, no account, no hosting, and the paired-devices store at its
  // defaults, whatever ran before in this process.
  static void start_fresh() {
    login_cancel();
    sign_out();
    relay_stop_hosting();
    sync_listener_stop();
    auto& store = peer::peer_store();
    for (const auto& p : store.snapshot().peers) store.forget(p.public_key);
    for (const auto& id : store.snapshot().servers) store.remove_server(id);
    store.set_sharing(peer::Sharing::strict);
    store.set_share_mode(2);
    store.set_device_name("");
  }
  TempHome home_;
  RelayStandIn relay_;
};

TEST_F(RelayHosting, PublishesBySharingAndSharesOnlyWhenAsked) {
  auto cred = relay_.add_device("laptop");
  const std::string id = cred["device_id"];
  // Signing in outside a server build leaves sharing undecided.
  ASSERT_TRUE(credential_install("  " + relay_.base() + "//", credential_of(cred), "Ada", true).ok());
  EXPECT_EQ(peer::peer_store().share_mode(), 2);
  auto held = held_account();
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->server.ends_with("/"));
  std::vector<std::string> names;
  ASSERT_TRUE(poll([&] { return !(names = announced(relay_, id)).empty(); }));
  EXPECT_EQ(names[0], "echo");
  EXPECT_TRUE(names[1].starts_with("mirvane.id.")) << names[1];
  EXPECT_FALSE(has(names, "mirvane.host"));
  EXPECT_FALSE(has(names, "mirvane"));
  EXPECT_EQ(host_status().kind, HostStatus::Kind::on);
  auto status = account_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->device_id, id);
  EXPECT_EQ(status->account, "Ada");

  // The sharing switch: published again with the host marker and the
  // services carried by the relay, reached with the relay carrier's token.
  ASSERT_TRUE(relay_set_hosting(true).ok());
  EXPECT_EQ(peer::peer_store().share_mode(), 1);
  EXPECT_TRUE(credential_read(home_.home())->host);
  ASSERT_TRUE(poll([&] {
    names = announced(relay_, id);
    return has(names, "mirvane.host") && has(names, "mirvane.pty");
  })) << ::testing::PrintToString(names);
  EXPECT_TRUE(has(names, "mirvane"));
  EXPECT_TRUE(has(names, "mirvane.browser"));
  EXPECT_TRUE(has(names, "zorbel"));

  // Two restarts in a row: the relay ends up with one live connection.
  relay_restart_hosting();
  relay_restart_hosting();
  ASSERT_TRUE(poll([&] { return has(announced(relay_, id), "mirvane.host"); }));
  EXPECT_EQ(host_status().kind, HostStatus::Kind::on);

  sign_out();
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(std::filesystem::exists(home_.home() / "wumbra.json"));
  EXPECT_EQ(host_status(), HostStatus{});
  EXPECT_TRUE(poll([&] { return announced(relay_, id).empty(); }));
}

TEST_F(RelayHosting, FinalRefusalEndsHostingWithItsText) {
  auto cred = relay_.add_device("laptop");
  relay_.faults({{"host_close", {{"code", 4401}, {"reason", "revoked"}}}});
  ASSERT_TRUE(credential_install(relay_.base(), credential_of(cred), std::nullopt, false).ok());
  ASSERT_TRUE(poll([&] { return host_status().kind == HostStatus::Kind::failed; }));
  EXPECT_EQ(host_status().text, "this device was revoked");
  // Not retried.
  EXPECT_EQ(relay_.control("host-messages")["count"].get<int>(), 1);
}

// Hosting restarted with shorter delays than the real 2, 8 and 30 s, once
// the first connection is up; every later one is refused as a conflict.
TEST_F(RelayHosting, CredentialConflictsAreRetriedThreeTimes) {
  auto cred = relay_.add_device("laptop");
  const std::string id = cred["device_id"];
  ASSERT_TRUE(credential_install(relay_.base(), credential_of(cred), std::nullopt, false).ok());
  ASSERT_TRUE(poll([&] { return !announced(relay_, id).empty(); }));
  const int before = relay_.control("host-messages")["count"].get<int>();
  relay_.faults({{"host_close", {{"code", 4409}, {"reason", "conflict"}}}});
  relay_restart_hosting(HostingTimes{
      {std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(50)},
      std::chrono::seconds(120)});
  ASSERT_TRUE(poll([&] { return host_status().kind == HostStatus::Kind::failed; }));
  EXPECT_EQ(host_status().text,
            "another process went online with this device's credential; each process needs its own device");
  EXPECT_EQ(relay_.control("host-messages")["count"].get<int>() - before, 4);
}

TEST_F(RelayHosting, MeasurePassListsTheAccountAndTimesEcho) {
  auto mine = relay_.add_device("laptop");
  auto other = relay_.add_device("desk");
  const std::string other_id = other["device_id"];
  // The other device hosts echo and the direct marker with the host loop.
  auto other_client = wumbra::relay_client_create(relay_.base(), credential_of(other));
  ASSERT_TRUE(other_client);
  wumbra::HostCancel stop_other;
  std::vector<wumbra::HostedService> services = {*wumbra::hosted_service_echo(),
                                                 *wumbra::hosted_service_echo("mirvane.direct")};
  auto other_hosting = testing::start_async(wumbra::relay_host(*other_client, services, stop_other));
  ASSERT_TRUE(poll([&] { return !announced(relay_, other_id).empty(); }));

  // Signed out, a pass changes nothing.
  testing::run_async(relay_measure());
  EXPECT_TRUE(relay_devices_snapshot().empty());

  ASSERT_TRUE(credential_install(relay_.base(), credential_of(mine), std::nullopt, false).ok());
  testing::run_async(relay_measure());
  auto listed = relay_devices_snapshot();
  ASSERT_EQ(listed.size(), 2u);
  auto rtt = relay_rtt_recent(other_id);
  ASSERT_TRUE(rtt);
  EXPECT_GE(*rtt, 1u);
  EXPECT_EQ(relay_direct_candidates(), std::set<std::string>{other_id});
  EXPECT_FALSE(relay_rtt_recent(mine["device_id"]));

  // A failing list request keeps what the last pass found.
  relay_.faults({{"http", {{{"method", "GET"}, {"path", "v1/devices"}, {"status", 502}, {"body", "{}"}}}}});
  testing::run_async(relay_measure());
  EXPECT_EQ(relay_devices_snapshot().size(), 2u);
  EXPECT_EQ(relay_direct_candidates().size(), 1u);

  stop_other.fire();
  (void)other_hosting.get();
}

base::Result<base::codec::Value> call(std::string method, const char* params = "{}") {
  return testing::run_async(device_admin_dispatch(std::move(method), *base::codec::parse_value(params)));
}

std::string error_of(std::string method, const char* params = "{}") {
  auto r = call(std::move(method), params);
  return r.ok() ? std::string("no error") : r.error().full();
}

TEST_F(RelayHosting, AdministrationRowsOfTheAccount) {
  // Names match exactly; parameters are read before anything happens.
  EXPECT_EQ(error_of("devices.lis"), "unknown device administration method 'devices.lis'");
  EXPECT_EQ(error_of("Devices.list"), "unknown device administration method 'Devices.list'");
  EXPECT_EQ(error_of("devices.set_hosting", R"({"enabled":"yes"})"), "enabled is required");
  EXPECT_EQ(error_of("devices.rename", R"({"name":"x"})"), "id is required");
  EXPECT_EQ(error_of("devices.revoke", R"({"id":"dev-x"})"),
            "this Mirvane is not signed in (Settings \u2192 Cloud account)");
  auto state = call("devices.state");
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(state->find("account")->is_null());
  EXPECT_EQ(state->find("login")->as_string(), "Idle");
  EXPECT_EQ(state->as_object().size(), 14u);
  EXPECT_EQ(state->find("sharing")->as_string(), "strict");
  // Renaming this device while signed out touches only the local name.
  ASSERT_TRUE(call("devices.rename", R"({"id":"self","name":"  my box  "})").ok());
  EXPECT_EQ(peer::peer_store().device_name(), "my box");

  auto mine = relay_.add_device("laptop"), other = relay_.add_device("desk");
  const std::string my_id = mine["device_id"], other_id = other["device_id"];
  ASSERT_TRUE(credential_install(relay_.base(), credential_of(mine), "Ada", false).ok());
  auto list = call("devices.list");
  ASSERT_TRUE(list.ok()) << list.error().full();
  ASSERT_EQ(list->as_array().size(), 2u);
  const auto& first = list->as_array()[0];
  EXPECT_EQ(first.as_object().size(), 16u);
  bool saw_other = false;
  for (const auto& d : list->as_array())
    if (d.find("id")->as_string() == other_id) {
      saw_other = true;
      EXPECT_EQ(d.find("name")->as_string(), "desk");
      EXPECT_TRUE(d.find("via_account")->as_bool());
      EXPECT_FALSE(d.find("account_online")->as_bool());
    }
  EXPECT_TRUE(saw_other);
  state = call("devices.state");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->find("account")->find("device_id")->as_string(), my_id);

  ASSERT_TRUE(call("devices.rename", R"({"id":"self","name":"new name"})").ok());
  EXPECT_EQ(relay_.control("devices")[my_id]["name"], "new name");
  const std::string revoke = R"({"id":")" + other_id + R"("})";
  ASSERT_TRUE(call("devices.revoke", revoke.c_str()).ok());
  EXPECT_FALSE(relay_.control("devices").contains(other_id));
  // The relay's refusal is the answer.
  EXPECT_NE(error_of("devices.revoke", revoke.c_str()).find("relay returned 404"), std::string::npos);

  ASSERT_TRUE(call("devices.sign_out").ok());
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(relay_.control("devices").contains(my_id));
  EXPECT_TRUE(call("devices.sign_out").ok());
  EXPECT_TRUE(call("devices.state")->find("account")->is_null());
}

// What the browser would do: open the sign-in page and take the code from
// the redirect to the callback.
std::string approved_code(const testing::AccountSiteStandIn& site, const std::string& state) {
  const std::string url = site.base() +
                          "/connect/mirvane?callback=http%3A%2F%2F127.0.0.1%3A9%2Fapi%2Fwumbra%2Flogin%2Fcallback"
                          "&state=" + state + "&device=laptop";
  auto r = platform::run_capture(
      platform::ProcessSetup{{"curl", "-s", "-o", "/dev/null", "-w", "%{redirect_url}", url}}, {},
      std::chrono::seconds(60));
  if (!r.ok()) return {};
  const std::string& location = r->out;
  auto at = location.find("code=");
  if (at == std::string::npos) return {};
  auto end = location.find('&', at);
  return location.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// The device list: versions and server marks from the machine-info cache,
// this device's relay name, and the paired devices still listed while the
// relay does not answer.
TEST_F(RelayHosting, DeviceListVersionsServersAndARelayOutage) {
  auto mine = relay_.add_device("laptop"), other = relay_.add_device("desk");
  const std::string my_id = mine["device_id"], other_id = other["device_id"];
  ASSERT_TRUE(credential_install(relay_.base(), credential_of(mine), "Ada", false).ok());
  auto entry = [](const base::codec::Value& list, const std::string& id) -> const base::codec::Value* {
    for (const auto& d : list.as_array())
      if (d.find("id")->as_string() == id) return &d;
    return nullptr;
  };

  sync_set_device_version(other_id, {std::string("1.2.0"), true});
  auto list = call("devices.list");
  ASSERT_TRUE(list.ok()) << list.error().full();
  const base::codec::Value* desk = entry(*list, other_id);
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->find("version")->as_string(), "1.2.0");
  EXPECT_TRUE(desk->find("self_update")->as_bool());
  EXPECT_TRUE(desk->find("server")->as_bool());
  EXPECT_TRUE(peer::peer_store().is_server(other_id));
  // An offline device that no longer updates itself keeps its mark.
  sync_set_device_version(other_id, {std::string("1.3.0"), false});
  list = call("devices.list");
  ASSERT_TRUE(list.ok());
  desk = entry(*list, other_id);
  EXPECT_EQ(desk->find("version")->as_string(), "1.3.0");
  EXPECT_FALSE(desk->find("self_update")->as_bool());
  EXPECT_TRUE(desk->find("server")->as_bool());
  // This device's entry carries the relay's name for it.
  ASSERT_TRUE(entry(*list, my_id));
  EXPECT_EQ(entry(*list, my_id)->find("name")->as_string(), "laptop");

  relay_.faults({{"http", {{{"method", "GET"}, {"path", "v1/devices"}, {"status", 502}, {"body", "{}"}}}}});
  EXPECT_FALSE(call("devices.list").ok()) << "nothing to list without the relay and paired devices";
  const std::string key = std::string(peer::kPeerKeyPrefix) + std::string(43, 'A');
  peer::peer_store().add_pending(key, "Box", {}, std::nullopt);
  peer::peer_store().mark_confirmed(key);
  list = call("devices.list");
  ASSERT_TRUE(list.ok()) << list.error().full();
  ASSERT_EQ(list->as_array().size(), 2u);
  EXPECT_TRUE(list->as_array()[0].find("is_self")->as_bool());
  EXPECT_EQ(list->as_array()[1].find("id")->as_string(), peer::peer_device_id(key));
  EXPECT_EQ(list->as_array()[1].find("name")->as_string(), "Box");
}

TEST_F(RelayHosting, CompleteLoginExchangesTheCodeOnceAndSignsIn) {
  testing::AccountSiteStandIn site(relay_);
  testing::ScopedEnv env;
  env.set("MIRVANE_SITE_URL", site.base() + "//");
  const std::string state(64, 'a');
  std::string code = approved_code(site, state);
  ASSERT_FALSE(code.empty());
  // A code from another sign-in session's state is refused by the site.
  const std::string wrong = R"({"code":")" + code + R"(","state":")" + std::string(64, 'b') + R"("})";
  EXPECT_EQ(error_of("devices.complete_login", wrong.c_str()), "this sign-in code is not valid");
  EXPECT_FALSE(signed_in());

  code = approved_code(site, state);
  const std::string right = R"({"code":")" + code + R"(","state":")" + state + R"("})";
  auto status = call("devices.complete_login", right.c_str());
  ASSERT_TRUE(status.ok()) << status.error().full();
  EXPECT_EQ(status->find("account")->as_string(), "Ada");
  EXPECT_TRUE(signed_in());
  const std::string id = status->find("device_id")->as_string();
  EXPECT_TRUE(poll([&] { return !announced(relay_, id).empty(); }));
  // Outside a server build sharing stays undecided.
  EXPECT_EQ(peer::peer_store().share_mode(), 2);

  // Signed in already: refused before any exchange is made.
  const auto exchanges = site.control("log").size();
  const std::string again = R"({"code":")" + approved_code(site, state) + R"(","state":")" + state + R"("})";
  EXPECT_EQ(error_of("devices.complete_login", again.c_str()), "already signed in; sign out first");
  EXPECT_EQ(site.control("log").size(), exchanges);
}

struct Fetched {
  int curl_exit = -1;
  std::string status, body, redirect;
};

// One GET with curl, not following redirects.
Fetched fetch(const std::string& url) {
  auto r = platform::run_capture(
      platform::ProcessSetup{{"curl", "-s", "-w", "\n%{http_code} %{redirect_url}", url}}, {},
      std::chrono::seconds(60));
  Fetched f;
  if (!r.ok()) return f;
  f.curl_exit = r->status.code;
  const auto nl = r->out.rfind('\n');
  if (nl == std::string::npos) return f;
  f.body = r->out.substr(0, nl);
  const std::string tail = r->out.substr(nl + 1);
  f.status = tail.substr(0, tail.find(' '));
  if (tail.find(' ') != std::string::npos) f.redirect = tail.substr(tail.find(' ') + 1);
  return f;
}

std::string login_state() {
  auto state = call("devices.state");
  if (!state.ok()) return "error";
  const auto* login = state->find("login");
  if (login->is_string()) return login->as_string();
  const auto* failed = login->find("Failed");
  return failed && failed->is_string() ? "Failed: " + failed->as_string() : "unexpected";
}

bool page_says(const Fetched& f, const std::string& text) {
  return f.body.find("<p>" + text + "</p>") != std::string::npos;
}

TEST_F(RelayHosting, DesktopSignInThroughTheBrowser) {
  testing::AccountSiteStandIn site(relay_);
  testing::ScopedEnv env;
  env.set("MIRVANE_SITE_URL", site.base());
  const std::string host = host_name();

  auto address = call("devices.login");
  ASSERT_TRUE(address.ok()) << address.error().full();
  const std::string url = address->as_string();
  EXPECT_TRUE(url.starts_with(site.base() + "/connect/mirvane?callback=http%3A%2F%2F127.0.0.1%3A")) << url;
  EXPECT_EQ(login_state(), "Pending");
  // The site approves at once and sends the browser to the callback.
  const std::string callback = fetch(url).redirect;
  ASSERT_TRUE(callback.starts_with("http://127.0.0.1:")) << callback;
  const std::string base = callback.substr(0, callback.find('?'));
  const std::string origin = base.substr(0, base.find("/api/"));

  auto icon = fetch(origin + "/favicon.ico");
  EXPECT_EQ(icon.status, "404");
  EXPECT_TRUE(page_says(icon, "Not found"));
  auto stranger = fetch(base + "?code=x&state=" + std::string(64, 'f'));
  EXPECT_EQ(stranger.status, "400");
  EXPECT_TRUE(page_says(stranger, "This sign-in link is unknown or expired."));
  EXPECT_EQ(login_state(), "Pending");

  // Connections that never send their request, ahead of the browser's, do
  // not hold it up: it is answered while they are still being waited for.
  const auto port = static_cast<uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
  std::vector<platform::UniqueFd> silent;
  for (int i = 0; i < 4; ++i) {
    silent.emplace_back(platform::connect_loopback(port, std::chrono::seconds(5)).fd);
    ASSERT_GE(silent.back().get(), 0);
  }
  auto done = fetch(callback);
  for (const auto& fd : silent) EXPECT_FALSE(platform::wait_ready(fd.get(), false, std::chrono::milliseconds(100)));
  silent.clear();
  EXPECT_EQ(done.status, "200");
  EXPECT_TRUE(page_says(done, "Signed in as " + host + ". You can return to Mirvane.")) << done.body;
  EXPECT_EQ(login_state(), "Idle");
  auto state = call("devices.state");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->find("account")->find("account")->as_string(), "Ada");
  // The listener is gone after the result page.
  EXPECT_TRUE(poll([&] { return fetch(callback).curl_exit == 7; }));

  // Signed in already: the approval ends with the failure page, and the
  // held credential stays.
  const auto held = held_account();
  address = call("devices.login");
  ASSERT_TRUE(address.ok());
  auto refused = fetch(fetch(address->as_string()).redirect);
  EXPECT_EQ(refused.status, "200");
  EXPECT_TRUE(page_says(refused, "Sign-in failed: already signed in; sign out first")) << refused.body;
  EXPECT_EQ(login_state(), "Failed: already signed in; sign out first");
  ASSERT_TRUE(held_account());
  EXPECT_EQ(held_account()->credential.device_id, held->credential.device_id);

  // No code: the failure page, and the status says why.
  ASSERT_TRUE(call("devices.sign_out").ok());
  address = call("devices.login");
  ASSERT_TRUE(address.ok());
  const std::string approved = fetch(address->as_string()).redirect;
  const std::string without_code = approved.substr(0, approved.find('?')) + "?state=" +
                                   approved.substr(approved.find("state=") + 6, 64) + "&error=denied";
  auto denied = fetch(without_code);
  EXPECT_EQ(denied.status, "200");
  EXPECT_TRUE(page_says(denied, "Sign-in failed: sign-in was not approved")) << denied.body;
  EXPECT_EQ(login_state(), "Failed: sign-in was not approved");
  EXPECT_FALSE(signed_in());

  // Cancelled: Idle at once, and the redirect finds no listener.
  address = call("devices.login");
  ASSERT_TRUE(address.ok());
  const std::string late = fetch(address->as_string()).redirect;
  ASSERT_TRUE(call("devices.cancel_login").ok());
  EXPECT_EQ(login_state(), "Idle");
  EXPECT_TRUE(poll([&] { return fetch(late).curl_exit == 7; }));
  EXPECT_FALSE(signed_in());

  // Nobody comes back in time (a shorter limit than the 600 s of
  // devices.login).
  ASSERT_TRUE(testing::run_async(desktop_login_start(std::chrono::seconds(1))).ok());
  EXPECT_TRUE(poll([] { return login_state() == "Failed: sign-in timed out; start again"; }))
      << login_state();
}

TEST(SiteExchange, RepliesAndTheirOutcomes) {
  const std::string site = kAccountSiteName;
  const std::string cred = R"({"account_id":"","device_id":"d","device_token":"t"})";
  struct Case {
    long status;
    std::string body;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {200, R"({"code":0,"data":{"server":"s","credential":)" + cred + "}}", ""},
      {200, R"({"code":0,"data":{"server":"s","account":"","credential":)" + cred + "}}", ""},
      {200, R"({"code":0})", site + " returned no credential"},
      {200, R"({"code":0,"data":{"credential":)" + cred + "}}", site + " returned an incomplete credential"},
      {200, R"({"code":0,"data":{"server":"s","credential":{"account_id":"a","device_id":"d","device_token":""}}})",
       site + " returned an incomplete credential"},
      {200, R"({"code":0,"data":{"server":"s","credential":{"account_id":"a","device_id":"d"}}})",
       site + " answered HTTP 200"},
      {200, R"({"code":3,"message":"try later"})", "try later"},
      {200, R"({"code":3,"message":""})", site + " answered HTTP 200"},
      {401, R"({"code":0,"data":{"server":"s","credential":)" + cred + "}}", site + " answered HTTP 401"},
      {502, "<html>", site + " answered HTTP 502"},
      {200, R"({"code":0,"code":0})", site + " answered HTTP 200"},
  };
  for (const auto& c : cases) {
    auto r = exchange_outcome(c.status, c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.body << ": " << r.error().full();
      EXPECT_EQ(r->server, "s");
      EXPECT_FALSE(r->account);
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_EQ(r.error().full(), c.error) << c.body;
    }
  }
}

}  // namespace
}  // namespace mirvane::core::remote
