#include "jovix/cmd/sidecar.h"

#include "jovix/cmd/lifetime.h"
#include "jovix/cmd/open.h"

#include "base/files.h"
#include "jovix/cmd/options.h"
#include "jovix/cmd/version.h"
#include "jovix/cmd/health.h"
#include "jovix/cmd/holds.h"
#include "jovix/cmd/key_check.h"
#include "jovix/internal/api/app_source.h"
#include "jovix/internal/api/http_server.h"
#include "jovix/internal/api/routes.h"
#include "jovix/internal/api/server.h"
#include "jovix/internal/config/config.h"
#include "jovix/internal/jsonw/json_out.h"
#include "base/diag.h"
#include "jovix/internal/runner/runner.h"
#include "jovix/internal/secret/secret.h"

#include <boost/asio/ip/address.hpp>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace jovix::cmd {

namespace fs = std::filesystem;
using mirvane::base::Error;
using mirvane::base::make_error;
using mirvane::base::Status;

namespace {

constexpr const char* kAppId = "app_local";
constexpr auto kPruneEvery = std::chrono::minutes(10);
constexpr std::int64_t kKeepFinishedEventsMs = 604800000;  // 7 days
constexpr auto kShutdownGrace = std::chrono::seconds(10);

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(host, ec);
  return !ec && a.is_loopback();
}

mirvane::base::Result<std::string> load_or_create_secret_file(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (!ec && fs::exists(st)) {
    auto content = mirvane::base::read_file(path);
    if (!content.ok()) return std::move(content).error().context("read secret file");
    std::string key = trim(*content);
    if (!key.empty()) return key;
  } else if (ec && ec != std::errc::no_such_file_or_directory) {
    return Error(ec.message()).context("read secret file");
  }
  const fs::path dir = path.parent_path();
  if (!dir.empty() && dir != ".") {
    auto made = mirvane::base::create_private_dir(dir);
    if (!made.ok()) return std::move(made).error().context("create secret directory");
  }
  const std::string key = config::random_hex(32);
  // A fresh 0600 file of our own, flushed, then renamed into place (a blank
  // file is replaced). Either step that fails leaves no temporary file.
  auto written = mirvane::base::write_secret_temp_file(path, key + "\n");
  if (!written.ok()) return std::move(written).error().context("write secret file");
  auto placed = mirvane::base::move_into_place(*written, path);
  if (!placed.ok()) return std::move(placed).error().context("rename secret file");
  return key;
}

Status ensure_sidecar_app(store::Context ctx, store::Store& st) {
  auto found = st.get_app(ctx, kAppId);
  if (found.ok()) return {};
  if (!store::is_not_found(found.error())) return std::move(found).error();
  store::App app;
  app.id = kAppId;
  app.owner_id = "local";
  app.name = "local";
  return st.create_app(ctx, app);
}

void prune_once(store::Context ctx, store::Store& st) {
  (void)st.prune_events(ctx, st.now() - kKeepFinishedEventsMs);
  (void)st.prune_media(ctx);
  (void)st.prune_logins(ctx);
  (void)st.prune_links(ctx);
}

