/*
 * Runs the gateway as one blocking call: read the options, open the store and key box, check the
 * key, take back leftover holds, start the background threads, mount the API and console on one
 * HTTP server, then wait for the process lifetime to end. The threads take their stop token from
 * that one lifetime. Shutdown relies on the order of the local variables, since C++ destroys them
 * in reverse: the HTTP side goes first, then the threads are stopped and joined, and the store
 * closes after them. An early return takes the same path for whatever exists by then.
 */
#include "jovix/cmd/serve.h"

#include "jovix/cmd/health.h"
#include "jovix/cmd/holds.h"
#include "jovix/cmd/key_check.h"
#include "jovix/cmd/lifetime.h"
#include "jovix/cmd/open.h"
#include "jovix/cmd/options.h"
#include "jovix/cmd/sidecar.h"
#include "jovix/cmd/version.h"
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/docs.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/routes.h"
#include "jovix/internal/api/server.h"
#include "jovix/internal/console/console.h"
#include "jovix/internal/delivery/delivery.h"
#include "base/diag.h"
#include "jovix/internal/runner/deadline.h"
#include "jovix/internal/runner/runner.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <thread>

namespace jovix::cmd {

using mirvane::base::Error;
using mirvane::base::make_error;
using mirvane::base::Status;

namespace {

constexpr auto kShutdownGrace = std::chrono::seconds(15);
constexpr auto kReleaseLimit = std::chrono::seconds(5);

// Only logs, so nothing here can stop the start. A failed administrator count is passed over
// without a notice, because zero must be a real answer and not an error.
void start_notices(store::Context ctx, const Opened& g) {
  if (g.store->dialect() == "sqlite") {
    mirvane::base::diag("using SQLite \xE2\x80\x94 run a single pod; set JOVIX_DATABASE_URL=postgres://\xE2\x80\xA6 for several");
  }
  if (g.config.public_url.empty()) {
    mirvane::base::diag_warn(
        "JOVIX_PUBLIC_URL is not set: the console trusts the request's own host for its origin "
        "check (fine locally, set it in production)");
  }
  auto admins = g.store->count_admins(ctx);
  if (admins.ok() && *admins == 0) {
    mirvane::base::diag_warn("no console administrator yet \xE2\x80\x94 create one with: jovix admin create "
               "admin@example.com");
  }
}

}  // namespace

Status serve_cmd(const std::vector<std::string>& args) {
  OptionSet opts("serve");
  opts.text("secret-file", "",
            "file storing the encryption key (auto-created 0600 if missing; "
            "default JOVIX_SECRET_KEY)");
  if (auto parsed = opts.parse(args); !parsed.ok()) {
    std::fprintf(stderr, "%s\n%s", parsed.error().full().c_str(), opts.usage().c_str());
    return parsed;
  }
  if (!opts.rest().empty()) return make_error("serve: unexpected argument {}", opts.rest().front());

  Lifetime life;
  SignalWatch signals(life);

  // A key file stands in for JOVIX_SECRET_KEY, as in the sidecar.
  std::optional<std::string> file_key;
  if (const std::string& file = opts.get("secret-file"); !file.empty()) {
    auto loaded = load_or_create_secret_file(file);
    if (!loaded.ok()) return std::move(loaded).error();
    file_key = std::move(*loaded);
  }
  // Only the key's name is answered from the file; every other setting still comes from the
  // process environment. With a file given, a JOVIX_SECRET_KEY in the environment is therefore
  // ignored.
  auto opened = open_gateway(life.token(), [&file_key](std::string_view name) {
    if (file_key && name == "JOVIX_SECRET_KEY") return file_key;
    return config::process_env(name);
  });
  if (!opened.ok()) return std::move(opened).error();
  Opened& g = *opened;
  // Must stay above the threads and the stopper below: being declared earlier, it is destroyed
  // later, so the store is still open while they finish.
  const StoreCloser closer(*g.store);
  if (!g.box.encrypted()) {
    // Bot credentials and webhook secrets would be stored in the clear.
    return Error("a secret key is required: give --secret-file or set JOVIX_SECRET_KEY");
  }
  const std::string key_source = file_key ? "the secret file " + opts.get("secret-file")
                                          : std::string("JOVIX_SECRET_KEY");
  // A failed check returns before any hold is released or any thread starts.
  if (auto checked = check_secret_key(life.token(), *g.store, g.box, key_source); !checked.ok())
    return checked;
  start_notices(life.token(), g);

  // What a previous run left leased or claimed is taken back at once: on
  // SQLite this process is the only pod, so every hold is a stale one; a
  // pod sharing PostgreSQL takes back only what it held under its own id.
  const bool sole_pod = g.store->dialect() == "sqlite";
  // The empty id asks for every holder's leases and claims. This has to come before the runner and
  // deliverer start, or it would take back holds they had just acquired.
  release_holds(life.token(), *g.store, sole_pod ? "" : g.config.pod_id);

  // The account runner with its pollers, when RunPollers is set; its list of
  // polled accounts feeds the health route.
  std::optional<runner::Runner> accounts;
  // Declared after the runner it uses, because the thread's lambda refers to that optional and a
  // jthread joins when destroyed. It stays empty, and so not joinable, when polling is off.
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
    // Claims are made under the pod id, the same id release_holds is given when the process stops.
    dc.worker = g.config.pod_id;
    dc.user_agent = std::string("jovix/") + kVersion;
    dc.allow_private = g.config.webhook_allow_private;
    deliverer.emplace(*g.store, g.box, dc);
    delivering = std::jthread([&deliverer, token = life.token()] { deliverer->run(token); });
  }
  // Whatever happens below, the runner and the deliverer stop before the
  // store closes, and what they still hold is given back for the next run
  // or another pod.
  struct Stopper {
    Lifetime& life;
    std::jthread& polling;
    std::jthread& delivering;
    store::Store& st;
    const std::string& pod;
    ~Stopper() {
      // Ending the lifetime comes first because an early return, say on a listen address already
      // in use, gets here without a signal; the joins would then wait for threads nobody told to
      // stop.
      life.end();
      if (polling.joinable()) polling.join();
      if (delivering.joinable()) delivering.join();
      // The lifetime's own token has ended by now, so the release runs under a fresh one limited
      // to five seconds. It follows the joins so that neither thread can take a new hold
      // afterwards.
      runner::Deadline limit(kReleaseLimit);
      release_holds(limit.token(), st, pod);
    }
  } stopper{life, polling, delivering, *g.store, g.config.pod_id};

