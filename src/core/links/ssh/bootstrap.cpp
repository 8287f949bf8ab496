#include "core/links/ssh/bootstrap.h"

#include "base/files.h"
#include "base/net/asio_names.h"
#include "base/uuid.h"
#include "core/model/version.h"
#include "core/links/service/program_module.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/ssh/ssh_contact.h"
#include "core/links/ssh/ssh_run.h"
#include "platform/process.h"
#include "zorbel/config.h"
#include "zorbel/calls/http_fetch.h"
#include "zorbel/daemon/release_signature.h"
#include "zorbel/daemon/update.h"
#include "zorbel/text.h"

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace mirvane::core {

namespace {

constexpr std::string_view kScript =
#include "core/links/ssh/bootstrap_script.sh.inc"
    ;

constexpr std::string_view kDefaultStoreBase = "https://downloads.mirvane.app";
constexpr auto kScriptLimit = std::chrono::seconds(360);
constexpr auto kCleanupLimit = std::chrono::seconds(20);
constexpr std::array<std::string_view, 4> kTargets = {"linux_x86_64", "linux_aarch64",
                                                      "macos_aarch64", "macos_x86_64"};

// One bootstrap per server at a time: a one-slot channel as an asynchronous
// lock (a token in the slot is the lock held).
using Slot = asio::experimental::channel<void(boost::system::error_code)>;

struct Tables {
  std::mutex locks_mu;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> locks;
  std::mutex cache_mu;
  std::map<std::string, Endpoints, std::less<>> cache;
  std::mutex pty_mu;
  std::map<std::string, Endpoints, std::less<>> pty_refused;
};

Tables& tables() {
  static Tables* t = new Tables;
  return *t;
}

std::optional<Endpoints> cached(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.cache_mu);
  auto it = t.cache.find(id);
  if (it == t.cache.end()) return std::nullopt;
  return it->second;
}

void cache_put(const std::string& id, const Endpoints& e) {
  Tables& t = tables();
  std::lock_guard lock(t.cache_mu);
  t.cache[id] = e;
}

void pty_put(const std::string& id, const Endpoints& e) {
  Tables& t = tables();
  std::lock_guard lock(t.pty_mu);
  t.pty_refused[id] = e;
}

void pty_forget(const std::string& id) {
  Tables& t = tables();
  std::lock_guard lock(t.pty_mu);
  t.pty_refused.erase(id);
}

bool pty_refused_at(const std::string& id, const Endpoints& e) {
  Tables& t = tables();
  std::lock_guard lock(t.pty_mu);
  auto it = t.pty_refused.find(id);
  return it != t.pty_refused.end() && it->second == e;
}

std::shared_ptr<Slot> server_lock(const std::string& id, const asio::any_io_executor& ex) {
  Tables& t = tables();
  std::lock_guard lock(t.locks_mu);
  auto& slot = t.locks[id];
  if (!slot) slot = std::make_shared<Slot>(ex, 1);
  return slot;
}

// Releases the server's lock on every way out.
struct Held {
  std::shared_ptr<Slot> slot;
  bool acquired = false;
  ~Held() {
    if (acquired) slot->try_receive([](boost::system::error_code) {});
  }
};

SshError plain(base::Error e) { return SshError{SshErrorKind::plain, std::move(e)}; }

bool failed(const SshError& e) { return !e.error.chain().empty(); }

// The server build's modules, sorted as the script lists the package.
std::string server_modules_word() {
  std::vector<std::string_view> names(kServerProgramModules.begin(), kServerProgramModules.end());
  std::sort(names.begin(), names.end());
  return fmt::format("{}", fmt::join(names, " "));
}

std::string script_command(std::string_view upload, std::string_view digest) {
  std::string base = update_store_base_url();
  return fmt::format("sh -s -- {} {} {} {} {}", sh_single_quote(kVersion), sh_single_quote(base),
                     sh_single_quote(upload), sh_single_quote(digest), sh_single_quote(server_modules_word()));
}

struct Run {
  std::optional<BootstrapReply> reply;
  SshError error;
};

asio::awaitable<Run> run_script(const SshServer& server, std::string command) {
  std::string out;
  SshError e = co_await ssh_run_command(server, std::move(command), std::string(kScript),
                                        kScriptLimit, out);
  if (failed(e)) co_return Run{std::nullopt, std::move(e)};
  auto reply = parse_bootstrap_reply(out);
  if (!reply.ok()) co_return Run{std::nullopt, plain(std::move(reply).error())};
  co_return Run{std::move(*reply), SshError{}};
}

zorbel::HttpOptions download_options() {
  zorbel::HttpOptions o;
  o.connect_timeout = std::chrono::seconds(20);
  o.total_timeout = std::chrono::seconds(360);
  o.user_agent = std::string("Mirvane/") + kVersion;
  o.max_body = 1024u << 20;
  return o;
}

base::Result<std::string> download(const std::string& url) {
  auto r = zorbel::http_get(url, download_options());
  if (!r.ok()) return std::move(r).error();
  if (r->status >= 400) return base::make_error("HTTP {}", r->status);
  return std::move(r->body);
}

// The verified digest of the package for `target`: the checksum file and
// its signature beside MIRVANE_SERVER_PACKAGE, else from the store.
base::Result<std::string> package_digest(const std::string& target) {
  auto verified = [&]() -> base::Result<std::string> {
    MIRVANE_TRY(key, configured_release_key());
    std::string sum, sig;
    if (auto file = platform::get_env("MIRVANE_SERVER_PACKAGE"); file && !file->empty()) {
      MIRVANE_TRY(s, base::read_file(*file + ".sha256"));
      MIRVANE_TRY(g, base::read_file(*file + ".sha256.sig"));
      sum = std::move(s);
      sig = std::move(g);
    } else {
      const std::string url = server_package_url(target);
      MIRVANE_TRY(s, download(url + ".sha256"));
      MIRVANE_TRY(g, download(url + ".sha256.sig"));
      sum = std::move(s);
      sig = std::move(g);
    }
    return verified_package_digest(sum, sig, key);
  }();
  if (!verified.ok())
    return std::move(verified).error().context(i18n_translate_owned("Mirvane cannot verify the server package"));
  return verified;
}

// The package bytes for an upload, checked against the verified digest.
base::Result<std::string> package_bytes(const std::string& target, const std::string& digest) {
  std::string bytes;
  const std::string url = server_package_url(target);
  if (auto file = platform::get_env("MIRVANE_SERVER_PACKAGE"); file && !file->empty()) {
    auto read = base::read_file(*file);
    if (!read.ok()) return std::move(read).error().context(fmt::format("cannot read {}", *file));
    bytes = std::move(*read);
  } else {
    auto got = download(url);
    if (!got.ok()) return std::move(got).error().context(fmt::format("cannot download {}", url));
    bytes = std::move(*got);
  }
  if (zorbel::sha256_hex(bytes) != digest) return base::make_error("checksum mismatch for {}", url);
  return bytes;
}

// The outcome of a blocking job started with rt_spawn. The job is a named
// closure spawned by the caller: g++ 12 destroys a closure passed to a
// coroutine by value twice.
base::Result<std::string> joined(std::optional<base::Result<std::string>> done) {
  if (!done) return base::Error("the agent runtime stopped");
  return std::move(*done);
}

struct Installed {
  std::optional<Endpoints> endpoints;
  SshError error;
};

asio::awaitable<Installed> install(const SshServer& server) {
  const std::string upload = "package-" + base::uuid_simple(base::uuid_v4());
  std::string digest;
  Run run = co_await run_script(server, script_command(upload, digest));
  if (!run.reply) co_return Installed{std::nullopt, std::move(run.error)};
  if (auto* need = std::get_if<BootstrapNeedDigest>(&*run.reply)) {
    const std::string target = need->target;
    auto job = [target] { return package_digest(target); };
    auto spawned = rt_spawn(std::move(job));
    auto ended = co_await spawned.async_wait(asio::use_awaitable);
    auto got = joined(std::move(ended));
    if (!got.ok()) co_return Installed{std::nullopt, plain(std::move(got).error())};
    digest = std::move(*got);
    run = co_await run_script(server, script_command(upload, digest));
    if (!run.reply) co_return Installed{std::nullopt, std::move(run.error)};
  }
  if (auto* core = std::get_if<BootstrapCore>(&*run.reply)) co_return Installed{core->endpoints, {}};
  if (std::holds_alternative<BootstrapNeedDigest>(*run.reply))
    co_return Installed{std::nullopt,
                        plain(base::Error(i18n_translate_owned("the server could not install its agent service")))};
  const std::string target = std::get<BootstrapNeedUpload>(*run.reply).target;
  auto job = [target, digest] { return package_bytes(target, digest); };
  auto spawned = rt_spawn(std::move(job));
  auto ended = co_await spawned.async_wait(asio::use_awaitable);
  auto bytes = joined(std::move(ended));
  if (!bytes.ok()) co_return Installed{std::nullopt, plain(std::move(bytes).error())};
  std::string ignored;
  SshError sent = co_await ssh_run_command(
      server, fmt::format("umask 077; cd \"$HOME/.mirvane/remote\" && cat > '{}'", upload),
      std::move(*bytes), kScriptLimit, ignored);
  if (failed(sent)) co_return Installed{std::nullopt, std::move(sent)};
  Run second = co_await run_script(server, script_command(upload, digest));
  (void)co_await ssh_run_command(server, fmt::format("rm -f \"$HOME/.mirvane/remote/{}\"", upload),
                                 std::string(), kCleanupLimit, ignored);
  if (!second.reply) co_return Installed{std::nullopt, std::move(second.error)};
  if (auto* core = std::get_if<BootstrapCore>(&*second.reply)) co_return Installed{core->endpoints, {}};
  co_return Installed{std::nullopt,
                      plain(base::Error(i18n_translate_owned("the server could not install its agent service")))};
}

}  // namespace

