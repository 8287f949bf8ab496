#include "zorbel/daemon/update.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/calls/blocking.h"
#include "zorbel/calls/http_fetch.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/daemon/neighbours.h"
#include "zorbel/daemon/release_store.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zorbel {

namespace asio = boost::asio;
namespace fs = std::filesystem;

Result<std::string> latest_version_from_location(std::string_view location) {
  std::string_view last = location;
  if (auto slash = location.rfind('/'); slash != std::string_view::npos)
    last = location.substr(slash + 1);
  std::string_view version = last;
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  if (version_parse(version).empty())
    return Error("unexpected release tag `" + std::string(last) + "`");
  return std::string(version);
}

Result<ReleaseManifest> release_manifest_verify(std::string_view manifest_text,
                                                std::string_view signature_b64,
                                                std::string_view public_key_b64) {
  MIRVANE_TRY_STATUS(release_signature_verify(manifest_text, signature_b64, public_key_b64));
  auto v = codec::parse_value(manifest_text);
  if (!v.ok() || !v->is_object()) return Error("the release manifest is not a JSON object");
  ReleaseManifest m;
  auto text = [&](std::string_view k) -> std::string {
    const Value* x = v->find(k);
    return x && x->is_string() ? x->as_string() : std::string();
  };
  m.version = text("version");
  m.file = text("file");
  m.sha256 = text("sha256");
  for (auto& c : m.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (m.version.empty() || m.file.empty() || m.sha256.size() != 64)
    return Error("the release manifest lacks its version, file or sha256");
  return m;
}

namespace {

HttpOptions update_http_options(bool follow) {
  HttpOptions o;
  o.user_agent = zorbel_brand().cli_name + "/" + zorbel_brand_version();
  o.max_redirects = follow ? 10 : 0;
  o.max_body = 512u << 20;
  return o;
}

Result<std::string> download(const std::string& url, uint64_t max) {
  HttpOptions o = update_http_options(true);
  o.max_body = max;
  auto r = http_get(url, o);
  if (!r.ok()) return std::move(r).error().context("download " + url);
  if (r->status < 200 || r->status > 299)
    return Error(fmt::format("download {}: HTTP {} {}", url, r->status,
                             http_reason_phrase(r->status)));
  return std::move(r->body);
}

// Runs `file --version` with a time limit; its output when it exits with 0.
Result<std::string> probe_version(const fs::path& file) {
  mirvane::platform::ProcessSetup setup;
  setup.argv = {file.string(), "--version"};
  auto out = mirvane::platform::run_capture(setup, {}, std::chrono::milliseconds(30000));
  if (!out.ok())
    return std::move(out).error().context("run the downloaded " + zorbel_brand().display_name);
  if (out->timed_out || out->status.signal || out->status.code != 0)
    return Error("the downloaded " + zorbel_brand().display_name + " does not run here (" +
                 std::string(mirvane::base::trim_unicode_space(out->out)) + ")");
  return out->out;
}

// Everything of the installation that blocks: downloads, checks, the swap
// and the restart hand-off.
mirvane::base::Status install_blocking(const std::string& latest,
                                       const std::optional<std::string>& public_key) {
  const Brand& brand = zorbel_brand();
  MIRVANE_TRY(base, releases_base_url());
  MIRVANE_TRY(platform, release_platform_tag());
  if (!public_key) return release_key_missing();
  std::string asset = brand.cli_name + "-" + platform;
  std::string exe_url = base + "/download/v" + latest + "/" + asset;
  MIRVANE_TRY(manifest_text, download(exe_url + ".manifest", 64 * 1024));
  MIRVANE_TRY(signature, download(exe_url + ".manifest.sig", 4 * 1024));
  MIRVANE_TRY(manifest, release_manifest_verify(manifest_text, signature, *public_key));
  if (manifest.version != latest || manifest.file != asset)
    return Error("the signed release manifest is for " + manifest.file + " " + manifest.version +
                 ", not " + asset + " " + latest);
  MIRVANE_TRY(bytes, download(exe_url, 512u << 20));
  if (sha256_hex(bytes) != manifest.sha256) return Error("checksum mismatch for " + exe_url);

  MIRVANE_TRY(exe, mirvane::platform::current_executable());
  std::error_code ec;
  fs::path canonical = fs::canonical(exe, ec);
  if (ec) return Error(ec.message());
  if (canonical.string().find(".app/Contents/") != std::string::npos)
    return Error("this " + brand.display_name + " is part of an app (" + canonical.string() +
                 "); it is updated with the app");
  fs::path temp = canonical.parent_path() /
                  ("." + brand.cli_name + ".update-" + std::to_string(::getpid()));
  MIRVANE_TRY_STATUS(mirvane::base::write_file_atomic(temp, bytes, 0755));
  ::chmod(temp.c_str(), 0755);
  auto output = probe_version(temp);
  if (!output.ok() || output->find(latest) == std::string::npos) {
    fs::remove(temp, ec);
    if (!output.ok()) return std::move(output).error();
    return Error("the downloaded " + brand.display_name + " does not run here (" +
                 std::string(mirvane::base::trim_unicode_space(*output)) + ")");
  }
  fs::rename(temp, canonical, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(temp, ignore);
    return Error(ec.message()).context("replace " + canonical.string());
  }
  return daemon_restart_detached();
}

Value update_reply(bool updated, const std::string& current, const std::string& latest) {
  Value v = Value::object();
  v.set("updated", updated);
  v.set("current", current);
  v.set("latest", latest);
  return v;
}

}  // namespace

asio::awaitable<Result<Value>> daemon_update(DaemonState& state, const RequestOrigin& origin,
                                             bool if_idle) {
  Config config = state.config_snapshot();
  bool wait_idle = update_wait_required(config, origin, if_idle);
  auto base = releases_base_url();
  if (!base.ok()) co_return std::move(base).error();

  std::string url = *base + "/latest";
  // Jobs are named before they are awaited: g++ 12 destroys a lambda
  // temporary of a co_await expression twice.
  auto check = [url] {
    HttpOptions o = update_http_options(false);
    o.read_body = false;
    return http_get(url, o);
  };
  auto reply = co_await run_blocking(std::move(check));
  if (!reply) co_return Error("the update check task failed");
  if (!reply->ok()) co_return std::move(*reply).error().context("check for updates");
  const HttpReply& r = **reply;
  bool usable = r.location.has_value();
  if (usable)
    for (unsigned char c : *r.location)
      if (c != '\t' && (c < 32 || c > 126)) usable = false;
  if (!usable) co_return latest_release_http_error(r.status);
  auto latest = latest_version_from_location(*r.location);
  if (!latest.ok()) co_return std::move(latest).error();

  std::string current = zorbel_brand_version();
  if (!version_is_newer(*latest, current)) co_return update_reply(false, current, *latest);

  uint64_t here = 0, elsewhere = 0;
  for (const auto& meta : daemon_sessions_meta(state)) {
    if (session_is_idle(meta)) continue;
    if (origin.is_local() || meta.origin == origin.origin_text()) ++here;
    else ++elsewhere;
  }
  auto [own_exec, other_exec] = daemon_executions_running(state, origin);
  here += own_exec;
  elsewhere += other_exec;
  if (elsewhere > 0 || (here > 0 && wait_idle)) {
    Value v = update_reply(false, current, *latest);
    v.set("busy", here + elsewhere);
    v.set("busy_elsewhere", elsewhere);
    co_return v;
  }

  // Installing replaces the program that runs on this machine: only the
  // machine's own user (a local caller) may make that happen.
  if (!origin.is_local())
    co_return Error("a newer release (" + *latest +
                    ") is published; only a local caller can install it");
  bool expected = false;
  if (!state.update_installing.compare_exchange_strong(expected, true))
    co_return Error("an update is already being installed");
  auto install = [v = *latest, key = config.release_public_key] {
    return install_blocking(v, key);
  };
  auto installed = co_await run_blocking(std::move(install));
  if (!installed || !installed->ok()) {
    state.update_installing.store(false);
    if (!installed) co_return Error("the update task failed");
    co_return std::move(*installed).error();
  }
  // The reply goes out before the daemon stops; the restarted daemon takes
  // over 5 s after the hand-off.
  auto st = state.shared_from_this();
  asio::co_spawn(
      state.executor,
      [st, ex = state.executor]() -> asio::awaitable<void> {
        asio::steady_timer t(ex, std::chrono::seconds(2));
        co_await t.async_wait(asio::use_awaitable);
        st->shutdown.fire();
      },
      asio::detached);
  co_return update_reply(true, current, *latest);
}

}  // namespace zorbel