  api::StoreAppSource apps(*g.store);
  api::Config api_cfg;
  api_cfg.ilink_base_url = g.config.ilink_base_url;
  api_cfg.cdn_base_url = g.config.cdn_base_url;
  api_cfg.telegram_base_url = g.config.telegram_base_url;
  api_cfg.media_ttl_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(g.config.media_ttl).count();
  api_cfg.version = kVersion;
  // Without pollers both hooks stay unset. The lambdas refer to the runner, which is declared
  // before the server and so outlives it.
  if (accounts) {
    api_cfg.running = [&accounts] { return accounts->running(); };
    api_cfg.bot_connected = [&accounts] { accounts->wake(); };
  }
  add_health_checks(api_cfg, *g.store, g.box);
  api::Server server(apps, api_cfg);
  api::add_v1_routes(server, *g.store, g.box);

  console::Config cc;
  cc.public_url = g.config.public_url;
  cc.trusted_proxies = g.config.trusted_proxies;
  cc.version = kVersion;
  cc.allow_private_webhooks = g.config.webhook_allow_private;
  cc.docs = api::kDocs;
  // Copies the API settings, so the hooks and health checks must already be in place above.
  cc.api = api_cfg;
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
  // With port 0, as in "localhost:0", the system picks a free port, which is why the log line
  // below prints the server's address and not the configured one.
  if (auto bound = http.listen(hp->first, hp->second); !bound.ok()) {
    return std::move(bound).error().context(fmt::format("listen {}", g.config.addr));
  }
  http.start();
  mirvane::base::diag("jovix listening", {{"addr", http.address()},
                                 {"pod", g.config.pod_id},
                                 {"version", kVersion},
                                 {"pollers", g.config.run_pollers},
                                 {"delivery", g.config.run_delivery}});
  life.wait();
  // The background threads share the ended token, so they can wind down while HTTP requests use
  // their grace of up to 15 seconds. The stopper joins them after the return.
  http.shutdown(kShutdownGrace);
  return {};
}

}  // namespace jovix::cmd