Status sidecar_cmd(const std::vector<std::string>& args) {
  OptionSet opts("sidecar");
  opts.text("db", "", "SQLite database path (default JOVIX_DATABASE_URL or jovix.db)");
  opts.text("secret-file", "", "file storing the encryption key (auto-created 0600 if missing)");
  opts.text("addr", "127.0.0.1:0", "loopback listen address");
  opts.flag("no-stdin-watch", "do not exit when stdin reaches EOF");
  if (auto parsed = opts.parse(args); !parsed.ok()) {
    std::fprintf(stderr, "%s\n%s", parsed.error().full().c_str(), opts.usage().c_str());
    return parsed;
  }

  // Shared with the standard-input watch, which is never waited for.
  auto life_ptr = std::make_shared<Lifetime>();
  Lifetime& life = *life_ptr;
  SignalWatch signals(life);
  // A parent that stops reading our output makes the write fail, not us die.
  ::signal(SIGPIPE, SIG_IGN);

  auto cfg = config::from_env();
  if (!cfg.ok()) return std::move(cfg).error();

  std::string db = cfg->database_url;
  if (std::string flag = trim(opts.get("db")); !flag.empty()) db = flag;
  if (!db.starts_with("postgres://") && !db.starts_with("postgresql://") &&
      !db.starts_with("file:")) {
    const fs::path parent = fs::path(db).parent_path();
    if (!parent.empty() && parent != ".") {
      auto made = mirvane::base::create_private_dir(parent);
      if (!made.ok()) return std::move(made).error().context("create db directory");
    }
  }

  std::string key = cfg->secret_key;
  std::string key_source = "JOVIX_SECRET_KEY";
  if (std::string file = trim(opts.get("secret-file")); !file.empty()) {
    key_source = "the secret file " + file;
    auto loaded = load_or_create_secret_file(file);
    if (!loaded.ok()) return std::move(loaded).error();
    key = *loaded;
  }
  if (key.empty()) {
    // Without a key the bot tokens would be stored in the clear.
    return make_error("a secret key is required: give --secret-file or set JOVIX_SECRET_KEY");
  }

  const std::string addr = opts.get("addr");
  auto hp = api::split_host_port(addr);
  if (!hp.ok()) return std::move(hp).error().context(fmt::format("listen {}", addr));
  auto host = api::resolve_listen_host(hp->first);
  if (!host.ok()) return std::move(host).error().context(fmt::format("listen {}", addr));
  if (!is_loopback_host(*host)) {
    // The token would cross the network in clear HTTP.
    return make_error("listen {}: not a loopback address", addr);
  }

  auto box = secret::Box::make(key);
  if (!box.ok()) return std::move(box).error();
  auto opened = store::Store::open(life.token(), db);
  if (!opened.ok()) return std::move(opened).error();
  std::unique_ptr<store::Store> st = std::move(*opened);
  const StoreCloser closer(*st);
  if (auto checked = check_secret_key(life.token(), *st, *box, key_source); !checked.ok())
    return checked;

  if (auto made = ensure_sidecar_app(life.token(), *st); !made.ok()) return made;

  // One process owns a sidecar's store: what a previous run had leased or
  // claimed on the event stream is handed out again at once.
  release_holds(life.token(), *st, "");

  const std::string token = "jovix_local_" + config::random_hex(24);

  runner::Config runner_cfg;
  runner_cfg.pod = "sidecar";
  runner_cfg.lease_ttl = std::chrono::seconds(15);
  runner_cfg.tick = std::chrono::seconds(3);
  runner_cfg.max_per_pod = cfg->max_per_pod;
  runner_cfg.media_ttl = std::chrono::duration_cast<std::chrono::milliseconds>(cfg->media_ttl);
  runner_cfg.cdn_base_url = cfg->cdn_base_url;
  runner_cfg.ilink_base_url = cfg->ilink_base_url;
  runner_cfg.telegram_base_url = cfg->telegram_base_url;
  runner::Runner accounts(*st, *box, runner_cfg);
  std::thread runner_thread([&life, &accounts] { accounts.run(life.token()); });
  struct RunnerJoiner {
    std::thread& t;
    Lifetime& life;
    ~RunnerJoiner() {
      life.end();
      t.join();
    }
  } runner_joiner{runner_thread, life};

  std::thread pruner([&life, &st] {
    while (!life.wait_for(kPruneEvery)) prune_once(life.token(), *st);
  });
  struct Joiner {
    std::thread& t;
    Lifetime& life;
    ~Joiner() {
      life.end();
      t.join();
    }
  } joiner{pruner, life};

  api::StoreAppSource apps(*st);
  api::Config api_cfg;
  api_cfg.ilink_base_url = cfg->ilink_base_url;
  api_cfg.cdn_base_url = cfg->cdn_base_url;
  api_cfg.telegram_base_url = cfg->telegram_base_url;
  api_cfg.media_ttl_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(cfg->media_ttl).count();
  api_cfg.version = kVersion;
  api_cfg.static_token = token;
  api_cfg.static_app_id = kAppId;
  api_cfg.running = [&accounts] { return accounts.running(); };
  api_cfg.bot_connected = [&accounts] { accounts.wake(); };
  add_health_checks(api_cfg, *st, *box);
  api::Server server(apps, api_cfg);
  api::add_v1_routes(server, *st, *box);

  api::HttpServer http(server.handler());
  if (auto bound = http.listen(*host, hp->second); !bound.ok()) {
    return std::move(bound).error().context(fmt::format("listen {}", addr));
  }
  http.start();

  if (opts.is_set("no-stdin-watch") == false) {
    std::thread([life_ptr] {
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      mirvane::base::diag("sidecar stdin closed, shutting down");
      life_ptr->end();
    }).detach();
  }

  nlohmann::ordered_json hello;
  hello["addr"] = http.address();
  hello["port"] = http.port();
  hello["token"] = token;
  hello["version"] = kVersion;
  const std::string line = jsonw::encode_line(hello);
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
      std::fflush(stdout) != 0) {
    life.end();
  } else {
    mirvane::base::diag("jovix sidecar ready", {{"addr", http.address()}, {"version", kVersion}});
  }

  life.wait();
  http.shutdown(kShutdownGrace);
  return {};
}

}  // namespace jovix::cmd