std::string_view bootstrap_script() { return kScript; }

base::Result<std::string> configured_release_key() {
  auto config = zorbel::zorbel_load_config();
  if (!config.ok() || !config->release_public_key ||
      base::trim_unicode_space(*config->release_public_key).empty())
    return zorbel::release_key_missing();
  return *config->release_public_key;
}

base::Error err_ssh_server_removed() {
  return base::Error(i18n_translate_owned("this server was removed from Settings → Devices"));
}

std::string_view default_update_store_base() { return kDefaultStoreBase; }

std::string update_store_base_url() {
  auto cdn = platform::get_env("MIRVANE_CDN");
  if (cdn && !cdn->empty() && base::is_valid_utf8(*cdn)) return *cdn;
  return std::string(kDefaultStoreBase);
}

std::string server_package_url(std::string_view target) {
  return fmt::format("{}/releases/{}/mirvane-server_{}_{}.tar.gz", update_store_base_url(), kVersion,
                     kVersion, target);
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

base::Result<std::string> verified_package_digest(std::string_view checksum_file,
                                                  std::string_view signature,
                                                  std::string_view public_key) {
  MIRVANE_TRY_STATUS(zorbel::release_signature_verify(checksum_file, signature, public_key));
  std::string_view rest = base::trim_unicode_space(checksum_file);
  const std::string_view word = rest.substr(0, rest.find_first_of(" \t\r\n"));
  if (word.size() != 64 || word.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return base::Error("the signed checksum is not a SHA-256 digest");
  return std::string(word);
}

base::Result<BootstrapReply> parse_bootstrap_reply(std::string_view output) {
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 13) continue;
    if (line.starts_with("MIRVANE_CORE ")) {
      auto e = endpoints_from_json(line.substr(13));
      if (!e.ok())
        return std::move(e).error().context("Mirvane returned an invalid service address");
      if (!endpoints_usable(*e)) return base::Error("Mirvane returned an incomplete service address");
      return BootstrapReply(BootstrapCore{std::move(*e)});
    }
    const bool upload = line.size() > 19 && line.starts_with("MIRVANE_NEED_UPLOAD ");
    const bool digest = line.size() > 19 && line.starts_with("MIRVANE_NEED_DIGEST ");
    if (upload || digest) {
      const std::string target(line.substr(20));
      bool known = false;
      for (auto t : kTargets) known = known || t == target;
      if (!known) return base::make_error("Mirvane has no server package for {}", target);
      if (upload) return BootstrapReply(BootstrapNeedUpload{target});
      return BootstrapReply(BootstrapNeedDigest{target});
    }
  }
  return base::Error(i18n_translate_owned("the server did not start its agent service"));
}

