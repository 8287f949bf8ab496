#include "jovix/cmd/serve.h"

#include "jovix/cmd/lifetime.h"
#include "jovix/cmd/open.h"
#include "jovix/cmd/version.h"
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/docs.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/server.h"
#include "jovix/internal/console/console.h"
#include "jovix/internal/delivery/delivery.h"
#include "jovix/internal/plog/plog.h"
#include "jovix/internal/runner/runner.h"

#include <fmt/format.h>

#include <optional>
#include <thread>

namespace jovix::cmd {

using mirvane::base::Error;
using mirvane::base::make_error;
using mirvane::base::Status;

namespace {

constexpr auto kShutdownGrace = std::chrono::seconds(15);

void start_notices(store::Context ctx, const Opened& g) {
  if (g.store->dialect() == "sqlite") {
    plog::info("using SQLite \xE2\x80\x94 run a single pod; set JOVIX_DATABASE_URL=postgres://\xE2\x80\xA6 for several");
  }
  if (g.config.public_url.empty()) {
    plog::warn(
        "JOVIX_PUBLIC_URL is not set: the console trusts the request's own host for its origin "
        "check (fine locally, set it in production)");
  }
  auto admins = g.store->count_admins(ctx);
  if (admins.ok() && *admins == 0) {
    plog::warn("no console administrator yet \xE2\x80\x94 create one with: jovix admin create "
               "admin@example.com");
  }
}

}  // namespace

Status serve_cmd(const std::vector<std::string>&) {
  Lifetime life;
  SignalWatch signals(life);

  auto opened = open_gateway(life.token());
  if (!opened.ok()) return std::move(opened).error();
  Opened& g = *opened;
  struct Closer {
    store::Store& s;
    ~Closer() { (void)s.close(); }
  } closer{*g.store};
  if (!g.box.encrypted()) {
    // Bot credentials and webhook secrets would be stored in the clear.
    return Error("a secret key is required: set JOVIX_SECRET_KEY");
  }
  start_notices(life.token(), g);

  // The account runner with its pollers, when RunPollers is set; its list of
  // polled accounts feeds the health route.
  std::optional<runner::Runner> accounts;
  std::jthread polling;
  if (g.config.run_pollers) {
    runner::Config rc;
    rc.pod = g.config.pod_id;
    rc.max_per_pod = g.config.max_per_pod;
    rc.media_ttl = std::chrono::duration_cast<std::chrono::milliseconds>(g.config.media_ttl);
    rc.cdn_base_url = g.config.cdn_base_url;
    rc.ilink_base_url = g.config.ilink_base_url;
    rc.telegram_base_url = g.config.telegram_base_url;
    accounts.emplace(*g.store, g.box, rc);
    polling = std::jthread([&accounts, token = life.token()] { accounts->run(token); });
  }

  std::optional<delivery::Deliverer> deliverer;
  std::jthread delivering;
  if (g.config.run_delivery) {
    delivery::Config dc;
    dc.worker = g.config.pod_id;
    dc.user_agent = std::string("jovix/") + kVersion;
    dc.allow_private = g.config.webhook_allow_private;
    deliverer.emplace(*g.store, g.box, dc);
    delivering = std::jthread([&deliverer, token = life.token()] { deliverer->run(token); });
  }
  // Whatever happens below, the runner and the deliverer stop before the
  // store closes.
  struct Stopper {
    Lifetime& life;
    std::jthread& polling;
    std::jthread& delivering;
    ~Stopper() {
      life.end();
      if (polling.joinable()) polling.join();
      if (delivering.joinable()) delivering.join();
    }
  } stopper{life, polling, delivering};

  api::StoreAppSource apps(*g.store);
  api::Config api_cfg;
  api_cfg.ilink_base_url = g.config.ilink_base_url;
  api_cfg.cdn_base_url = g.config.cdn_base_url;
  api_cfg.telegram_base_url = g.config.telegram_base_url;
  api_cfg.media_ttl_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(g.config.media_ttl).count();
  api_cfg.version = kVersion;
  if (accounts) api_cfg.running = [&accounts] { return accounts->running(); };
  api::Server server(apps, api_cfg);

  console::Config cc;
  cc.public_url = g.config.public_url;
  cc.version = kVersion;
  cc.allow_private_webhooks = g.config.webhook_allow_private;
  cc.docs = api::kDocs;
  auto web = console::Console::make(*g.store, g.box, std::move(cc));
  if (!web.ok()) return std::move(web).error();
  (*web)->register_routes(server);

  server.add_route({"GET", "/", 0, nullptr, [](api::Request&) {
                      api::Response r;
                      r.status = 302;
                      r.headers = {{"Location", "/admin"}};
                      return r;
                    }});

  auto hp = api::split_host_port(g.config.addr);
  if (!hp.ok()) return std::move(hp).error().context(fmt::format("listen {}", g.config.addr));
  api::HttpServer http(server.handler());
  if (auto bound = http.listen(hp->first, hp->second); !bound.ok()) {
    return std::move(bound).error().context(fmt::format("listen {}", g.config.addr));
  }
  http.start();
  plog::info("jovix listening", {{"addr", http.address()},
                                 {"pod", g.config.pod_id},
                                 {"version", kVersion},
                                 {"pollers", g.config.run_pollers},
                                 {"delivery", g.config.run_delivery}});
  life.wait();
  http.shutdown(kShutdownGrace);
  return {};
}

}  // namespace jovix::cmd