void ssh_endpoints_forget(const std::string& id) {
  {
    Tables& t = tables();
    std::lock_guard lock(t.cache_mu);
    t.cache.erase(id);
  }
  pty_forget(id);
}

namespace {

// The refusal of a set-up that needs the release key while none is set.
bool wants_release_key(const SshError& e) {
  return e.error.full().find(zorbel::release_key_missing().message()) != std::string::npos;
}

asio::awaitable<SshLinkResult> bootstrap_held(const std::string& device, const SshServer& server,
                                              SshServiceKind kind) {
  bool pty_noted = false;
  if (auto endpoints = cached(server.id)) {
    SshLinkResult first = co_await open_ssh_service(server, *endpoints, kind);
    if (std::holds_alternative<ServiceLink>(first)) co_return first;
    if (std::get<SshError>(first).kind == SshErrorKind::pty_unsupported) {
      if (pty_refused_at(server.id, *endpoints)) co_return first;
      pty_noted = true;
    } else {
      ssh_endpoints_forget(server.id);
    }
  }
  Installed installed = co_await install(server);
  if (!installed.endpoints) {
    // Without a release key nothing can be installed: the server is held
    // back rather than signed in to again and again.
    if (wants_release_key(installed.error)) {
      base::Error settled(i18n_translate_owned("cannot set up this server: no release key is configured"));
      ssh_setup_hold(server.id, settled);
      co_return SshLinkResult(plain(std::move(settled)));
    }
    if (pty_noted) {
      Tables& t = tables();
      std::lock_guard cache_lock(t.cache_mu);
      if (auto it = t.cache.find(server.id); it != t.cache.end()) {
        std::lock_guard pty_lock(t.pty_mu);
        t.pty_refused[server.id] = it->second;
      }
      co_return SshLinkResult(ssh_pty_unsupported());
    }
    co_return SshLinkResult(std::move(installed.error));
  }
  auto now = ssh_server_for_device(device);
  if (!now || !ssh_server_same_target(*now, server))
    co_return SshLinkResult(plain(base::Error("the SSH server changed during connection")));
  cache_put(server.id, *installed.endpoints);
  SshLinkResult opened = co_await open_ssh_service(server, *installed.endpoints, kind);
  if (std::holds_alternative<ServiceLink>(opened)) {
    if (kind == SshServiceKind::Pty) pty_forget(server.id);
  } else if (std::get<SshError>(opened).kind == SshErrorKind::pty_unsupported) {
    pty_put(server.id, *installed.endpoints);
  }
  co_return opened;
}

}  // namespace

asio::awaitable<SshLinkResult> bootstrap_ssh_server(std::string device, SshServiceKind kind) {
  auto ex = co_await asio::this_coro::executor;
  auto found = ssh_server_for_device(device);
  if (!found) co_return SshLinkResult(plain(err_ssh_server_removed()));
  const SshServer server = std::move(*found);
  Held held{server_lock(server.id, ex)};
  co_await held.slot->async_send(boost::system::error_code{}, asio::use_awaitable);
  held.acquired = true;

  // A held-back server is answered without SSH until its back-off ends,
  // unless a release key has been configured since.
  if (auto refused = ssh_setup_held(server.id)) {
    if (!configured_release_key().ok()) {
      ssh_contact_record(server.id, refused->full());
      co_return SshLinkResult(plain(std::move(*refused)));
    }
    ssh_setup_release(server.id);
  }
  SshLinkResult result = co_await bootstrap_held(device, server, kind);
  const auto* failed = std::get_if<SshError>(&result);
  // A server that refuses only its terminals answered all the same.
  if (failed && failed->kind != SshErrorKind::pty_unsupported) ssh_contact_record(server.id, failed->error.full());
  else ssh_contact_record(server.id, std::nullopt);
  co_return result;
}

}  // namespace mirvane::core
